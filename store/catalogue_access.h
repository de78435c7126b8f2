#pragma once
// Small helpers over the catalogues shared by the current store's queries,
// updates and lifecycle operations.
#include <cstddef>

#include "tulvex32/container.h"

namespace objstore::current {

// Sizes of the caller buffers the exports fill.
inline constexpr std::size_t kValueCapacity = 6144;  // value texts, type texts, lists
inline constexpr std::size_t kNameCapacity = 128;    // object and slot names

// Copies `text` (null reads as empty) into `out` of `capacity` bytes, cut so
// that the terminator fits. Nothing is written when `out` is null or
// `capacity` is 0.
void copy_out(char* out, std::size_t capacity, const char* text);

// The object of that name (exact) in `objects`, or null; `entry_found` tells
// whether the catalogue had an entry (which may hold no object).
FTObject* find_object(FTObjectMap* objects, const char* name, bool* entry_found = nullptr);

// True when `text` is `word` (lower case, `N` - 1 letters) in any letter
// case: the length is settled by the first byte that differs.
template <std::size_t N>
inline bool is_word_in_any_case(const char* text, const char (&word)[N]) {
  if (text == nullptr) return false;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const char c = text[i];
    if (c != word[i] && !(c >= 'A' && c <= 'Z' && c + 32 == word[i])) return false;
  }
  return text[N - 1] == '\0';
}
// True for the slot name that stands for the object type ("type", any case).
inline bool is_type_slot(const char* slot) { return is_word_in_any_case(slot, "type"); }
// True when the lookup mode asks for inheritance ("inherit", any case).
inline bool is_inherit_mode(const char* mode) { return is_word_in_any_case(mode, "inherit"); }
// True for the kinds of text slots, 'x' and 'c'.
inline bool is_text_kind(char kind) { return kind == 'x' || kind == 'c'; }

// Marks the container holding the catalogue as changed.
void mark_changed(FTSlotMap* slots);
void mark_changed(FTObjectMap* objects);

}  // namespace objstore::current
