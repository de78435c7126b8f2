// Operations on whole objects.
#include "legacy/object_operations.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/isam.h"
#include "legacy/file_set.h"
#include "legacy/legacy_status.h"
#include "legacy/record_format.h"
#include "legacy/slot_operations.h"

namespace legacy {

namespace {

// Another process sharing the set may add records between a search and the
// step or deletion that follows it; the engine then answers
// kChangedByOtherUser and the search is made again, at most this often.
constexpr int kSharedRetries = 100;

unsigned char* object_buffer(obj_request& r) { return static_cast<unsigned char*>(r.object_record); }

// Reads in file order (first or next), passing over deleted records.
int read_live(obj_request& r, bool first) {
  obj_file_set& set = *r.file_set;
  int deleted = 0;
  int read = first ? isam_read_first(set.object_data, r.object_record, &deleted, r.engine_instance)
                   : isam_read_next(set.object_data, r.object_record, &deleted, r.engine_instance);
  // Deleted records and damaged ones (never delivered as objects) are passed over.
  auto passed_over = [&] {
    bool whole = seal_object_record(object_buffer(r), isam_record_length(set.object_data, r.engine_instance));
    return deleted || !whole;
  };
  while (read == 0 && passed_over())
    read = isam_read_next(set.object_data, r.object_record, &deleted, r.engine_instance);
  r.engine_status = read;
  return read;
}

// Deletes the object found last; in shared use it is found again when
// another process changed the file in between.
uint32_t delete_found_object(obj_request& r) {
  obj_file_set& set = *r.file_set;
  // A copy, because finding the object again overwrites the buffer the name lives in.
  std::string name(object_name(object_buffer(r)));
  for (int attempt = 0;; ++attempt) {
    int status = isam_delete_current(set.object_data, set.object_index, 0, r.engine_instance);
    r.engine_status = status;
    if (status == 0) return kOk;
    if (status != isam::kChangedByOtherUser || attempt >= kSharedRetries) return kObjectWriteFailed;
    // Finding it again puts the cursor back on a live record of that name. If the other process
    // has removed the object, the deletion counts as failed.
    if (obj_find_object(r, name) != kOk) return kObjectWriteFailed;
  }
}

// Marks every live slot record of `owner` deleted. Failures do not count,
// but a walk cut short by another process's change starts again.
void delete_slots_of(obj_request& r, uint32_t owner) {
  obj_file_set& set = *r.file_set;
  int instance = r.engine_instance;
  for (int attempt = 0; attempt <= kSharedRetries; ++attempt) {
    int deleted = 0;
    int status = find_first_slot_record(r, owner, deleted);
    // Slot keys start with the owner, so the records of one object lie side by side in the index;
    // the first record of another owner ends the walk.
    while (status == 0 && read_slot_header(static_cast<unsigned char*>(r.slot_record)).owner == owner) {
      if (!deleted) {
        int removed = isam_delete_current(set.slot_data, set.slot_index, 0, instance);
        // Leaves status at 0 with a record of this owner still in the buffer, which is how the
        // test below recognises a walk that was cut short.
        if (removed == isam::kChangedByOtherUser) break;
      }
      status = isam_next_by_key(set.slot_data, set.slot_index, 0, r.slot_record, &deleted, instance);
    }
    // Finished unless a search or step reported a change, or the walk broke off at a record still
    // owned by `owner`. A new attempt starts at the first slot record and passes over those
    // already marked deleted.
    if (status != isam::kChangedByOtherUser &&
        !(status == 0 && read_slot_header(static_cast<unsigned char*>(r.slot_record)).owner == owner))
      return;
  }
}

}  // namespace

uint32_t obj_replace_found_record(obj_request& r, int data, int index, void* record, int length) {
  int instance = r.engine_instance;
  int old = isam_current_record_offset(data, index, 0, instance);
  if (old < 0) {
    r.engine_status = old;
    return 1;
  }
  // The new record first, then the old one marked deleted: a process killed
  // in between leaves both, and the recovery at the next open keeps the
  // later one, so the request is either done whole or not at all.
  int status = isam_add_record(data, record, length, 'y', instance);
  r.engine_status = status;
  if (status != 0) return 1;
  status = isam_delete_record_at(data, old, instance);
  r.engine_status = status;
  if (status == 0) return 0;
  // The old record stays live: the new one goes again.
  int added = isam_record_offset(data, instance);
  if (added >= 0) isam_delete_record_at(data, added, instance);
  return 1;
}

namespace {

// Writes the object record in the buffer back with `type_text`.
uint32_t rewrite_type(obj_request& r, std::string_view type_text) {
  if (type_text.size() > kMaxText) return kObjectWriteFailed;
  obj_file_set& set = *r.file_set;
  std::string copy(type_text);  // the text may live in the record itself
  if (!obj_begin_change(r)) return kObjectWriteFailed;
  set.change_state = 2;
  set_object_type_text(object_buffer(r), copy);
  return obj_replace_found_record(r, set.object_data, set.object_index, r.object_record,
                                  object_record_length(object_buffer(r))) == 0
             ? kOk
             : kObjectWriteFailed;
}

}  // namespace

namespace {

uint32_t find_object_once(obj_request& r, std::string_view name) {
  obj_file_set& set = *r.file_set;
  unsigned char key[kObjectKeySize];
  object_key(name, key);
  int deleted = 0;
  int status =
      isam_find_by_key(set.object_data, set.object_index, 0, key, r.object_record, &deleted, r.engine_instance);
  r.engine_status = status;
  if (status != 0) return 1;
  auto seal = [&] {
    return seal_object_record(object_buffer(r), isam_record_length(set.object_data, r.engine_instance));
  };
  bool whole = seal();
  while (deleted) {
    status = isam_next_by_key(set.object_data, set.object_index, 0, r.object_record, &deleted, r.engine_instance);
    r.engine_status = status;
    if (status != 0) return 2;
    whole = seal();
    if (name != object_name(object_buffer(r))) return 2;
  }
  // A damaged record under the name: there is an object, but it cannot be read.
  return whole ? kOk : kSourceReadFailed;
}

}  // namespace

uint32_t obj_find_object(obj_request& r, std::string_view name) {
  // object_key keeps 127 characters, so a longer name would be searched by its beginning and could
  // find a different object.
  if (name.size() >= kObjectNameSize) return 1;
  uint32_t result = find_object_once(r, name);
  // Result 2 can also come from a failed step, so engine_status decides whether to search again: a
  // name that is simply absent is not retried.
  for (int attempt = 0; result != kOk && r.engine_status == isam::kChangedByOtherUser && attempt < kSharedRetries;
       ++attempt)
    result = find_object_once(r, name);
  return result;
}

uint32_t obj_create_object(obj_request& r, std::string_view name, std::string_view type_text) {
  if (name.size() >= kObjectNameSize || type_text.size() > kMaxText) return kObjectAddFailed;
  if (uint32_t found = obj_find_object(r, name); found == kOk || found == kSourceReadFailed)
    return found == kOk ? kObjectExists : found;
  std::string type(type_text);  // the text may live in the block's buffers
  if (!obj_begin_change(r)) return kObjectAddFailed;
  uint32_t number = obj_new_object_number(r);
  fill_object_record(object_buffer(r), number, 0, name, type);
  int status = isam_add_record(r.file_set->object_data, r.object_record, object_record_length(object_buffer(r)), 'y',
                               r.engine_instance);
  r.engine_status = status;
  return status != 0 ? kObjectAddFailed : kOk;
}

uint32_t obj_delete_object(obj_request& r, std::string_view name) {
  if (obj_find_object(r, name) != kOk) return kObjectNotFound;
  obj_file_set& set = *r.file_set;
  if (!obj_begin_change(r)) return kObjectWriteFailed;
  // The object record first, then its slots, then its number freed: a kill
  // in between leaves slots without an owner, which the recovery at the next
  // open marks deleted, and a number that is never given out again.
  if (delete_found_object(r) != kOk) return kObjectWriteFailed;
  uint32_t owner = object_number(object_buffer(r));
  int deleted = 0;
  int status = find_first_slot_record(r, owner, deleted);
  for (int attempt = 0; status == isam::kChangedByOtherUser && attempt < kSharedRetries; ++attempt)
    status = find_first_slot_record(r, owner, deleted);
  r.engine_status = status;
  set.change_state = 2;
  bool has_slots = status == 0 && read_slot_header(static_cast<unsigned char*>(r.slot_record)).owner == owner;
  if (has_slots) delete_slots_of(r, owner);
  uint32_t freed = obj_free_object_number(r, owner);
  return has_slots ? freed : kSlotNotFound;
}

uint32_t obj_object_exists(obj_request& r, std::string_view name) {
  return obj_find_object(r, name) == kOk ? kOk : kObjectNotFound;
}

uint32_t obj_list_objects(obj_request& r, char* result, size_t capacity) {
  result[0] = '\0';
  obj_file_set& set = *r.file_set;
  int deleted = 0;
  int read = isam_read_first(set.object_data, r.object_record, &deleted, r.engine_instance);
  r.engine_status = read;
  if (read != 0) return kObjectNotFound;
  while (read == 0) {
    if (!deleted && seal_object_record(object_buffer(r), isam_record_length(set.object_data, r.engine_instance))) {
      // Full: the list ends with the last whole name that fits.
      if (list_append(result, object_name(object_buffer(r)), capacity) == 0)
        return result[0] != '\0' ? kOk : kObjectNotFound;
    }
    read = isam_read_next(set.object_data, r.object_record, &deleted, r.engine_instance);
    r.engine_status = read;
  }
  if (read == isam::kAtLastRecord) return result[0] != '\0' ? kOk : kObjectNotFound;
  return kObjectNotFound;
}

uint32_t obj_first_object(obj_request& r) {
  if (read_live(r, true) != 0) return kObjectNotFound;
  // The old pointer is overwritten without being freed; whoever received an earlier string must
  // already have released it.
  r.result_text = strdup(object_name(object_buffer(r)));
  return r.result_text ? kOk : kObjectNotFound;
}

// Continues from the engine's current place in the data file, so a first read has to come before
// it.
uint32_t obj_next_object(obj_request& r) {
  if (read_live(r, false) != 0) return kObjectNotFound;
  r.result_text = strdup(object_name(object_buffer(r)));
  return r.result_text ? kOk : kObjectNotFound;
}

// The search loads `name` into the object buffer, so a caller working on another object has lost
// it afterwards. An object without type text adds nothing and still counts as success.
uint32_t obj_add_types(obj_request& r, std::string_view name, char* list, size_t capacity) {
  if (obj_find_object(r, name) != kOk) return kObjectNotFound;
  const char* type = object_type_text(object_buffer(r));
  if (*type != '\0') list_append_without_duplicates(list, type, capacity);
  return kOk;
}

uint32_t obj_get_ancestors(obj_request& r, std::string_view name, char* result, size_t capacity) {
  result[0] = '\0';
  if (obj_add_types(r, name, result, capacity) != kOk) return kObjectNotFound;
  if (result[0] == '\0') return kSlotNotFound;
  // Walk the list from the front, names appended meanwhile included: the
  // walk only ends once no name was appended behind the last one walked.
  for (size_t start = 0; start <= std::strlen(result);) {
    size_t length = std::strcspn(result + start, "\n");
    std::string ancestor(result + start, length);
    // The result is ignored on purpose: an ancestor that names no object stays in the list and
    // contributes no names.
    obj_add_types(r, ancestor, result, capacity);
    start += length + 1;
  }
  return kOk;
}

uint32_t obj_get_type(obj_request& r, char* out, size_t capacity, char& kind) {
  const char* type = object_type_text(object_buffer(r));
  // `capacity` must be at least 1, since 0 would wrap around to a huge length.
  size_t length = std::min(std::strlen(type), capacity - 1);
  std::memmove(out, type, length);
  out[length] = '\0';
  kind = list_is(out) ? 'x' : 'c';
  return out[0] == '\0' ? kSlotNotFound : kOk;
}

uint32_t obj_append_type(obj_request& r, std::string_view text) {
  // Built in a separate string, so `text` may point into the record. "A" extended by "B" becomes
  // "A\nB", while an empty type text becomes just "B"; the line feed counts towards the limit
  // rewrite_type checks.
  std::string type(object_type_text(object_buffer(r)));
  if (!type.empty()) type += '\n';
  type += text;
  return rewrite_type(r, type);
}

uint32_t obj_set_type(obj_request& r, std::string_view text) { return rewrite_type(r, text); }

uint32_t obj_clear_type(obj_request& r) { return rewrite_type(r, ""); }

}  // namespace legacy
