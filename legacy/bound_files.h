#pragma once
// The bound-file table and the search through bound files.
//
// An object file can be bound to a list of other object files. A reading
// request that fails on the caller's file is made again on each bound file in
// list order, until one succeeds. Only the bound files of the caller's file
// are tried, never the files those are bound to.
//
// The table is the pair of list handles of the request context
// (bound_names / bound_values, made at start-up): the name is the object-file
// name exactly as the caller wrote it when binding (not resolved), the value
// a list text of object-file names, one line feed between names.
//
// A bound list that could not be tried whole is refused when it is bound:
// longer than kBoundListLimit characters (the room of `bound_rest`), or
// holding a name of kPathSize characters or more (no such name can be
// resolved). Nothing is ever cut, so a search never tries a file the caller
// did not name.
//
// Process-wide work texts of the cross-file requests (CrossFileTexts):
//
//   text               size  holds
//   -----------------  ----  --------------------------------------------------
//   found_in_file       512  the object-file name of the file tried last; after
//                            a successful request, the file it succeeded in
//   bound_rest         2560  the bound files not yet tried
//   candidate_objects  6144  objects to look for in the next bound file
//   new_ancestors      6144  ancestors collected in the file searched last
//   name_ancestors     6144  ancestors of one candidate
//
// Every function here expects the caller to hold request_mutex().
#include <cstddef>
#include <cstdint>

#include "legacy/request_block.h"

namespace legacy {

inline constexpr size_t kBoundRestSize = 2560;
inline constexpr size_t kBoundListLimit = kBoundRestSize - 1;

struct CrossFileTexts {
  char found_in_file[kPathSize];
  char bound_rest[kBoundRestSize];
  char candidate_objects[kTextSize];
  char new_ancestors[kTextSize];
  char name_ancestors[kTextSize];
};

CrossFileTexts& cross_file_texts();

// Binds `file` to `bound_list`, replacing an earlier binding of that name.
// False (nothing changes) before start-up, for a null file, for a null or
// empty list and for a list refused as above.
bool bind_file(const char* file, const char* bound_list);
// False when the file was not bound.
bool unbind_file(const char* file);
// The bound list of `file`, owned by the table (valid until the file is bound
// again or unbound, or shut-down), or null.
const char* bound_list_of(const char* file);

// found_in_file becomes `file`; empty when the name does not fit (it names no
// file).
void set_found_in_file(const char* file);

// Stepping through the bound files of `file`: begin copies its bound list
// into bound_rest (false when it has none); each move takes the next name out
// of bound_rest into found_in_file (false when none is left).
bool begin_bound_search(const char* file);
bool move_to_next_bound_file();

// The object and slot names of a request that is tried on several files,
// kept apart from the block (opening a file on the way dispatches through
// the block). A null text stands for the block's field as it is when the
// names are taken.
class RequestNames {
 public:
  // kOk, or the status of a name that does not fit its field: an object
  // name over 127 characters names no object (1), a slot name over 6143 no
  // slot (3).
  uint32_t take(const obj_request& request, const char* object, const char* slot);
  // Writes both names into the block.
  void put(obj_request& request) const;
  // Writes another object's name and the slot name into the block.
  void put_with_object(obj_request& request, const char* object) const;
  const char* object() const { return object_; }
  const char* slot() const { return slot_; }

 private:
  char object_[kObjectNameSize] = "";
  char slot_[kTextSize] = "";
};

// Runs `attempt(found_in_file)` on each bound file of `file` in turn until
// one returns true; false when none did (or the file has no bound list).
template <class Attempt>
bool try_bound_files(const char* file, Attempt&& attempt) {
  if (!begin_bound_search(file)) return false;
  while (move_to_next_bound_file())
    if (attempt(static_cast<const char*>(cross_file_texts().found_in_file))) return true;
  return false;
}

}  // namespace legacy
