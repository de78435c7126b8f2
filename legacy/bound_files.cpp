// The bound-file table and the search through bound files.
#include "legacy/bound_files.h"

#include <cstring>

#include "legacy/legacy_status.h"
#include "zqlista/zqlista.h"

namespace legacy {

namespace {

// Every name of the list fits found_in_file.
bool names_fit_found_in_file(const char* list) {
  // Steps from name to name until the list reports no rest. A name of 511 characters passes and
  // one of 512 fails, because found_in_file needs a byte for the terminator.
  for (const char* at = list;;) {
    const char* rest = nullptr;
    size_t length = list_get_first_element_length(at, &rest, '\n');
    if (length >= kPathSize) return false;
    if (rest == nullptr) return true;
    at = rest;
  }
}

}  // namespace

// One zero-filled instance serves the whole process, so a search begun inside another would
// overwrite the outer one's bound_rest and found_in_file.
CrossFileTexts& cross_file_texts() {
  static CrossFileTexts texts{};
  return texts;
}

bool bind_file(const char* file, const char* bound_list) {
  RequestContext& context = request_context();
  // Both handles are null before obj_initialize and after obj_terminate.
  if (context.bound_names == nullptr || context.bound_values == nullptr) return false;
  if (file == nullptr || bound_list == nullptr || bound_list[0] == '\0') return false;
  // All checks come before the table is touched, so a refused list leaves an earlier binding in
  // place. The limit of 2559 characters leaves one byte of bound_rest for the terminator.
  if (std::strlen(bound_list) > kBoundListLimit || !names_fit_found_in_file(bound_list)) return false;
  return list2_add_slot_value(context.bound_names, context.bound_values, file, bound_list, 0) != 0;
}

bool unbind_file(const char* file) {
  RequestContext& context = request_context();
  if (context.bound_names == nullptr || context.bound_values == nullptr || file == nullptr) return false;
  return list2_delete_slot(context.bound_names, context.bound_values, file) != 0;
}

const char* bound_list_of(const char* file) {
  RequestContext& context = request_context();
  if (context.bound_names == nullptr || context.bound_values == nullptr || file == nullptr) return nullptr;
  return list2_get_slot_value(context.bound_names, context.bound_values, file, nullptr);
}

void set_found_in_file(const char* file) {
  CrossFileTexts& texts = cross_file_texts();
  if (file == nullptr || !copy_field(texts.found_in_file, sizeof texts.found_in_file, file))
    texts.found_in_file[0] = '\0';
}

bool begin_bound_search(const char* file) {
  CrossFileTexts& texts = cross_file_texts();
  // Emptied before the lookup, so that a file without a list cannot leave names of an earlier
  // search for the next move.
  texts.bound_rest[0] = '\0';
  const char* list = bound_list_of(file);
  if (list == nullptr) return false;
  // Bound lists are checked to fit when they are bound.
  return copy_field(texts.bound_rest, sizeof texts.bound_rest, list);
}

bool move_to_next_bound_file() {
  CrossFileTexts& texts = cross_file_texts();
  if (texts.bound_rest[0] == '\0') return false;
  // Uses up the list: with two names left, the first becomes found_in_file and bound_rest keeps
  // the second.
  list_pop_first(texts.bound_rest, texts.found_in_file, sizeof texts.found_in_file);
  return true;
}

uint32_t RequestNames::take(const obj_request& request, const char* object, const char* slot) {
  // The object is checked first, so when both names are too long the status is kObjectNotFound.
  if (!copy_field(object_, sizeof object_, object != nullptr ? object : request.object_name)) return kObjectNotFound;
  if (!copy_field(slot_, sizeof slot_, slot != nullptr ? slot : request.slot_name)) return kSlotNotFound;
  return kOk;
}

void RequestNames::put(obj_request& request) const { put_with_object(request, object_); }

void RequestNames::put_with_object(obj_request& request, const char* object) const {
  if (!copy_field(request.object_name, sizeof request.object_name, object)) request.object_name[0] = '\0';
  // Needs no length check as long as the field holds kTextSize bytes, since take lets only shorter
  // slot names into slot_.
  std::memcpy(request.slot_name, slot_, std::strlen(slot_) + 1);
}

}  // namespace legacy
