#pragma once
// Reading a whole object file of the current store through its exports, as
// a caller would after loading it, with every output buffer on the heap at
// exactly its documented size.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "objstore/current_store.h"
#include "objstore/fixed_signature.h"

namespace fuzzing {

inline constexpr std::size_t kValueBytes = 6144;
inline constexpr std::size_t kKindBytes = 2;
inline constexpr std::size_t kNameBytes = 128;
// Objects and slots looked at per object file: enough for every seed, and a
// bound on the time one input takes.
inline constexpr std::size_t kMostObjects = 64;
inline constexpr std::size_t kMostSlots = 64;
inline constexpr double kNoNumber = 1e38;

inline std::vector<std::string> split_list(const char* list, std::size_t most) {
  std::vector<std::string> items;
  std::string_view rest(list);
  while (!rest.empty() && items.size() < most) {
    const std::size_t end = rest.find('\n');
    items.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return items;
}

inline std::vector<std::string> object_names(const char* file) {
  std::vector<char> list(kValueBytes);
  if (_zq_ld_5(file, list.data(), static_cast<int>(list.size())) != 1) return {};
  return split_list(list.data(), kMostObjects);
}

inline std::vector<std::string> slot_names(const char* file, const char* object) {
  std::vector<char> list(kValueBytes);
  if (_zq_ld_6(file, object, list.data(), static_cast<int>(list.size())) != 1) return {};
  return split_list(list.data(), kMostSlots);
}

// What the object file holds, as reads without side effects see it: object
// names, types, slot names and every slot's kind, number and text. Two
// object files with the same contents give the same description, whatever
// order their catalogues keep.
inline std::string describe_object_file(const char* file) {
  std::string out;
  std::vector<char> text(kValueBytes), kind(kKindBytes);
  std::vector<std::string> objects = object_names(file);
  std::sort(objects.begin(), objects.end());
  for (const std::string& object : objects) {
    out += "object " + object + "\n";
    if (l_obj_get_object_type(file, object.c_str(), text.data()) == 1) out += "type " + std::string(text.data()) + "\n";
    for (const std::string& slot : slot_names(file, object.c_str())) {
      double number = 0;
      kind[0] = '\0';
      text[0] = '\0';
      const int found = _zq_ld_44(file, object.c_str(), slot.c_str(), text.data(), kind.data(), &number, 3);
      // A catalogue entry without a slot reads as nothing; a copy makes it an
      // empty slot (no kind, no number, no text), which reads the same.
      if (found != 1 || (kind[0] == '\0' && number == kNoNumber && text[0] == '\0')) {
        out += "slot " + slot + " empty\n";
        continue;
      }
      out += "slot " + slot + " " + kind.data() + " " + std::to_string(number) + " " + text.data() + "\n";
    }
  }
  return out;
}

// Every other read of the store on each object and slot: inherited reads in
// all forms, presence and counts, type ancestry, the slot walk, listings cut
// to `list_capacity` bytes, and the fixed-signature reads. Some reads change
// a slot's kind (a number read as text), so this comes after any
// description that is to be compared.
inline void exercise_reads(const char* file, int list_capacity) {
  std::vector<char> text(kValueBytes), kind(kKindBytes), name(kNameBytes);
  std::vector<char> small(static_cast<std::size_t>(list_capacity));
  _zq_ld_5(file, small.data(), list_capacity);
  _zq_ld_57(file);
  for (const std::string& object_name : object_names(file)) {
    const char* object = object_name.c_str();
    _zq_ld_27(file, object);
    _zq_ld_60(file, object);
    _zq_ld_6(file, object, small.data(), list_capacity);
    text[0] = '\0';
    _zq_ld_7(file, object, text.data());
    _zq_af3_31(file, object);
    if (_zq_ld_28(file, object, name.data()) == 1)
      for (std::size_t n = 0; n < kMostSlots && _zq_ld_29(file, object, name.data()) == 1; ++n) {
      }
    _zq_af3_7(file, object, name.data());
    _zq_af3_8(file, object, name.data());
    _zq_af3_6(file, object, text.data());
    std::vector<std::string> slots = slot_names(file, object);
    slots.push_back("type");
    for (const std::string& slot_name : slots) {
      const char* slot = slot_name.c_str();
      double number = 0;
      l_obj_get_slot(file, object, slot);
      _zq_ld_42(file, object, slot);
      _zq_ld_8(file, object, slot, text.data(), kind.data(), &number, "inherit");
      _zq_ld_9(file, object, slot, &number, "Inherit");
      _zq_ld_11(file, object, slot, text.data(), &number, "inherit");
      _zq_ld_10(file, object, slot, text.data(), "inherit");
      for (int form = 0; form < 4; ++form)
        _zq_ld_45(file, object, slot, text.data(), kind.data(), &number, "inherit", form);
      _zq_af3_9(file, object, slot, text.data(), &number, 1);
      _zq_af3_10(file, object, slot, text.data(), &number, 1);
      _zq_af3_19(file, object, slot);
    }
  }
}

}  // namespace fuzzing
