// Fuzz target: legacy file sets.
//
// Input layout (little-endian; missing bytes read as zero):
//
//   offset  size  meaning
//   0       1     flags: 1 value reads follow the type lists, 2 the store is
//                 started for shared use
//   1       4     N1, length of s.d01 (object records)
//   5       4     N2, length of s.d02 (slot records)
//   9       4     N3, length of s.d03 (object index)
//   13      4     N4, length of s.d04 (slot index)
//   17      N1    s.d01, then N2 bytes of s.d02, N3 of s.d03, N4 of s.d04
//   ...     ...   the rest: s.d05 (control file)
//
// The set "s" is opened through the exports and walked: every object in
// file order, every slot of the objects with its value, slot and object
// lists into buffers of exactly the size they need (and of one byte less),
// inherited value reads in every form, ancestors and a match. Then a few
// changes (create, add, replace, empty and delete slots, copy and delete
// objects), shut-down (which compacts and re-indexes what changed, and must
// leave every member file in place), a new start and walk, the repair of the
// set and a last walk.
//
// Every out buffer is a heap buffer of exactly its documented size, so the
// address sanitizer sees a byte written past it. Slot values naming modules
// are never sent a message: the store would load the module they name.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_harness.h"
#include "objstore/legacy_store.h"

namespace {

constexpr std::size_t kMostInput = 512 * 1024;
constexpr const char* kSet = "s";
constexpr unsigned kInherit = 1;
constexpr unsigned kShared = 2;

// The documented sizes of the out buffers.
constexpr std::size_t kTextBytes = 6144;
constexpr std::size_t kKindBytes = 2;
// Lists read first into a buffer this large, to learn the size they need.
constexpr int kListBytes = 256 * 1024;

// Bounds on the work of one input: objects and slots looked at closely, and
// steps of the walks (the walks also end at the end of the set).
constexpr std::size_t kMostObjects = 24;
constexpr std::size_t kMostSlots = 16;
constexpr std::size_t kMostObjectSteps = 4096;
constexpr std::size_t kMostSlotSteps = 512;

constexpr int kDamagedRecord = 35;
// The fixed parts of an object record and a slot record.
constexpr std::size_t kObjectRecordFixed = 135;
constexpr std::size_t kSlotRecordFixed = 23;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "legacy fuzz: %s\n", what.c_str());
  std::abort();
}

std::vector<std::string> split_list(std::string_view list, std::size_t most) {
  std::vector<std::string> items;
  while (!list.empty() && items.size() < most) {
    const std::size_t end = list.find('\n');
    items.emplace_back(list.substr(0, end));
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
  }
  return items;
}

// A list export called with a buffer of `size` bytes on the heap (and
// nothing beyond it); the result and what it wrote.
struct ListRead {
  int result;
  std::string text;
};

template <typename Call>
ListRead read_list(int size, Call call) {
  std::unique_ptr<char[]> out(new char[static_cast<std::size_t>(size)]);
  std::memset(out.get(), 'X', static_cast<std::size_t>(size));
  const int result = call(out.get(), size);
  const char* end = static_cast<const char*>(std::memchr(out.get(), '\0', static_cast<std::size_t>(size)));
  if (end == nullptr) fault("a list out of " + std::to_string(size) + " bytes is not terminated inside them");
  return {result, std::string(out.get(), static_cast<std::size_t>(end - out.get()))};
}

// Reads a list three times: into a large buffer, into one of exactly the
// size it needs, and into one a byte short. The exact buffer gives the same
// list; the short one a first part of it. Returns the list.
template <typename Call>
std::string read_list_exactly(const char* what, Call call) {
  const ListRead full = read_list(kListBytes, call);
  if (full.result != 1 || full.text.size() + 1 >= static_cast<std::size_t>(kListBytes)) return full.text;
  const int needed = static_cast<int>(full.text.size() + 1);
  const ListRead exact = read_list(needed, call);
  if (exact.result != 1 || exact.text != full.text)
    fault(std::string(what) + ": a buffer of exactly the list's size gives another list");
  if (needed > 1) {
    const ListRead cut = read_list(needed - 1, call);
    if (full.text.compare(0, cut.text.size(), cut.text) != 0)
      fault(std::string(what) + ": a buffer a byte short gives what the list does not begin with");
  }
  return full.text;
}

int status() { return l_obj_get_error_number_old(); }

// A walk takes at most one step per record of its data file (each record
// holds the engine's 3-byte record head and at least the fixed part of its
// kind); one that goes on longer comes back to records it met before, and a
// caller walking to the end would never get there.
std::size_t most_records(const char* member, std::size_t smallest_record) {
  return fuzzing::read_file(member).size() / (3 + smallest_record) + 2;
}

