#pragma once
// Reads of the current store: listings, presence, the slot walk, the object
// type and value reads with inheritance. Each sets the error number (see
// error_codes.h) and returns whether it succeeded.
#include <cstddef>

namespace objstore::current {

// How much of a slot a value read delivers.
enum class ReadForm : int { kNumber = 0, kText = 1, kNumberAndText = 2, kAll = 3 };

// Where a value read delivers; `text` holds kValueCapacity bytes, `kind` 2.
struct ValueOutputs {
  char* text;
  char* kind;
  double* number;
};

bool list_object_names(const char* file, char* list, std::size_t capacity);
bool list_slot_names(const char* file, const char* object, char* list, std::size_t capacity);
bool collect_ancestor_types(const char* file, const char* object, char* list);
bool object_exists(const char* file, const char* object);
bool slot_exists(const char* file, const char* object, const char* slot);
bool slot_has_value(const char* file, const char* object, const char* slot);
int count_slots(const char* file, const char* object);

bool first_slot_name(const char* file, const char* object, char* name);
bool next_slot_name(const char* file, const char* object, char* name);

bool read_object_type(const char* file, const char* object, char* text);

// Reads the object's own slot (form as an int, since callers pass any value).
bool read_slot_directly(const char* file, const char* object, const char* slot, const ValueOutputs& out,
                        int form);
// Reads the slot directly, then with the mode "inherit" through the parents,
// depth first; every object is searched once, so cycles end.
bool read_slot(const char* file, const char* object, const char* slot, const ValueOutputs& out,
               const char* mode, int form);

}  // namespace objstore::current
