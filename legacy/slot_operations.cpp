// Operations on the slots of one object.
#include "legacy/slot_operations.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/isam.h"
#include "legacy/file_set.h"
#include "legacy/legacy_status.h"
#include "legacy/object_operations.h"
#include "legacy/record_format.h"

namespace legacy {

namespace {

// Another process sharing the set may add records between a search and the
// step or deletion that follows it; the engine then answers
// kChangedByOtherUser and the search is made again, at most this often.
constexpr int kSharedRetries = 100;

// Both buffers hold the record found last. Searches and steps load a new record over the old one,
// so whatever is needed afterwards must be copied out first.
unsigned char* object_buffer(obj_request& r) { return static_cast<unsigned char*>(r.object_record); }
unsigned char* slot_buffer(obj_request& r) { return static_cast<unsigned char*>(r.slot_record); }

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts keep characters above 127 from reaching tolower as negative numbers, which it does not
// accept.
bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The value text as a slot record stores it, and the byte after it.
struct PreparedValue {
  std::string text;
  // A double quote when a 'c' text came in quotes, which are themselves not stored; otherwise 0.
  char terminator = 0;
  bool has_text = false;  // kinds 'c' and 'x'
};

// A lone quote is not a quoted text, which is why prepare_value treats a list element of that form
// separately.
bool quoted(std::string_view s) { return s.size() >= 2 && s.front() == '"' && s.back() == '"'; }

// A 'c' text loses one outer pair of quotes, and a list loses them element by element. The list
// "a", b and a lone quote on three lines becomes a, b and an empty third element. For other kinds
// the text stays empty, as the number carries the value.
PreparedValue prepare_value(std::string_view text, char kind) {
  PreparedValue v;
  if (kind == 'c') {
    v.has_text = true;
    if (quoted(text)) {
      v.text = text.substr(1, text.size() - 2);
      v.terminator = '"';
    } else {
      v.text = text;
    }
  } else if (kind == 'x') {
    v.has_text = true;
    size_t start = 0;
    while (true) {
      size_t end = text.find('\n', start);
      std::string_view element = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
      if (element == "\"")
        element = {};
      else if (quoted(element))
        element = element.substr(1, element.size() - 2);
      // No line feed is added while the result is still empty, so empty elements at the start of a
      // list vanish; those after the first non-empty one are kept.
      if (v.text.empty())
        v.text = element;
      else
        (v.text += '\n') += element;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  return v;
}

bool record_fits(std::string_view name, const PreparedValue& value) {
  // A stored text costs one byte more than its length, an empty one nothing. Name and text share
  // the record, so each may be within its own limit and the two together still be too long.
  size_t length = kSlotRecordFixed + name.size() + (value.text.empty() ? 0 : value.text.size() + 1);
  return name.size() <= kMaxText && value.text.size() <= kMaxText && length <= kSlotRecordSize;
}

// The slot number of a new slot of the object found last; raises the
// owner's counter first when the set numbers its slots.
int16_t new_slot_number(obj_request& r) {
  // The counter is raised only in the object buffer; write_prepared then stores the object record.
  // The low byte comes first: going from 255 to 256 puts 0 in byte 4 and 1 in byte 5. A set that
  // does not number its slots gets the unchanged counter.
  uint16_t counter = object_slot_counter(object_buffer(r));
  if (r.file_set->ordered_slots == 1) {
    ++counter;
    object_buffer(r)[4] = static_cast<unsigned char>(counter);
    object_buffer(r)[5] = static_cast<unsigned char>(counter >> 8);
  }
  return static_cast<int16_t>(counter);
}

uint32_t write_prepared(obj_request& r, std::string_view name, const PreparedValue& value, char kind, double number,
                        int16_t slot_number) {
  obj_file_set& set = *r.file_set;
  SlotHeader header;
  header.number = kind == 'x' ? 0.0 : number;
  header.owner = object_number(object_buffer(r));
  header.slot_number = slot_number;
  header.kind = kind;
  std::string name_copy(name);
  int length = encode_slot_record(slot_buffer(r), header, name_copy, value.text, value.terminator);
  if (!obj_begin_change(r)) return kSlotWriteFailed;
  int status = isam_add_record(set.slot_data, r.slot_record, length, 'y', r.engine_instance);
  r.engine_status = status;
  if (status != 0) return kSlotWriteFailed;
  if (set.ordered_slots == 1) {
    // The slot first, then its owner's raised counter: the recovery after a
    // kill in between raises the counter to the slot's number.
    set.change_state = 2;
    if (obj_replace_found_record(r, set.object_data, set.object_index, r.object_record,
                                 object_record_length(object_buffer(r))) != 0)
      return kObjectWriteFailed;
  }
  return kOk;
}

// Deletes the slot found last; in shared use the object and the slot are
// found again when another process changed the file in between.
uint32_t delete_found_slot(obj_request& r, std::string_view object, std::string_view slot) {
  for (int attempt = 0;; ++attempt) {
    if (obj_delete_current_slot(r) == kOk) return kOk;
    // Only a change by another process is worth a new try. With the limit at 100, attempts 0 to 99
    // may search again and attempt 100 gives up.
    if (r.engine_status != isam::kChangedByOtherUser || attempt >= kSharedRetries) return kSlotWriteFailed;
    // The object comes first because obj_find_slot takes the owner's number from the object
    // buffer. Both buffers are reloaded here, so callers save what they need from the old slot
    // record before deleting.
    if (obj_find_object(r, object) != kOk || obj_find_slot(r, slot) != kOk) return kSlotWriteFailed;
  }
}

// Seals the slot record in the slot buffer (nothing after its end is read
// as part of it); true when it is whole.
bool slot_in_buffer_is_whole(obj_request& r) {
  return slot_record_is_whole(slot_buffer(r), isam_record_length(r.file_set->slot_data, r.engine_instance));
}

// Writes the new record of the slot found last, then marks the old one
// deleted: a kill in between leaves both, and the recovery at the next open
// keeps the later one.
uint32_t rewrite_found_slot(obj_request& r, std::string_view name, const PreparedValue& value, char kind,
                            double number, int16_t slot_number) {
  obj_file_set& set = *r.file_set;
  int old = isam_current_record_offset(set.slot_data, set.slot_index, 0, r.engine_instance);
  if (old < 0) {
    r.engine_status = old;
    return kSlotWriteFailed;
  }
  uint32_t written = write_prepared(r, name, value, kind, number, slot_number);
  if (written == kSlotWriteFailed) return written;
  set.change_state = 2;
  int status = isam_delete_record_at(set.slot_data, old, r.engine_instance);
  if (written != kOk) return written;
  r.engine_status = status;
  return status != 0 ? kSlotWriteFailed : kOk;
}

uint32_t find_slot_once(obj_request& r, std::string_view name) {
  if (name.size() > kMaxText) return kSlotNotFound;
  obj_file_set& set = *r.file_set;
  uint32_t owner = object_number(object_buffer(r));
  unsigned char key[kSlotKeySize];
  slot_key(owner, name, key);
  int deleted = 0;
  int status = isam_find_by_key(set.slot_data, set.slot_index, 0, key, r.slot_record, &deleted, r.engine_instance);
  r.engine_status = status;
  if (status != 0) return kSlotNotFound;
  slot_in_buffer_is_whole(r);
  bool short_name = name.size() < kSlotKeyNameLength;
  if (!deleted && (short_name || iequal(slot_record_name(slot_buffer(r)), name))) return kOk;
  while (true) {
    status = isam_next_by_key(set.slot_data, set.slot_index, 0, r.slot_record, &deleted, r.engine_instance);
    r.engine_status = status;
    if (status != 0) return kSlotNotFound;
    slot_in_buffer_is_whole(r);
    if (read_slot_header(slot_buffer(r)).owner != owner) return kSlotNotFound;
    if (deleted) continue;
    std::string_view found = slot_record_name(slot_buffer(r));
    if (iequal(found, name)) return kOk;
    if (short_name || found.size() < kSlotKeyNameLength ||
        !iequal(found.substr(0, kSlotKeyNameLength), name.substr(0, kSlotKeyNameLength)))
      return kSlotNotFound;
  }
}

// Finds the owner's first slot record and walks on to its first live one;
// 0 with the record in the slot buffer, else 3.
// The walk reads each record into a cleared buffer, so that no byte of the
// record read before shows behind a shorter one: fields that run past the
// record read as NULs, which obj_read_slot_value refuses.
void clear_slot_buffer(obj_request& r) { std::memset(r.slot_record, 0, kSlotRecordSize); }

uint32_t first_live_slot(obj_request& r) {
  obj_file_set& set = *r.file_set;
  uint32_t owner = object_number(object_buffer(r));
  int deleted = 0;
  clear_slot_buffer(r);
  int status = find_first_slot_record(r, owner, deleted);
  r.engine_status = status;
  if (status != 0) return kSlotNotFound;
  while (deleted) {
    clear_slot_buffer(r);
    status = isam_next_by_key(set.slot_data, set.slot_index, 0, r.slot_record, &deleted, r.engine_instance);
    r.engine_status = status;
    if (status != 0) return kSlotNotFound;
  }
  slot_in_buffer_is_whole(r);
  return read_slot_header(slot_buffer(r)).owner == owner ? kOk : kSlotNotFound;
}

uint32_t next_live_slot(obj_request& r) {
  obj_file_set& set = *r.file_set;
  uint32_t owner = object_number(object_buffer(r));
  int deleted = 0;
  int status;
  do {
    clear_slot_buffer(r);
    status = isam_next_by_key(set.slot_data, set.slot_index, 0, r.slot_record, &deleted, r.engine_instance);
    r.engine_status = status;
    if (status != 0) return kSlotNotFound;
  } while (deleted);
  slot_in_buffer_is_whole(r);
  return read_slot_header(slot_buffer(r)).owner == owner ? kOk : kSlotNotFound;
}

void copy_out(std::string_view text, char* out, size_t capacity) {
  // Cuts the text to fit: "blue" with a capacity of 4 becomes "blu". The capacity must be at least
  // 1, since 0 less 1 would wrap to a huge length.
  size_t length = std::min(text.size(), capacity - 1);
  std::memmove(out, text.data(), length);
  out[length] = '\0';
}

uint32_t get_value(obj_request& r, std::string_view object, std::string_view slot, char* text, size_t capacity,
                   char& kind, uint32_t inherit_mode, double& number) {
  if (uint32_t found = obj_find_object(r, object); found != kOk)
    return found == kSourceReadFailed ? found : kObjectNotFound;
  if (is_type_slot(slot)) return obj_get_type(r, text, capacity, kind);
  if (obj_find_slot(r, slot) == kOk) return obj_read_slot_value(r, text, capacity, kind, number);
  if (inherit_mode != 1) return kSlotNotFound;
  // Depth first through the type lists, in list order: the parents of an
  // object are searched, each with its own parents first, before the next
  // parent. Every object is searched once, so a cycle ends the search. The
  // record buffer changes during the search: parent lists are copies.
  std::vector<std::string> visited{std::string(object)};
  std::vector<std::string> pending;
  auto push_parents = [&pending](std::string_view parents) {
    if (parents.empty()) return;
    std::vector<std::string> names;
    for (size_t start = 0;;) {
      size_t end = parents.find('\n', start);
      names.emplace_back(parents.substr(start, end == std::string_view::npos ? parents.npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
  };
  push_parents(object_type_text(object_buffer(r)));
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (std::find(visited.begin(), visited.end(), name) != visited.end()) continue;
    visited.push_back(name);
    if (obj_find_object(r, name) != kOk) continue;
    if (obj_find_slot(r, slot) == kOk) {
      return obj_read_slot_value(r, text, capacity, kind, number);
    }
    push_parents(object_type_text(object_buffer(r)));
  }
  return kSlotNotFound;
}

}  // namespace

bool is_type_slot(std::string_view name) { return iequal(name, "type"); }

// Returns the engine's own status and leaves engine_status to the caller. The record found may be
// a deleted one, which `deleted` tells.
int find_first_slot_record(obj_request& r, uint32_t owner, int& deleted) {
  obj_file_set& set = *r.file_set;
  unsigned char key[kSlotKeySize];
  slot_key(owner, "", key);
  // One leading segment: the owner's 4 bytes.
  return isam_find_by_key_part(set.slot_data, set.slot_index, 0, key, 1, 4, r.slot_record, &deleted,
                               r.engine_instance);
}

// The owner's record must already be in the object buffer. When another process changed the file,
// the whole search starts over, since the position it had reached no longer holds.
uint32_t obj_find_slot(obj_request& r, std::string_view name) {
  uint32_t result = find_slot_once(r, name);
  for (int attempt = 0; result != kOk && r.engine_status == isam::kChangedByOtherUser && attempt < kSharedRetries;
       ++attempt)
    result = find_slot_once(r, name);
  return result;
}

uint32_t obj_write_slot(obj_request& r, std::string_view name, std::string_view text, char kind, double number,
                        int16_t slot_number) {
  PreparedValue value = prepare_value(text, kind);
  if (!record_fits(name, value)) return kSlotWriteFailed;
  return write_prepared(r, name, value, kind, number, slot_number);
}

// Works on the engine's current slot position, so it must directly follow the search that found
// the slot. Marking the set as changed is left to the callers.
uint32_t obj_delete_current_slot(obj_request& r) {
  obj_file_set& set = *r.file_set;
  int status = isam_delete_current(set.slot_data, set.slot_index, 0, r.engine_instance);
  r.engine_status = status;
  return status != 0 ? kSlotWriteFailed : kOk;
}

uint32_t obj_read_slot_value(obj_request& r, char* text, size_t capacity, char& kind, double& number) {
  if (!slot_record_is_whole(slot_buffer(r), isam_record_length(r.file_set->slot_data, r.engine_instance)))
    return kSourceReadFailed;
  SlotHeader header = read_slot_header(slot_buffer(r));
  // A name or value holding a NUL runs past its record (or is damaged).
  if (slot_record_name(slot_buffer(r)).find('\0') != std::string_view::npos) return kSourceReadFailed;
  if ((header.kind == 'c' || header.kind == 'x') &&
      slot_record_value(slot_buffer(r)).find('\0') != std::string_view::npos)
    return kSourceReadFailed;
  kind = header.kind;
  if (header.kind == 'c' || header.kind == 'x')
    copy_out(slot_record_value(slot_buffer(r)), text, capacity);
  else
    number = header.number;
  return kOk;
}

uint32_t obj_create_slot(obj_request& r, std::string_view object, std::string_view slot) {
  if (obj_find_object(r, object) != kOk) return kObjectNotFound;
  // The type is part of the object record, so there is no slot record to create and the request
  // counts as done.
  if (is_type_slot(slot)) return kOk;
  if (obj_find_slot(r, slot) == kOk) return kSlotExists;
  // Checked before new_slot_number, so that a name too long does not raise the counter in the
  // object buffer.
  if (slot.size() > kMaxText) return kSlotWriteFailed;
  return obj_write_slot(r, slot, "", 'c', 0.0, new_slot_number(r));
}

uint32_t obj_delete_slot(obj_request& r, std::string_view object, std::string_view slot) {
  if (obj_find_object(r, object) != kOk) return kObjectNotFound;
  if (is_type_slot(slot)) return kOk;
  if (obj_find_slot(r, slot) != kOk) return kSlotNotFound;
  if (!obj_begin_change(r)) return kSlotWriteFailed;
  if (delete_found_slot(r, object, slot) != kOk) return kSlotWriteFailed;
  r.file_set->change_state = 2;
  return kOk;
}

namespace {

uint32_t store_value(obj_request& r, std::string_view object, std::string_view slot, std::string_view text, char kind,
                     double number, bool extend_lists) {
  if (obj_find_object(r, object) != kOk) return kObjectNotFound;
  std::string given(text);  // `text` may be the block's value_text, rewritten below
  if (is_type_slot(slot)) return extend_lists ? obj_append_type(r, given) : obj_set_type(r, given);
  std::string name(slot);
  if (obj_find_slot(r, name) != kOk) {
    PreparedValue value = prepare_value(given, kind);
    if (!record_fits(name, value)) return kSlotWriteFailed;
    return write_prepared(r, name, value, kind, number, new_slot_number(r));
  }
  SlotHeader present = read_slot_header(slot_buffer(r));
  if (extend_lists && kind == 'x' && (present.kind == 'c' || present.kind == 'x')) {
    std::string combined(slot_record_value(slot_buffer(r)));
    if (combined.empty())
      combined = given;
    else
      (combined += '\n') += given;
    if (combined.size() > kMaxText) return kSlotWriteFailed;
    given = combined;
    copy_out(given, r.value_text, sizeof r.value_text);
  }
  PreparedValue value = prepare_value(given, kind);
  if (!record_fits(name, value)) return kSlotWriteFailed;
  return rewrite_found_slot(r, name, value, kind, number, present.slot_number);
}

}  // namespace

uint32_t obj_add_slot_value(obj_request& r, std::string_view object, std::string_view slot, std::string_view text,
                            char kind, double number) {
  return store_value(r, object, slot, text, kind, number, true);
}

uint32_t obj_replace_slot_value(obj_request& r, std::string_view object, std::string_view slot, std::string_view text,
                                char kind, double number) {
  return store_value(r, object, slot, text, kind, number, false);
}

uint32_t obj_clear_slot_value(obj_request& r, std::string_view object, std::string_view slot) {
  if (obj_find_object(r, object) != kOk) return kObjectNotFound;
  if (is_type_slot(slot)) return obj_clear_type(r);
  std::string name(slot);
  if (obj_find_slot(r, name) != kOk) return kSlotNotFound;
  int16_t slot_number = read_slot_header(slot_buffer(r)).slot_number;
  return rewrite_found_slot(r, name, prepare_value("", 'c'), 'c', 0.0, slot_number);
}

uint32_t obj_get_slot_value(obj_request& r, std::string_view object, std::string_view slot, char* text, size_t capacity,
                            char& kind, uint32_t inherit_mode, double& number) {
  return get_value(r, object, slot, text, capacity, kind, inherit_mode, number);
}

uint32_t obj_list_slots(obj_request& r, std::string_view object, char* result, size_t capacity) {
  result[0] = '\0';
  if (obj_find_object(r, object) != kOk) return kObjectNotFound;
  for (uint32_t found = first_live_slot(r); found == kOk; found = next_live_slot(r)) {
    if (!slot_in_buffer_is_whole(r)) continue;  // damage is never listed as a slot
    std::string name(slot_record_name(slot_buffer(r)));
    if (list_append(result, name.c_str(), capacity) == 0) break;  // full: ends with the last whole name
  }
  return result[0] != '\0' ? kOk : kSlotNotFound;
}

uint32_t obj_list_slots_ordered(obj_request& r, std::string_view object, char* result, size_t capacity) {
  result[0] = '\0';
  if (obj_find_object(r, object) != kOk) return kObjectNotFound;
  uint16_t count = object_slot_counter(object_buffer(r));
  for (int n = 1; n <= count; ++n) {
    for (uint32_t found = first_live_slot(r); found == kOk; found = next_live_slot(r)) {
      if (!slot_in_buffer_is_whole(r) || read_slot_header(slot_buffer(r)).slot_number != n) continue;
      std::string name(slot_record_name(slot_buffer(r)));
      if (list_append(result, name.c_str(), capacity) == 0) return result[0] != '\0' ? kOk : kSlotNotFound;
      break;
    }
  }
  return result[0] != '\0' ? kOk : kSlotNotFound;
}

uint32_t obj_first_slot(obj_request& r, std::string_view object, char* name, size_t capacity) {
  name[0] = '\0';
  if (obj_find_object(r, object) != kOk) return kObjectNotFound;
  if (first_live_slot(r) != kOk) return kSlotNotFound;
  if (!slot_in_buffer_is_whole(r)) return kSourceReadFailed;  // the walk goes on past it
  copy_out(slot_record_name(slot_buffer(r)), name, capacity);
  return kOk;
}

uint32_t obj_next_slot(obj_request& r, std::string_view object, char* name, size_t capacity) {
  name[0] = '\0';
  if (obj_find_object(r, object) != kOk) return kObjectNotFound;
  if (next_live_slot(r) != kOk) return kSlotNotFound;
  if (!slot_in_buffer_is_whole(r)) return kSourceReadFailed;  // the walk goes on past it
  copy_out(slot_record_name(slot_buffer(r)), name, capacity);
  return kOk;
}

uint32_t obj_first_slot_value(obj_request& r, std::string_view object) {
  uint32_t result = obj_first_slot(r, object, r.slot_name, sizeof r.slot_name);
  // The record just found is still in the slot buffer, so its value is read without another
  // search.
  if (result == kOk) result = obj_read_slot_value(r, r.value_text, sizeof r.value_text, r.value_type, r.number);
  return result;
}

uint32_t obj_next_slot_value(obj_request& r, std::string_view object) {
  uint32_t result = obj_next_slot(r, object, r.slot_name, sizeof r.slot_name);
  if (result == kOk) result = obj_read_slot_value(r, r.value_text, sizeof r.value_text, r.value_type, r.number);
  return result;
}

}  // namespace legacy
