#pragma once
// Writing list handles back into a current-store object: the object is
// deleted and made again (empty type), then one slot per name is written.
// An unloader that fails part way leaves the object re-made with the slots
// written so far.
#include "zqlista/zqlista.h"

namespace objstore::lists {

// Deletes the object and makes it again with an empty type; false when it
// cannot be made. Shared by every unloader.
bool recreate_object(const char* file, const char* object);

// Stores a value given as text in the slot (made when missing): a null or
// empty value as the empty text, a value convert_todouble reads as a number
// as that number (kind 'f'), any other value as a text. The store's result.
bool store_value_text(const char* file, const char* object, const char* slot, const char* value);

// One empty slot per name (lo_unload_list2). The object not made: LO5; a slot
// not added: LO6 with the slot as Name; both with the store's error number.
bool unload_slot_names(const char* file, const char* object, const ZqList2* names);

// One slot per name with item i of `values` as its value (lo_unload_list2_all):
// an empty value as an empty text, a value convert_todouble reads as a
// number as that number, any other value as a text. LO15 and LO16 as above.
// A value list shorter than the name list is refused before anything changes:
// false, no report.
bool unload_slot_names_and_values(const char* file, const char* object, const ZqList2* names,
                                  const ZqList2* values);

}  // namespace objstore::lists
