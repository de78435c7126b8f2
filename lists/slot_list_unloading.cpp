/*
 * Rebuilds an object from lists. Each list unloader first calls recreate_object, which drops the
 * earlier slots, then walks the names by index until a null item ends the list. A failed store
 * stops the walk and is reported with the store's error number; nothing is rolled back.
 */
#include "lists/slot_list_unloading.h"

#include "lists/list_reports.h"
#include "store/error_codes.h"
#include "store/updates.h"
#include "tulvex32/services.h"

namespace objstore::lists {

bool store_value_text(const char* file, const char* object, const char* slot, const char* value) {
  if (value == nullptr) value = "";
  double number = 0;
  // convert_todouble gives 0 on success. The empty text is kept away from it, so an empty value is
  // stored as text whatever the conversion would say.
  if (value[0] != '\0' && convert_todouble(value, &number) == 0) {
    return current::set_number(current::SlotAccess::kStore, file, object, slot, number) != 0;
  }
  return current::set_text(current::SlotAccess::kStore, file, object, slot, value) != 0;
}

bool recreate_object(const char* file, const char* object) {
  // The result is ignored, as the object need not exist beforehand; the create decides.
  current::delete_object(file, object);
  return current::create_object(file, object, "") != 0;
}

bool unload_slot_names(const char* file, const char* object, const ZqList2* names) {
  if (!recreate_object(file, object)) {
    report_object_file_failure("LO5", file, object, "", current::error());
    return false;
  }
  for (int i = 0;; ++i) {
    const char* name = list2_get_item(names, i, nullptr);
    if (name == nullptr) break;
    if (current::add_slot(file, object, name) == 0) {
      report_object_file_failure("LO6", file, object, name, current::error());
      return false;
    }
  }
  return true;
}

bool unload_slot_names_and_values(const char* file, const char* object, const ZqList2* names,
                                  const ZqList2* values) {
  // Has to come before recreate_object, after which the old slots are gone.
  if (list2_length(values) < list2_length(names)) return false;
  if (!recreate_object(file, object)) {
    report_object_file_failure("LO15", file, object, "", current::error());
    return false;
  }
  for (int i = 0;; ++i) {
    const char* name = list2_get_item(names, i, nullptr);
    if (name == nullptr) break;
    const char* value = list2_get_item(values, i, nullptr);
    if (!store_value_text(file, object, name, value)) {
      report_object_file_failure("LO16", file, object, name, current::error());
      return false;
    }
  }
  return true;
}

}  // namespace objstore::lists
