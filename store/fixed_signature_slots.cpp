/*
 * Reads, searches and rewrites single slots through the store's exports, and turns a read into
 * either an error number or a ReadStatus. A search gathers the slot names first, then reads the
 * slots one by one into the same buffer. A removal reads the slot to learn its kind, takes the
 * uncut text straight from the catalogue unless the value is a number, drops the element and
 * stores what is left. The name "type", in any letter case, takes its own path there, because that
 * text is kept on the object and not in a slot.
 */
#include "store/fixed_signature_slots.h"

#include <cstring>

#include "objstore/current_store.h"
#include "store/catalogue_access.h"
#include "store/list_text_utilities.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"

namespace fixed_signature {
namespace {

// A shorter name fails at its terminator, so slot[4] is reached only after four matching letters:
// "TYPE" passes, "types" does not.
bool is_type_slot(const char* slot) {
  static constexpr char kType[] = "type";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = slot[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kType[i]) return false;
  }
  return slot[4] == '\0';
}

// The whole stored text of the object's own slot (the type text for "type"),
// which a read into a value buffer would cut; `fallback` when it cannot be
// found.
std::string whole_text(const char* file, const char* object, const char* slot, const char* fallback) {
  const char* text = nullptr;
  if (is_type_slot(slot)) {
    if (const FTObject* o = objstore::current::find_object(ftGetObjectMap(file), object)) text = o->GetType();
  } else if (FTSlotMap* slots = ftGetSlotMap(file, object)) {
    if (const FTSlot* s = ftGetSlot(slots, slot)) text = s->GetText();
  }
  return text != nullptr ? text : fallback;
}

}  // namespace

int read_slot_value(const char* file, const char* object, const char* slot, char* text, double* number,
                    bool format_number, bool inherit) {
  text[0] = '\0';
  *number = 0.0;
  char kind[2] = "";
  const int ok = _zq_ld_8(file, object, slot, text, kind, number, inherit ? "inherit" : "");
  const int error = _zq_ld_55();
  if (error != 0) return error;
  if (ok != 1) return 3;  // a failed read always means: no value found
  switch (kind[0]) {
    case 'f':
    case 'F':
      if (format_number) copy_cut(text, kValueCapacity, number_text(*number));
      return kNumberValue;
    case 'c':
    case 'C':
      return kTextValue;
    default:
      return kOtherValue;
  }
}

std::string number_text(double number) {
  char buffer[64];
  // The longest "%.16g" text of a finite number, such as -1.234567890123456e-308, has 23
  // characters, so it fits with room to spare.
  if (ft_format_number(buffer, sizeof buffer, "%.16g", number) < 0) return {};
  return buffer;
}

std::vector<std::string> walk_slot_names(const char* file, const char* object) {
  std::vector<std::string> names;
  char name[kNameCapacity] = "";
  if (_zq_ld_28(file, object, name) != 1 || _zq_ld_55() != 0) return names;
  names.emplace_back(name);
  for (;;) {
    name[0] = '\0';
    // The end of the walk and an error both stop it here; the names gathered so far are kept.
    if (_zq_ld_29(file, object, name) != 1 || _zq_ld_55() != 0) break;
    names.emplace_back(name);
  }
  return names;
}

std::string slot_holding_element(const char* file, const char* object, const char* element) {
  std::vector<char> value(kValueCapacity);
  for (const std::string& name : walk_slot_names(file, object)) {
    double number = 0.0;
    // The status is not needed: the buffer is emptied before the read, so the previous slot's text
    // is not searched again.
    read_slot_value(file, object, name.c_str(), value.data(), &number, true, false);
    // An element that crosses the cut is compared by its first part: one that starts at offset 395
    // by 4 characters.
    if (holds_element(cut(value.data(), kSlotValueWorkingLength), element)) return name;
  }
  return {};
}

int remove_element_from_slot(const char* file, const char* object, const char* slot, const char* element) {
  std::vector<char> value(kValueCapacity);
  double number = 0.0;
  const int read = read_slot_value(file, object, slot, value.data(), &number, true, false);
  // Anything else is an error number, and returning here leaves the slot as it was.
  if (read != kTextValue && read != kNumberValue && read != kOtherValue) return read;
  // A number is worked on as its formatted text; any other value whole.
  const std::string rebuilt = without_first_equal(
      read == kNumberValue ? std::string(value.data()) : whole_text(file, object, slot, value.data()), element);
  if (is_type_slot(slot)) {
    // The type text is no slot: storing it again would append to it.
    l_obj_replace_object_type(file, object, rebuilt.c_str());
    return _zq_ld_55();
  }
  // The rebuilt string owns its text, so it does not depend on the slot's storage while the slot
  // is replaced.
  _zq_ld_24(file, object, slot);
  _zq_ld_15(file, object, slot, rebuilt.c_str(), &number, "x");
  return _zq_ld_55();
}

}  // namespace fixed_signature
