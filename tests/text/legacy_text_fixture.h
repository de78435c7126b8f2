#pragma once
// A test fixture for the legacy store's text import and listing: a started
// legacy store in a fresh working directory, the commands through their
// exports, and what a set holds as the independent member-file reader of the
// legacy tests sees it.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "legacy/dispatcher.h"
#include "legacy/legacy_fixture.h"
#include "objstore/legacy_store.h"
#include "support/test_support.h"

namespace legacytexttest {

struct SlotSeen {
  std::string name;
  char kind;
  std::string text;  // kinds 'c' and 'x'
  double number;     // kind 'f'
  int slot_number;
  bool operator==(const SlotSeen&) const = default;
};

struct ObjectSeen {
  std::string type;
  int counter = 0;
  std::vector<SlotSeen> slots;  // in slot-number order, then in file order
  bool operator==(const ObjectSeen&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SlotSeen& s) {
  return out << "{" << s.name << " '" << s.kind << "' text '" << s.text << "' number " << s.number << " #"
             << s.slot_number << "}";
}

inline std::ostream& operator<<(std::ostream& out, const ObjectSeen& o) {
  out << "{type '" << o.type << "' counter " << o.counter << " slots";
  for (const SlotSeen& s : o.slots) out << " " << s;
  return out << "}";
}

using SetSeen = std::map<std::string, ObjectSeen>;

// The live objects and slots of the set at `base`, read from its data files.
inline SetSeen read_set(const std::string& base) {
  SetSeen set;
  std::map<uint32_t, std::string> names;
  for (const auto& o : legacytest::live_objects(base)) {
    names[o.number] = o.name;
    set[o.name] = ObjectSeen{o.type, o.counter, {}};
  }
  for (const auto& s : legacytest::live_slots(base)) {
    const double number = s.kind == 'f' ? s.number : 0.0;
    set[names.at(s.owner)].slots.push_back(SlotSeen{s.name, s.kind, s.value, number, s.slot_number});
  }
  for (auto& [name, object] : set) {
    std::stable_sort(object.slots.begin(), object.slots.end(),
                     [](const SlotSeen& a, const SlotSeen& b) { return a.slot_number < b.slot_number; });
  }
  return set;
}

// The bytes of the five member files.
inline std::vector<legacytest::Bytes> member_bytes(const std::string& base) {
  std::vector<legacytest::Bytes> files;
  for (int n = 1; n <= 5; ++n) files.push_back(testsupport::read_bytes(base + ".d0" + std::to_string(n)));
  return files;
}

class LegacyTextTest : public testsupport::InScratchDir {
 protected:
  void SetUp() override { ASSERT_EQ(l_obj_initialize_old(), 1); }
  void TearDown() override { l_obj_terminate_old(); }

  static int status() { return l_obj_get_error_number_old(); }

  static int read_objects(const std::string& text, const char* file = "f", const char* path = "in.txt") {
    testsupport::write_text(path, text);
    return l_obj_read_objects_old(file, path);
  }

  static int add_objects(const std::string& text, const char* file = "f", const char* path = "add.txt") {
    testsupport::write_text(path, text);
    return l_obj_add_objects_old(file, path);
  }

  static bool exists(const std::string& path) { return std::filesystem::exists(path); }

  static bool no_backup_files() {
    for (int n = 1; n <= 5; ++n)
      if (exists("__tmp" + std::to_string(n))) return false;
    return true;
  }

  static std::string report(int line, const std::string& shown, int code) {
    return "\nFATAL ERROR in the following line: (line number " + std::to_string(line) + ")\n>>>" + shown +
           "<<<\n     VEM - error " + std::to_string(code) + ".";
  }
};

}  // namespace legacytexttest