// Every object in file order; the names of the first ones.
std::vector<std::string> walk_objects() {
  const std::size_t records = most_records("s.d01", kObjectRecordFixed);
  std::vector<std::string> names;
  char* name = nullptr;
  int found = l_obj_get_first_object_old(kSet, &name);
  std::size_t step = 0;
  for (; found == 1 && step < kMostObjectSteps; ++step) {
    if (name == nullptr) fault("an object walk step succeeds without a name");
    if (names.size() < kMostObjects) names.emplace_back(name);
    std::free(name);
    name = nullptr;
    found = l_obj_get_next_object_old(kSet, &name);
  }
  if (found == 1) std::free(name);
  if (step > records) fault("the object walk takes more steps than s.d01 holds records");
  return names;
}

// The slot walk with values, first and then next until the status says the
// end. Each step that goes on gives status 0, or 35 for a damaged record the
// walk steps over; any other status ends it.
bool walk_goes_on() { return status() == 0 || status() == kDamagedRecord; }

void walk_slot_values(const char* object) {
  const std::size_t records = most_records("s.d02", kSlotRecordFixed);
  l_obj_get_first_slot_value_old(kSet, object);
  for (std::size_t step = 0; walk_goes_on() && step < kMostSlotSteps; ++step) {
    if (step > records) fault("the slot walk takes more steps than s.d02 holds records");
    l_obj_get_next_slot_value_old(kSet, object);
  }
}

// The plain slot walk in both forms.
void walk_slot_names(const char* object) {
  std::unique_ptr<char[]> name(new char[kTextBytes]);
  for (int found = l_obj_get_first_slot_old(kSet, object, name.get()), step = 0;
       found == 1 && step < static_cast<int>(kMostSlotSteps); ++step)
    found = l_obj_get_next_slot_old(kSet, object, name.get());
  for (int found = l_obj_get_first_slot_quick_old(kSet, object), step = 0;
       found == 1 && step < static_cast<int>(kMostSlotSteps); ++step)
    found = l_obj_get_next_slot_quick_old(kSet, object);
}

struct Outs {
  std::unique_ptr<char[]> text{new char[kTextBytes]};
  std::unique_ptr<char[]> kind{new char[kKindBytes]};
  double number = 0;
};

// Every value getter on one slot, with and without inheritance; the text
// found, when there is one.
std::string read_values(const char* object, const char* slot, bool inherit, Outs& outs) {
  const char* mode = inherit ? "Inherit" : "none";
  for (int kind = 0; kind < 4; ++kind) {
    l_obj_get_slot_value_main_old(kSet, object, slot, outs.text.get(), outs.kind.get(), &outs.number, mode, kind);
    l_obj_get_slot_value_internal_old(kSet, object, slot, outs.text.get(), outs.kind.get(), &outs.number, kind);
  }
  // Null outs are not written.
  l_obj_get_slot_value_main_old(kSet, object, slot, nullptr, nullptr, nullptr, mode, 3);
  l_obj_get_slot_value_n_old(kSet, object, slot, &outs.number, mode);
  l_obj_get_slot_value_g_old(kSet, object, slot, outs.text.get(), outs.kind.get(), &outs.number, mode);
  l_obj_get_slot_value_old(kSet, object, slot, outs.text.get(), &outs.number, mode);
  std::string text;
  if (l_obj_get_slot_value_c_old(kSet, object, slot, outs.text.get(), mode) == 1) {
    if (std::memchr(outs.text.get(), '\0', kTextBytes) == nullptr) fault("a value text is not terminated");
    text = outs.text.get();
  }
  l_obj_get_slot_value_quick_old(kSet, object, slot);
  return text;
}

// What the walk found that the changes use.
struct Found {
  std::vector<std::string> objects;
  std::string object_list;
  std::string slot;         // a slot of the first object
  std::string description;  // "slot:value" of a text value found
};

Found walk_set(bool inherit, bool closely) {
  Found found;
  found.objects = walk_objects();
  found.object_list = read_list_exactly("objects", [](char* out, int size) {
    return l_obj_get_objects_old(kSet, out, size);
  });
  if (!closely) {
    for (const std::string& object : found.objects) walk_slot_values(object.c_str());
    return found;
  }
  Outs outs;
  std::unique_ptr<char[]> parents(new char[kTextBytes]);
  for (const std::string& object_name : found.objects) {
    const char* object = object_name.c_str();
    l_obj_exists_old(kSet, object);
    walk_slot_values(object);
    walk_slot_names(object);
    l_obj_get_parents_old(kSet, object, parents.get());
    const std::string slot_list = read_list_exactly("slots", [object](char* out, int size) {
      return l_obj_get_slots_old(kSet, object, out, size);
    });
    std::vector<std::string> slots = split_list(slot_list, kMostSlots);
    if (found.slot.empty() && !slots.empty()) found.slot = slots.front();
    slots.push_back("type");
    slots.push_back("no such slot");
    for (const std::string& slot : slots) {
      const std::string text = read_values(object, slot.c_str(), inherit, outs);
      if (found.description.empty() && !text.empty() && slot != "type" && slot.find(':') == std::string::npos)
        found.description = slot + ":" + text;
    }
  }
  l_obj_set_inheritance_value_old(inherit ? "inherit" : nullptr);
  return found;
}

