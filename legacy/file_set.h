#pragma once
// File sets: create, open (with the upgrade of older versions), close (with
// the index rebuild after deletions), object numbering and the index builds.
// Formats: legacy/record_format.h.
//
// Each operation works on request.file_set with request.engine_instance and
// returns a legacy::Status. The record copy and the index builds leave the
// engine's result in request.engine_status; create, open and close keep
// engine results to themselves.
//
// Crash safety: a set opened for update is marked in use at its first change
// and unmarked as the last step of a clean close; opening a marked set that
// no other process uses recovers it first (legacy/set_recovery.h), and a
// read-only open of one is refused (25). Rebuilt members are built beside the
// old ones and renamed into place (legacy/member_files.h).
//
// Shared mode (the store started with command 19): every change of the
// object numbering reads the control header afresh and writes it back while
// holding a lock on the control file, so that processes sharing one set never
// give out one number twice. The bytes on disk are those of exclusive use.
#include <cstdint>
#include <string>

#include "legacy/member_files.h"
#include "legacy/record_copy.h"
#include "legacy/request_block.h"

namespace legacy {

uint32_t obj_create_file_set(obj_request& request, const char* base);
uint32_t obj_open_file_set(obj_request& request, const char* base);
uint32_t obj_close_file_set(obj_request& request, const char* base);

// A number for a new object: the top of the freed-number stack, else one
// above the last number given out. A stack entry that cannot be read (or that
// holds 0 or a number above the last one) is dropped and a new number taken.
uint32_t obj_new_object_number(obj_request& request);
// Stacks a freed number; 0 or kControlWriteFailed.
uint32_t obj_free_object_number(obj_request& request, uint32_t number);
// Both write the control header (counts and mark) at once, with one
// positioned write.

// Called before the first record of a request changes: the first call after
// the set opened for update marks it in use (legacy/clean_close_mark.h),
// which a clean close clears again. False when the mark cannot be written;
// the request then changes nothing.
bool obj_begin_change(obj_request& request);

uint32_t obj_upgrade_file_set(obj_request& request, const char* base, bool from_7839);
uint32_t obj_upgrade_records(obj_request& request, const std::string& source_data, const std::string& source_index,
                             const std::string& new_data, RecordKind kind, bool source_scrambled);
// obj_build_index and obj_rebuild_index: legacy/member_files.h.
// In shared mode, serialises the object and slot requests of the processes
// that share a set: held for the length of one request, exclusive for one
// that changes the set. Does nothing in exclusive use.
class SharedRequestLock {
 public:
  SharedRequestLock(const obj_file_set& set, bool changes);
  ~SharedRequestLock();
  SharedRequestLock(const SharedRequestLock&) = delete;
  SharedRequestLock& operator=(const SharedRequestLock&) = delete;

 private:
  int fd_ = -1;
};

// Copies "base.from" to "base.to"; true on success.
bool obj_copy_member_file(const char* base, const char* from, const char* to);

}  // namespace legacy
