// Fuzz target: the round trip of the legacy store's text import and listing.
//
// The input is a text file. It is imported into a new legacy set (command
// 15, l_obj_read_objects_old); whatever the import wrote, also before a line
// it stopped at, is listed (command 17, l_obj_write_objects_old). A listing
// that is written must import back (command 15 again) into a set holding the
// same objects, types and slots (kinds and texts; numbers as "%f" writes
// them; a 'c' text holding line feeds comes back as 'x'), whose own listing
// is the same bytes. A listing that is refused (48) must leave no file.
// Anything else aborts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_harness.h"
#include "objstore/legacy_store.h"

namespace {

// Longer texts only repeat what the 6143-character lines already show.
constexpr std::size_t kMostInput = 256 * 1024;
// Walk steps looked at per set and per object: every import of the input
// makes at most this many objects and slots worth comparing.
constexpr std::size_t kMostObjects = 2048;
constexpr std::size_t kMostSlots = 4096;
constexpr std::size_t kTextBytes = 6144;
// Form 3 of the value reads: text, number and kind as stored.
constexpr int kReadAll = 3;
constexpr int kRefusedStatus = 48;

[[noreturn]] void fault(const std::string& what, const std::string& listing) {
  std::fprintf(stderr, "listing round trip: %s\n--- listing (first 2000 bytes)\n%s\n", what.c_str(),
               listing.substr(0, 2000).c_str());
  std::abort();
}

struct Slot {
  char kind = 0;
  std::string text;
  double number = 0.0;
  bool operator==(const Slot&) const = default;
};

struct Object {
  std::string type;
  std::map<std::string, Slot> slots;
  bool operator==(const Object&) const = default;
};

using Set = std::map<std::string, Object>;

// What a round trip keeps of a slot: a number as "%f" gives it back, a
// text of kind 'c' with line feeds as kind 'x'.
Slot kept(Slot slot) {
  if (slot.kind == 'f') {
    char text[512];
    double number = 0.0;
    if (ft_format_number(text, sizeof text, "%f", slot.number) > 0 && convert_todouble(text, &number) == 0)
      slot.number = number;
  } else if (slot.kind == 'c' && slot.text.find('\n') != std::string::npos) {
    slot.kind = 'x';
  }
  if (slot.kind != 'f') slot.number = 0.0;
  return slot;
}

// The set read through the exports, as the round trip keeps it.
Set read_set(const char* base, bool round_trip) {
  Set set;
  std::vector<std::string> names;
  char* name = nullptr;
  for (int found = l_obj_get_first_object_old(base, &name); found == 1 && names.size() < kMostObjects;
       found = l_obj_get_next_object_old(base, &name)) {
    names.emplace_back(name != nullptr ? name : "");
    std::free(name);
    name = nullptr;
  }
  std::free(name);
  std::string text(kTextBytes, '\0');
  std::string slot_name(kTextBytes, '\0');
  std::size_t slots = 0;
  for (const std::string& object_name : names) {
    Object& object = set[object_name];
    char kind[2] = "";
    double number = 0.0;
    text[0] = '\0';
    if (l_obj_get_slot_value_main_old(base, object_name.c_str(), "type", text.data(), kind, &number, nullptr,
                                      kReadAll) == 1)
      object.type = text.c_str();
    std::vector<std::string> slot_names;
    for (int found = l_obj_get_first_slot_old(base, object_name.c_str(), slot_name.data());
         found == 1 && slots < kMostSlots; found = l_obj_get_next_slot_old(base, object_name.c_str(), slot_name.data())) {
      slot_names.emplace_back(slot_name.c_str());
      ++slots;
    }
    for (const std::string& slot : slot_names) {
      text[0] = '\0';
      kind[0] = '\0';
      number = 0.0;
      if (l_obj_get_slot_value_main_old(base, object_name.c_str(), slot.c_str(), text.data(), kind, &number, nullptr,
                                        kReadAll) != 1)
        continue;
      Slot value{kind[0], kind[0] == 'f' ? std::string() : std::string(text.c_str()), kind[0] == 'f' ? number : 0.0};
      object.slots[slot] = round_trip ? kept(value) : value;
    }
  }
  return set;
}

std::string describe(const Set& set) {
  std::string out;
  for (const auto& [name, object] : set) {
    out += "object " + name + " type '" + object.type + "'\n";
    for (const auto& [slot, value] : object.slots) {
      out += "  " + slot + " '" + std::string(1, value.kind) + "' '" + value.text + "' " + std::to_string(value.number) + "\n";
    }
  }
  return out;
}

std::string read_text(const char* path) {
  const std::vector<unsigned char> bytes = fuzzing::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMostInput) return 0;
  fuzzing::InputScope scope;
  if (!fuzzing::write_file("in.txt", data, size)) return 0;
  if (l_obj_initialize_old() != 1) return 0;

  // Whatever the import wrote, also before a line it stopped at.
  l_obj_read_objects_old("first", "in.txt");
  if (l_obj_write_objects_old("first", "listing1.txt", "") != 1) {
    const int status = l_obj_get_error_number_old();
    std::error_code error;
    if (status == kRefusedStatus && std::filesystem::exists("listing1.txt", error))
      fault("a refused listing left its file", read_text("listing1.txt"));
    l_obj_terminate_old();
    return 0;
  }
  const std::string listing = read_text("listing1.txt");
  if (l_obj_read_objects_old("second", "listing1.txt") != 1) {
    fault("the listing does not import back: status " + std::to_string(l_obj_get_error_number_old()) + "; " +
              read_text("listing1.obe"),
          listing);
  }
  const Set first = read_set("first", true);
  const Set second = read_set("second", false);
  if (first != second)
    fault("the listing imports back as another set:\n--- listed\n" + describe(first) + "--- imported\n" + describe(second),
          listing);
  if (l_obj_write_objects_old("second", "listing2.txt", "") != 1)
    fault("the imported listing cannot be listed: status " + std::to_string(l_obj_get_error_number_old()), listing);
  if (read_text("listing2.txt") != listing) fault("the imported listing lists otherwise", listing);
  l_obj_terminate_old();
  return 0;
}
