// Matching objects against descriptions.
#include "legacy/matching.h"

#include <cstring>
#include <memory>
#include <string>

#include "engine/isam.h"
#include "legacy/legacy_status.h"
#include "legacy/record_format.h"
#include "legacy/slot_operations.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

// Tests objects against "slot:value" descriptions, for a given candidate list or for a scan of the
// object file. Both searches call obj_matches for each name, which lends one work buffer to
// description_holds for every description and stops at the first that fails. The parts of a
// description pass through the request block's slot_name and value_text, so whatever a caller kept
// there is lost.
bool description_holds(obj_request& r, std::string_view name, const char* description, char* work) {
  const char* colon = std::strchr(description, ':');
  if (colon == nullptr || colon == description) return false;
  size_t slot_length = static_cast<size_t>(colon - description);
  // The slot part must leave room for its NUL; a part too long for its field makes the description
  // fail instead of being cut.
  if (slot_length >= sizeof r.slot_name || !copy_field(r.value_text, sizeof r.value_text, colon + 1)) return false;
  std::memcpy(r.slot_name, description, slot_length);
  r.slot_name[slot_length] = '\0';
  text_remove_initial_and_trailing_blanks(r.slot_name);
  text_remove_initial_and_trailing_blanks(r.value_text);
  if (r.slot_name[0] == '\0') return false;
  work[0] = '\0';
  char kind = 0;
  double number = 0;
  std::string slot(r.slot_name);
  // value_text holds the wanted value across this call and is compared below, so the getter must
  // leave it alone.
  if (obj_get_slot_value(r, name, slot, work, kTextSize, kind, 2, number) != kOk) return false;
  // "color:" asks only that the slot can be read, whatever its kind.
  if (r.value_text[0] == '\0') return true;
  switch (kind) {
    case 'c': return std::strcmp(r.value_text, work) == 0;
    case 'x': return list_is_sublist(work, r.value_text) != 0;
    case 'f': {
      double wanted = 0;
      // Compared as numbers, not text: "size:2.50" matches a stored 2.5. Text that does not
      // convert matches nothing.
      return convert_todouble(r.value_text, &wanted) == 0 && wanted == number;
    }
    default: return false;
  }
}

}  // namespace

bool obj_matches(obj_request& r, std::string_view name, const char* const* descriptions) {
  if (descriptions == nullptr) return false;
  void* handle = nullptr;
  auto* work = static_cast<char*>(zq_falloc(kTextSize, &handle));
  if (work == nullptr) return false;
  bool holds = true;
  // An array with no description before its end marker matches every object, while a null array
  // matches none.
  for (const char* const* d = descriptions; holds && *d != nullptr && **d != '\0'; ++d)
    holds = description_holds(r, name, *d, work);
  zq_ffree(handle);
  return holds;
}

uint32_t obj_match_candidates(obj_request& r, char* candidates, const char* const* descriptions, char* result,
                              size_t capacity) {
  result[0] = '\0';
  char name[kObjectNameSize];
  bool full = false;
  while (candidates[0] != '\0') {
    size_t length = list_pop_first(candidates, name, sizeof name);
    // Once a name did not fit, the loop goes on only to empty the candidate list; a shorter match
    // later on is not added, so the result has no gaps.
    if (full || length >= sizeof name) continue;  // a longer name names no object
    if (obj_matches(r, name, descriptions) && list_append(result, name, capacity) == 0) full = true;
  }
  return result[0] != '\0' ? kOk : kObjectNotFound;
}

uint32_t obj_match_all(obj_request& r, const char* const* descriptions, char* result, size_t capacity) {
  result[0] = '\0';
  obj_file_set& set = *r.file_set;
  int deleted = 0;
  int read = isam_read_first(set.object_data, r.object_record, &deleted, r.engine_instance);
  while (read == 0) {
    auto* record = static_cast<unsigned char*>(r.object_record);
    if (!deleted && seal_object_record(record, isam_record_length(set.object_data, r.engine_instance))) {
      std::string name(object_name(record));  // the test overwrites the buffers
      if (obj_matches(r, name, descriptions) && list_append(result, name.c_str(), capacity) == 0) break;
    }
    read = isam_read_next(set.object_data, r.object_record, &deleted, r.engine_instance);
  }
  r.engine_status = read;
  if (read != 0 && read != isam::kAtLastRecord && read != isam::kNoRecords) return kObjectNotFound;
  return result[0] != '\0' ? kOk : kObjectNotFound;
}

}  // namespace legacy
