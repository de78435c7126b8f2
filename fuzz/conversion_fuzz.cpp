// Fuzz target: conversions that delete legacy files.
//
// Input layout: that of fuzz/legacy_fuzz.cpp (flags, four u32 lengths, s.d01
// .. s.d04, the rest s.d05); flag 1 converts through
// ftConvertLibraryDirectory, else through ftConvertOneDOFile with 1.
//
// Before the conversion, two readers independent of the conversion say what
// the set holds, each on its own copy:
//   * the legacy store's exports: every object in file order and every slot
//     its walk delivers with status 0 (kind, text, number);
//   * the engine's walk in file order (isam_read_first/next, counted by the
//     header): the name of every live object record and, for every live
//     slot record whose owner is such an object, the slot's name.
// When the conversion deleted the legacy files, the container read back from
// disk must hold all of it (values as the exports read them; a number of
// 1e38 can never be carried). A conversion may keep the set; it may never
// leave part of it: after it (and after a second run) the five member files
// are all there or all gone.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/isam.h"
#include "fuzz_harness.h"
#include "legacy/record_format.h"
#include "objstore/conversion.h"
#include "objstore/legacy_store.h"
#include "tulvex32/container.h"

namespace {

constexpr std::size_t kMostInput = 256 * 1024;
constexpr unsigned kThroughDirectory = 1;
constexpr std::size_t kMostSteps = 4096;
constexpr std::size_t kObjectRecordSize = 6278;
constexpr std::size_t kSlotRecordSize = 6166;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "conversion fuzz: %s\n", what.c_str());
  std::abort();
}

struct Value {
  char kind = 0;
  std::string text;
  double number = 0;
};

struct Expected {
  std::set<std::string> objects;                          // names
  std::map<std::pair<std::string, std::string>, Value> values;  // (object, slot) with a value read
  std::set<std::pair<std::string, std::string>> slots;    // (object, slot) present
};

int members_left(const std::string& base) {
  int left = 0;
  struct stat st;
  for (int n = 1; n <= 5; ++n) left += stat((base + ".d0" + std::to_string(n)).c_str(), &st) == 0 ? 1 : 0;
  return left;
}

void copy_set(const std::string& from, const std::string& to) {
  for (int n = 1; n <= 5; ++n) {
    const std::string suffix = ".d0" + std::to_string(n);
    const std::vector<unsigned char> bytes = fuzzing::read_file((from + suffix).c_str());
    if (!fuzzing::write_file((to + suffix).c_str(), bytes.data(), bytes.size())) fault("cannot copy the set");
  }
}

// What the legacy store's exports read from the set `base`.
void read_through_exports(const std::string& base, Expected& expected) {
  if (l_obj_initialize_old() != 1) fault("the store does not start");
  const char* set = base.c_str();
  char* name = nullptr;
  int found = l_obj_get_first_object_old(set, &name);
  for (std::size_t step = 0; found == 1 && step < kMostSteps; ++step) {
    const std::string object = name != nullptr ? name : "";
    std::free(name);
    name = nullptr;
    expected.objects.insert(object);
    found = l_obj_get_next_object_old(set, &name);
  }
  if (found == 1) std::free(name);
  // Slot names and values, by the plain slot walk and a read by name ("type"
  // reads the type text: not a slot of its own).
  for (const std::string& object : expected.objects) {
    char slot[6144];
    int step_found = l_obj_get_first_slot_old(set, object.c_str(), slot);
    for (std::size_t step = 0; step_found == 1 && step < kMostSteps; ++step) {
      Value value;
      if (strcasecmp(slot, "type") == 0) {
        step_found = l_obj_get_next_slot_old(set, object.c_str(), slot);
        continue;
      }
      char kind[2] = {0, 0};
      std::vector<char> text(6144, 0);
      if (l_obj_get_slot_value_main_old(set, object.c_str(), slot, text.data(), kind, &value.number, "none", 3) == 1) {
        value.kind = kind[0];
        value.text = text.data();
        expected.values[{object, slot}] = value;
      }
      step_found = l_obj_get_next_slot_old(set, object.c_str(), slot);
    }
  }
  l_obj_terminate_old();
}

