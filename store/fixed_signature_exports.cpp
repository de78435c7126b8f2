// Exported fixed-signature family: each entry forwards to the current store
// or to the list-text utilities and reports an integer status.
#include "objstore/fixed_signature.h"

#include <cstring>
#include <string_view>

#include "objstore/current_store.h"
#include "store/fixed_signature_slots.h"
#include "store/list_text_utilities.h"

namespace fs = fixed_signature;

namespace {

// Lengths handed to the list utilities: 4095 for a list that is rebuilt, 511 for its elements, 127
// for a prefix and 399 for the list in _zq_af3_33. Removal and membership test therefore work
// under different limits.
constexpr std::size_t kListWorkingLength = 4095;
constexpr std::size_t kElementWorkingLength = 511;
constexpr std::size_t kPrefixWorkingLength = 127;
constexpr std::size_t kListCheckWorkingLength = 399;

void clear(char* text) {
  if (text != nullptr) text[0] = '\0';
}

// A string_view must not be built from a null pointer, so null is turned into the empty view
// first.
std::string_view view_of(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// A value read whose null outputs go to working space of the call, as the
// reads of the current store do.
int read_into_caller_outputs(const char* file, const char* object, const char* slot, char* text, double* number,
                             bool format_number, bool inherit) {
  char text_space[fs::kValueCapacity];
  double number_space = 0.0;
  return fs::read_slot_value(file, object, slot, text != nullptr ? text : text_space,
                             number != nullptr ? number : &number_space, format_number, inherit);
}

}  // namespace

extern "C" {

// Sets the pattern for most entries here: the operation's own 1 or 0 is dropped and the error
// number is returned. Since kNoError is 0, success reads as 0 here but as 1 in the current store.
int _zq_af3_2(const char* file) {
  _zq_ld_32(file);
  return _zq_ld_55();
}

int _zq_af3_3(const char* file) {
  _zq_ld_31(file);
  return _zq_ld_55();
}

// _zq_ld_34 does not touch the error number, so the result is the number that stood before the
// call. The same holds for _zq_af3_5 and _zq_af3_20.
int _zq_af3_4(const char* file) {
  _zq_ld_34(file);
  return _zq_ld_55();
}

int _zq_af3_5(const char* file) {
  _zq_ld_33(file);
  return _zq_ld_55();
}

// The caller gives no size, yet kValueCapacity is passed on as the capacity, so the list buffer
// must really have that many bytes.
int _zq_af3_6(const char* file, const char* object, char* list) {
  _zq_ld_6(file, object, list, static_cast<int>(fs::kValueCapacity));
  return _zq_ld_55();
}

int _zq_af3_7(const char* file, const char* object, char* name) {
  clear(name);
  _zq_ld_28(file, object, name);
  return _zq_ld_55();
}

// The buffer is emptied before the call, so a name the caller left in it does not reach _zq_ld_29.
int _zq_af3_8(const char* file, const char* object, char* name) {
  clear(name);
  _zq_ld_29(file, object, name);
  return _zq_ld_55();
}

int _zq_af3_9(const char* file, const char* object, const char* slot, char* text, double* number, int format) {
  return read_into_caller_outputs(file, object, slot, text, number, format != 0, false);
}

// Differs from _zq_af3_9 in the last argument alone, which asks for inheritance.
int _zq_af3_10(const char* file, const char* object, const char* slot, char* text, double* number, int format) {
  return read_into_caller_outputs(file, object, slot, text, number, format != 0, true);
}

int _zq_af3_11(const char* file) {
  _zq_ld_22(file);
  return _zq_ld_55();
}

int _zq_af3_12(const char* file, const char* object) {
  _zq_ld_20(file, object, "");
  return _zq_ld_55();
}

int _zq_af3_13(const char* file, const char* object, const char* type) {
  _zq_ld_20(file, object, type);
  return _zq_ld_55();
}

int _zq_af3_14(const char* file, const char* object, const char* slot) {
  _zq_ld_21(file, object, slot);
  return _zq_ld_55();
}

int _zq_af3_15(const char* file, const char* object, const char* slot) {
  _zq_ld_24(file, object, slot);
  return _zq_ld_55();
}

int _zq_af3_16(const char* file, const char* object) {
  _zq_ld_25(file, object);
  return _zq_ld_55();
}

// A null or empty slot name is refused before the store is called, so the error number keeps its
// earlier value in that case.
int _zq_af3_18(const char* file, const char* object, const char* slot, const char* kind, const char* text,
               double number) {
  if (slot == nullptr || slot[0] == '\0') return ZQ_AF3_NO_SLOT_NAME;
  _zq_ld_15(file, object, slot, text, &number, kind);
  return _zq_ld_55();
}

// A status of 3 gives 0 and every other status gives 1, other error numbers included. In the
// store's numbering 3 is kSlotNotFound, which also covers a slot without a value.
int _zq_af3_19(const char* file, const char* object, const char* slot) {
  char text[fs::kValueCapacity];
  double number = 0.0;
  return fs::read_slot_value(file, object, slot, text, &number, false, false) == 3 ? 0 : 1;
}

int _zq_af3_20(void* a, void* b) {
  _zq_ld_51(a, b, nullptr);
  return _zq_ld_55();
}

int _zq_af3_21(char* text) {
  if (text == nullptr) return ZQ_AF3_EMPTY_TEXT;
  return fs::trim_white_space(text) ? 0 : ZQ_AF3_EMPTY_TEXT;
}

int _zq_af3_22(const char* text) { return static_cast<int>(fs::count_nonempty_lines(view_of(text))); }

int _zq_af3_23(const char*, const char*) { return 0; }

int _zq_af3_24(char* list, char* element) {
  clear(element);
  if (list == nullptr) return ZQ_AF3_NO_ELEMENT;
  std::string_view first;
  fs::ElementCursor cursor(list);
  if (!cursor.next(first)) return ZQ_AF3_NO_ELEMENT;
  // A non-empty list always gives an element: the empty one when it begins
  // with a line feed.
  if (element != nullptr) fs::copy_cut(element, fs::kValueCapacity, first);
  const std::string_view rest = cursor.rest();
  // The rest is a view into the list itself, so source and target can overlap and memmove is
  // required. For "a\nb\nc" the three bytes "b\nc" move to the front and the terminator goes to
  // index 3.
  if (!rest.empty()) std::memmove(list, rest.data(), rest.size());
  list[rest.size()] = '\0';
  return 0;
}

int _zq_af3_25(const char* list, char* element) {
  clear(element);
  std::string_view first;
  fs::ElementCursor cursor(view_of(list));
  if (!cursor.next(first)) return ZQ_AF3_NO_ELEMENT;
  if (element != nullptr) fs::copy_cut(element, fs::kValueCapacity, first);
  return 0;
}

// Splits in place by overwriting separators. With "a,b" and ',' the first call returns "a" and
// leaves the cursor at "b"; the second returns "b" and leaves it on the terminator. Further calls
// return empty texts, not null, so a loop has to stop when the cursor reaches the terminator.
char* _zq_af3_26(char** cursor, char** token, char separator) {
  if (cursor == nullptr || *cursor == nullptr) {
    if (token != nullptr) *token = nullptr;
    return nullptr;
  }
  char* start = *cursor;
  if (token != nullptr) *token = start;
  // For a zero separator strchr finds the terminator itself; the second test keeps the cursor from
  // moving past the end of the text.
  if (char* found = std::strchr(start, separator); found != nullptr && separator != '\0') {
    *found = '\0';
    *cursor = found + 1;
  } else {
    *cursor = start + std::strlen(start);
  }
  return start;
}

char* _zq_af3_27(char* list, const char* element) {
  if (list == nullptr) return list;
  // Measured on the whole list and not on the cut copy, so write_in_place is told the length of
  // the text it replaces.
  const std::size_t length = std::strlen(list);
  const std::string rebuilt = fs::without_first_equal(fs::cut(list, kListWorkingLength), view_of(element),
                                                      kElementWorkingLength);
  fs::write_in_place(list, length, rebuilt);
  return list;
}

char* _zq_af3_28(char* list, const char* prefix) {
  if (list == nullptr) return list;
  const std::size_t length = std::strlen(list);
  const std::string rebuilt = fs::without_prefixed(
      fs::cut(list, kListWorkingLength), fs::cut(view_of(prefix), kPrefixWorkingLength), kElementWorkingLength);
  fs::write_in_place(list, length, rebuilt);
  return list;
}

// The result is 0 whatever the search gives, so the caller has to look at slotName for the answer.
int _zq_af3_29(const char* file, const char* object, const char* element, char* slotName) {
  clear(slotName);
  const std::string name = fs::slot_holding_element(file, object, element != nullptr ? element : "");
  if (slotName != nullptr) fs::copy_cut(slotName, fs::kNameCapacity, name);
  return 0;
}

int _zq_af3_30(const char* file, const char* object, const char* slot, const char* element) {
  return fs::remove_element_from_slot(file, object, slot, element != nullptr ? element : "");
}

// Collects the names by a walk and counts them, where _zq_ld_60 asks the core for the count.
int _zq_af3_31(const char* file, const char* object) {
  return static_cast<int>(fs::walk_slot_names(file, object).size());
}

// Returns the 1 or 0 of the check itself, not the error number, so here 1 means that the object
// exists.
int _zq_af3_32(const char* file, const char* object) { return _zq_ld_27(file, object); }

int _zq_af3_33(const char* list, const char* element) {
  return fs::holds_element(fs::cut(view_of(list), kListCheckWorkingLength), view_of(element)) ? 1 : 0;
}

}  // extern "C"
