#pragma once
// Slot-level work of the fixed-signature family, on top of the current
// store's exports.
#include <cstddef>
#include <string>
#include <vector>

namespace fixed_signature {

// Capacity of value texts and lists read from the store.
inline constexpr std::size_t kValueCapacity = 6144;
// Capacity of names.
inline constexpr std::size_t kNameCapacity = 128;
// Working size of slot values in the slot utilities.
inline constexpr std::size_t kSlotValueWorkingLength = 399;

// How a value read turned out, as the family reports it.
enum ReadStatus : int {
  kTextValue = 101,
  kNumberValue = 102,
  kOtherValue = 104,
};

// Reads the slot's kind, number and text (`text` of kValueCapacity bytes).
// `inherit` looks in the parents too; `format_number` writes a number value
// into `text`. Returns the store's error number of a failed read, else the
// ReadStatus of the kind.
int read_slot_value(const char* file, const char* object, const char* slot, char* text, double* number,
                    bool format_number, bool inherit);

// The number with 16 significant digits, "%.16g", independent of the locale.
std::string number_text(double number);

// The object's slot names in walk order; empty when the walk cannot start.
std::vector<std::string> walk_slot_names(const char* file, const char* object);

// The name of the first slot whose value (numbers as text, cut to
// kSlotValueWorkingLength) holds `element`; empty when none does.
std::string slot_holding_element(const char* file, const char* object, const char* element);

// Removes the first element equal to `element` from the slot's value and
// stores the slot again as kind 'x'. Returns the store's error number, or
// the read's when the slot cannot be read (nothing changed then).
int remove_element_from_slot(const char* file, const char* object, const char* slot, const char* element);

}  // namespace fixed_signature