void match(const Found& found) {
  std::vector<const char*> descriptions;
  if (!found.description.empty()) descriptions.push_back(found.description.c_str());
  descriptions.push_back("type:");
  descriptions.push_back("");
  const std::unique_ptr<char[]> candidates = fuzzing::exact_text(found.object_list);
  const int candidates_size = static_cast<int>(found.object_list.size() + 1);
  read_list_exactly("match", [&](char* out, int size) {
    return l_obj_match_description_old(kSet, candidates.get(), candidates_size, descriptions.data(), out, size);
  });
  read_list_exactly("match all", [&](char* out, int size) {
    return l_obj_match_description_all_old(kSet, descriptions.data(), out, size);
  });
}

void change(const Found& found) {
  const std::string first = found.objects.empty() ? "fuzz first" : found.objects.front();
  const std::string last = found.objects.empty() ? "fuzz last" : found.objects.back();
  const char* object = first.c_str();
  const char* slot = found.slot.empty() ? "fuzz slot" : found.slot.c_str();
  l_obj_create_object_old(kSet, "fuzz object", object);
  l_obj_add_slot_value_n_old(kSet, object, "fuzz number", 2.5);
  l_obj_add_slot_value_c_old(kSet, object, "fuzz text", "a text");
  l_obj_add_slot_value_x_old(kSet, object, slot, "first\nsecond");
  const double number = -7;
  l_obj_add_slot_value_old(kSet, "fuzz object", "type", "fuzz object", &number, "c");
  l_obj_replace_slot_value_c_old(kSet, object, "fuzz text", "replaced");
  l_obj_replace_slot_value_n_old(kSet, object, slot, 12);
  l_obj_replace_slot_value_x_old(kSet, "fuzz object", "list", "\nleading line feed");
  l_obj_delete_slot_value_old(kSet, object, "fuzz number", nullptr);
  l_obj_create_slot_old(kSet, "fuzz object", "created");
  l_obj_delete_slot_old(kSet, object, slot);
  if (l_obj_get_slot_value_quick_old(kSet, object, "fuzz text") == 1)
    l_obj_add_slot_value_quick_old(kSet, "fuzz object", "quick");
  l_obj_copy_object_old(kSet, last.c_str(), kSet, "fuzz copy");
  l_obj_delete_object_old(kSet, last.c_str());
  walk_slot_values("fuzz object");
  walk_objects();
}

void start(unsigned flags) {
  if ((flags & kShared) != 0 ? l_obj_initialize_network_old() != 1 : l_obj_initialize_old() != 1)
    fault("the store does not start");
}

bool member_exists(int n) {
  struct stat st;
  return stat((std::string(kSet) + ".d0" + std::to_string(n)).c_str(), &st) == 0;
}

// Shut-down compacts and re-indexes, but never takes a member file away: a
// set that was whole before must open again after it.
void shut_down() {
  bool existed[6] = {};
  for (int n = 1; n <= 5; ++n) existed[n] = member_exists(n);
  l_obj_terminate_old();
  for (int n = 1; n <= 5; ++n)
    if (existed[n] && !member_exists(n)) fault("shut-down removed s.d0" + std::to_string(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMostInput) return 0;
  fuzzing::InputScope scope;
  fuzzing::Reader input(data, size);
  const unsigned flags = input.u8();
  std::uint32_t lengths[4];
  for (std::uint32_t& length : lengths) length = input.u32();
  for (int n = 1; n <= 5; ++n) {
    const std::string_view bytes = n <= 4 ? input.bytes(lengths[n - 1]) : input.rest();
    const std::string path = std::string(kSet) + ".d0" + std::to_string(n);
    if (!fuzzing::write_file(path.c_str(), bytes.data(), bytes.size())) return 0;
  }
  const bool inherit = (flags & kInherit) != 0;

  start(flags);
  l_obj_set_inheritance_value_old(inherit ? "inherit" : nullptr);
  const Found found = walk_set(inherit, true);
  match(found);
  change(found);
  shut_down();

  // Reopened after the compaction and re-indexing of shut-down, then
  // repaired.
  start(flags);
  l_obj_set_inheritance_value_old(inherit ? "inherit" : nullptr);
  walk_set(inherit, false);
  l_obj_fix_files_old(kSet);
  walk_set(inherit, false);
  shut_down();
  return 0;
}