// What the engine's walk in file order reads from the data files of `base`.
void read_in_file_order(const std::string& base, Expected& expected) {
  const std::vector<unsigned char> control = fuzzing::read_file((base + ".d05").c_str());
  uint32_t version = legacy::kCurrentVersion;
  if (control.size() >= 28) std::memcpy(&version, control.data() + 24, 4);
  const bool v13909 = version == legacy::kVersion13909;
  const int instance = isam_open_instance();
  if (instance < 0) return;
  const int saved = isam_open_for_update;
  isam_open_for_update = 0;
  std::map<uint32_t, std::string> owners;
  auto walk = [&](const std::string& path, std::size_t capacity, auto&& each) {
    const int file = isam_open_data_file(path.c_str(), instance);
    if (file < 0) return;
    isam_set_scramble(file, v13909 ? 0 : 1);
    if (isam_set_record_capacity(file, static_cast<int>(capacity), instance) >= 0) {
      std::vector<unsigned char> buffer(capacity + 1, 0);
      int deleted = 0;
      int status = isam_read_first(file, buffer.data(), &deleted, instance);
      for (std::size_t step = 0; status == 0 && step < kMostSteps; ++step) {
        if (!deleted) each(buffer);
        std::fill(buffer.begin(), buffer.end(), 0);
        status = isam_read_next(file, buffer.data(), &deleted, instance);
      }
    }
    isam_close_file(file, instance);
  };
  walk(base + ".d01", kObjectRecordSize, [&](const std::vector<unsigned char>& r) {
    std::string name(reinterpret_cast<const char*>(r.data() + legacy::kObjectNameOffset),
                     strnlen(reinterpret_cast<const char*>(r.data() + legacy::kObjectNameOffset), 128));
    if (name.size() == 128) return;
    if (v13909) legacy::obj_transpose_text(name);
    uint32_t number;
    std::memcpy(&number, r.data(), 4);
    expected.objects.insert(name);
    owners.emplace(number, name);
  });
  walk(base + ".d02", kSlotRecordSize, [&](const std::vector<unsigned char>& r) {
    const legacy::SlotHeader header = legacy::read_slot_header(r.data());
    auto owner = owners.find(header.owner);
    if (owner == owners.end() || legacy::kSlotNameOffset + header.name_length >= kSlotRecordSize) return;
    std::string name(reinterpret_cast<const char*>(r.data() + legacy::kSlotNameOffset), header.name_length);
    name.resize(strnlen(name.c_str(), name.size()));
    if (v13909) legacy::obj_transpose_text(name);
    expected.slots.insert({owner->second, name});
  });
  isam_release_work_area(instance);
  isam_close_instance(instance);
  isam_open_for_update = saved;
}

bool same_number(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || a == b; }

void check_container(const std::string& path, const Expected& expected) {
  auto zip = std::make_unique<FTZipFile>(path.c_str());
  if (!zip->Read(true)) fault("the legacy files are gone and the container cannot be read");
  FTDOFileMap* files = zip->GetFileMap();
  auto found = files != nullptr ? files->find("s") : FTDOFileMap::iterator();
  if (files == nullptr || found == files->end() || found->second == nullptr)
    fault("the legacy files are gone and the container holds no object file s");
  FTObjectMap& objects = *found->second;
  auto slot_of = [&](const std::string& object, const std::string& slot) -> FTSlot* {
    auto it = objects.find(object.c_str());
    if (it == objects.end() || it->second == nullptr || it->second->slots == nullptr) return nullptr;
    auto held = it->second->slots->find(slot.c_str());
    return held == it->second->slots->end() ? nullptr : held->second;
  };
  for (const std::string& object : expected.objects) {
    if (objects.find(object.c_str()) == objects.end()) fault("deleted, but object '" + object + "' is not in the container");
  }
  for (const auto& [where, slot] : expected.slots) {
    if (slot_of(where, slot) == nullptr)
      fault("deleted, but slot '" + slot + "' of object '" + where + "' is not in the container");
  }
  for (const auto& [where, value] : expected.values) {
    const FTSlot* slot = slot_of(where.first, where.second);
    if (slot == nullptr) fault("deleted, but slot '" + where.second + "' of '" + where.first + "' is missing");
    if (slot->GetKind() != value.kind) fault("deleted, but slot '" + where.second + "' has another kind");
    if (value.kind == 'f') {
      if (same_number(value.number, 1e38)) fault("deleted a set holding the number 1e38");
      if (!slot->HasNumber() || !same_number(slot->GetNumber(), value.number))
        fault("deleted, but slot '" + where.second + "' has another number");
    } else if (std::string(slot->GetText() != nullptr ? slot->GetText() : "") != value.text) {
      fault("deleted, but slot '" + where.second + "' has another text");
    }
  }
}

void convert(unsigned flags, const std::string& directory) {
  if ((flags & kThroughDirectory) != 0) {
    ftConvertLibraryDirectory(directory.c_str());
  } else {
    ftConvertOneDOFile((directory + "/s.wfz").c_str(), 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMostInput) return 0;
  fuzzing::InputScope scope;
  fuzzing::Reader input(data, size);
  const unsigned flags = input.u8();
  std::uint32_t lengths[4];
  for (std::uint32_t& length : lengths) length = input.u32();
  std::filesystem::create_directory("set");
  std::filesystem::create_directory("oracle");
  for (int n = 1; n <= 5; ++n) {
    const std::string_view bytes = n <= 4 ? input.bytes(lengths[n - 1]) : input.rest();
    const std::string path = "set/s.d0" + std::to_string(n);
    if (!fuzzing::write_file(path.c_str(), bytes.data(), bytes.size())) return 0;
  }
  Expected expected;
  copy_set("set/s", "oracle/e");
  read_in_file_order("oracle/e", expected);
  copy_set("set/s", "oracle/x");
  read_through_exports("oracle/x", expected);

  // ftConvertOneDOFile leaves the working directory at the set's directory.
  const std::string directory = std::filesystem::absolute("set").string();
  const std::string base = directory + "/s";
  convert(flags, directory);
  int left = members_left(base);
  if (left != 0 && left != 5) fault("the conversion left " + std::to_string(left) + " of the five member files");
  if (left == 0) check_container(directory + "/s.wfz", expected);
  // A second run changes nothing of that.
  convert(flags, directory);
  const int again = members_left(base);
  if (again != left && again != 0) fault("a second conversion left part of the set");
  if (again == 0 && left != 0) check_container(directory + "/s.wfz", expected);
  return 0;
}
