#pragma once
// Changes of the current store: objects, type texts, slots and slot values.
// Each sets the error number (see error_codes.h), marks the container of a
// changed catalogue, and returns the result of its export (1 or 0).
namespace objstore::current {

int create_object(const char* file, const char* object, const char* type);
int delete_object(const char* file, const char* object);

int append_object_type(const char* file, const char* object, const char* text);
int replace_object_type(const char* file, const char* object, const char* text);

int add_slot(const char* file, const char* object, const char* slot);
int add_empty_text_slot(const char* file, const char* object, const char* slot);
int delete_slot(const char* file, const char* object, const char* slot);
int clear_slot_value(const char* file, const char* object, const char* slot);

// Which slots a value change may reach.
enum class SlotAccess { kStore, kReplace };  // store makes a missing slot

int set_number(SlotAccess access, const char* file, const char* object, const char* slot, double number);
// The kind follows the text: 'c' when it begins with a line feed, else 'x'
// for a list, else 'c'. "type" goes to the type text.
int set_text(SlotAccess access, const char* file, const char* object, const char* slot, const char* text);
// Kind 'x'; the store access appends, the replace access replaces. "type"
// goes to the type text.
int set_list_text(SlotAccess access, const char* file, const char* object, const char* slot, const char* text);
// Kind = first character of `kind`.
int set_value_of_kind(SlotAccess access, const char* file, const char* object, const char* slot,
                      const char* text, const double* number, const char* kind);

}  // namespace objstore::current
