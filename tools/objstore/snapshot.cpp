/*
 * Reads an object file into plain values from either of two storage forms and lists where the two
 * results differ. Both readers build the same FileSnapshot, objects keyed by name with their slots
 * put in order by sort_slots, so compare_snapshots needs no knowledge of where the data came from.
 * The readers give up through fail_usage as soon as something can't be read, so a snapshot that is
 * returned is complete. The comparison, by contrast, gathers all differences and leaves the
 * verdict to its caller.
 */
#include "snapshot.h"

#include <memory>

#include "errors.h"
#include "legacy_set.h"
#include "library_messages.h"
#include "objstore/current_store.h"
#include "output.h"
#include "tulvex32/catalogue.h"
#include "tulvex32/container.h"

namespace fs = std::filesystem;

namespace objstore_tool {

std::size_t FileSnapshot::slot_count() const {
  std::size_t count = 0;
  for (const auto& [name, object] : objects) count += object.slots.size();
  return count;
}

FileSnapshot snapshot_legacy_set(const LegacySet& set) {
  FileSnapshot snapshot;
  for (const auto& name : set.objects_in_file_order()) {
    ObjectSnapshot object;
    object.type = set.type_of(name);
    for (const auto& slot : set.slot_names(name)) {
      // A slot that is listed but yields no value ends the whole read; skipping it would make the
      // snapshot look complete. The dereference below relies on fail_usage not returning.
      std::optional<SlotValue> value = set.read_own_slot(name, slot);
      if (!value) {
        fail_usage("slot " + objstore_tool::quoted(slot) + " of object " + objstore_tool::quoted(name) +
                   " of legacy file set " + objstore_tool::quoted(set.shown()) + " is listed but cannot be read");
      }
      object.slots.push_back(std::move(*value));
    }
    sort_slots(object.slots);
    snapshot.objects.emplace(name, std::move(object));
  }
  return snapshot;
}

FileSnapshot snapshot_container(const fs::path& file, const std::string& name) {
  LibraryMessages messages;
  auto zip = std::make_unique<FTZipFile>(file.c_str());
  if (!zip->Read(true)) {
    // The library's messages supply the reason for the failure; when there are none, the error
    // names just the file.
    std::string reason = messages.take();
    fail_usage("cannot read container file " + objstore_tool::quoted(file.string()) +
               (reason.empty() ? "" : ": " + reason));
  }
  FTDOFileMap* files = zip->GetFileMap();
  // With a null map the iterator is a mere placeholder: the test below checks files first and so
  // never compares it.
  auto found = files != nullptr ? files->find(name.c_str()) : FTDOFileMap::iterator();
  if (files == nullptr || found == files->end() || found->second == nullptr) {
    fail_usage("container file " + objstore_tool::quoted(file.string()) + " holds no object file " +
               objstore_tool::quoted(name));
  }
  FileSnapshot snapshot;
  for (const auto& [object_name, object] : *found->second) {
    ObjectSnapshot entry;
    // A null object is still entered, with an empty type and no slots, so that the comparison sees
    // its name. Null slots are likewise kept by name, with no values set.
    if (object != nullptr) {
      if (object->GetType() != nullptr) entry.type = object->GetType();
      if (object->slots != nullptr) {
        for (const auto& [slot_name, slot] : *object->slots) {
          SlotValue value;
          value.name = slot_name;
          if (slot != nullptr) {
            value.kind = slot->GetKind();
            if (slot->GetText() != nullptr) value.text = slot->GetText();
            // kNoNumber counts as no number even when HasNumber is true, so that value never
            // reaches the snapshot as a number.
            if (slot->HasNumber() && slot->GetNumber() != kNoNumber) value.number = slot->GetNumber();
          }
          entry.slots.push_back(std::move(value));
        }
      }
    }
    sort_slots(entry.slots);
    snapshot.objects.emplace(object_name, std::move(entry));
  }
  return snapshot;
}

namespace {

std::string kind_shown(char kind) { return kind == 0 ? "none" : objstore_tool::quoted(std::string(1, kind)); }

std::string number_shown(const std::optional<double>& number) { return number ? number_text(*number) : "none"; }

// Writes each newline as a backslash and n, so that a difference involving multi-line text still
// takes one line of output.
std::string text_shown(const std::string& text) {
  std::string shown;
  for (char c : text) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
  return objstore_tool::quoted(shown);
}

void compare_slot(const std::string& where, const SlotValue& legacy, const SlotValue& container,
                  std::vector<std::string>& out) {
  if (legacy.kind != container.kind) {
    out.push_back(where + ": kind " + kind_shown(legacy.kind) + " in the legacy set, " + kind_shown(container.kind) +
                  " in the container");
  }
  if (legacy.text != container.text) {
    out.push_back(where + ": text " + text_shown(legacy.text) + " in the legacy set, " + text_shown(container.text) +
                  " in the container");
  }
  // The number of a number slot; text slots carry none.
  if (legacy.kind == 'f' && legacy.number != container.number) {
    out.push_back(where + ": number " + number_shown(legacy.number) + " in the legacy set, " +
                  number_shown(container.number) + " in the container");
  }
}

}  // namespace

std::vector<std::string> compare_snapshots(const FileSnapshot& legacy, const FileSnapshot& container) {
  std::vector<std::string> out;
  for (const auto& [name, object] : legacy.objects) {
    const std::string where = "object " + objstore_tool::quoted(name);
    // Object names must match exactly here, letter case included, unlike slot names below.
    auto found = container.objects.find(name);
    if (found == container.objects.end()) {
      out.push_back(where + ": missing from the container");
      continue;
    }
    const ObjectSnapshot& converted = found->second;
    if (object.type != converted.type) {
      out.push_back(where + ": type " + text_shown(object.type) + " in the legacy set, " + text_shown(converted.type) +
                    " in the container");
    }
    // Looks up slots by ltstr, the library's own name order, so names it treats as equal pair up
    // even if spelled differently; the spelling is then compared separately. The pointers refer
    // into converted.slots, which stays unchanged meanwhile.
    std::map<std::string, const SlotValue*, bool (*)(const std::string&, const std::string&)> slots(
        [](const std::string& a, const std::string& b) { return ltstr{}(a.c_str(), b.c_str()); });
    for (const auto& slot : converted.slots) slots.emplace(slot.name, &slot);
    for (const auto& slot : object.slots) {
      const std::string slot_where = where + ", slot " + objstore_tool::quoted(slot.name);
      auto match = slots.find(slot.name);
      if (match == slots.end()) {
        out.push_back(slot_where + ": missing from the container");
        continue;
      }
      if (match->second->name != slot.name) {
        out.push_back(slot_where + ": named " + objstore_tool::quoted(match->second->name) + " in the container");
      }
      compare_slot(slot_where, slot, *match->second, out);
      // Matched slots are removed, so what remains after the loop exists only in the container.
      slots.erase(match);
    }
    for (const auto& [slot_name, slot] : slots) {
      out.push_back(where + ", slot " + objstore_tool::quoted(slot_name) + ": only in the container");
    }
  }
  // The first loop walks legacy objects only, so extra container objects need this second pass.
  for (const auto& [name, object] : container.objects) {
    if (legacy.objects.count(name) == 0) out.push_back("object " + objstore_tool::quoted(name) + ": only in the container");
  }
  return out;
}

}  // namespace objstore_tool
