// The comparison of a container read back from disk with the read of its
// legacy file set.
#include "convert/container_check.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "tulvex32/container.h"

namespace objstore::convert {
namespace {

// Compares a container file read from disk with the scan of a legacy set and gathers each mismatch
// as a sentence. check_container finds the named object file, looks for extra objects when the
// whole set is left, then walks the scan and hands each slot pair to compare_slot. Mismatches do
// not stop the walk, but a container that cannot be read or lacks the object file ends it at once.
// Names are quoted by shown, which prints control bytes as '?' and cuts after 64 bytes.
std::string shown(const std::string& text) {
  std::string out = "'";
  for (char c : text.substr(0, 64)) out += static_cast<unsigned char>(c) < 32 ? '?' : c;
  if (text.size() > 64) out += "...";
  return out + "'";
}

// Makes a null text equal to an empty one in the comparisons.
std::string text_of(const char* text) { return text != nullptr ? text : ""; }

// The byte comparison lets a NaN match the same NaN, which == denies; == lets 0.0 match -0.0,
// whose bytes differ.
bool same_number(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || a == b; }

std::string kind_shown(char kind) {
  if (kind == 0) return "none";
  std::string shown(3, '\'');
  shown[1] = kind;
  return shown;
}

void compare_slot(const std::string& where, const legacy::ScannedSlot& legacy, const FTSlot* slot,
                  std::vector<std::string>& out) {
  const char kind = slot != nullptr ? slot->GetKind() : 0;
  // Different kinds end the comparison, so number or text is compared only between slots of one
  // kind.
  if (kind != legacy.kind) {
    out.push_back(where + ": kind " + kind_shown(legacy.kind) + " in the legacy set, " + kind_shown(kind) +
                  " in the container");
    return;
  }
  if (legacy.kind == 'f') {
    if (same_number(legacy.number, kNoNumberValue)) {
      out.push_back(where + ": holds the number 1e38, which the current store reads as no number");
    } else if (!slot->HasNumber() || !same_number(slot->GetNumber(), legacy.number)) {
      out.push_back(where + ": its number differs in the container");
    }
  } else if (text_of(slot->GetText()) != legacy.text) {
    out.push_back(where + ": its text differs in the container");
  }
}

}  // namespace

ContainerCheck check_container(const std::string& container_path, const std::string& name,
                               const legacy::SetScan& scan, SetLeft left) {
  const bool whole = left == SetLeft::kWhole;
  ContainerCheck check;
  auto zip = std::make_unique<FTZipFile>(container_path.c_str());
  if (!zip->Read(true)) {
    check.differences.push_back("the container file " + container_path + " cannot be read back");
    return check;
  }
  FTDOFileMap* files = zip->GetFileMap();
  auto found = files != nullptr ? files->find(name.c_str()) : FTDOFileMap::iterator();
  // The null test comes first, so the default iterator made for a missing map is never compared.
  if (files == nullptr || found == files->end() || found->second == nullptr) {
    check.differences.push_back("the container file " + container_path + " holds no object file " + shown(name));
    return check;
  }
  check.read = true;
  FTObjectMap& objects = *found->second;
  // The maps of expected names point into the scan and serve only to find extras.
  std::map<std::string, const legacy::ScannedObject*> expected;
  for (const auto& object : scan.objects) expected.emplace(object.name, &object);
  for (const auto& [object_name, object] : objects) {
    // Extras count only while the whole set is left; once members are deleted, the container
    // rightly holds more than the scan.
    if (whole && expected.count(object_name) == 0) {
      check.differences.push_back("object " + shown(object_name) + " is in the container but not in the legacy set");
    }
  }
  for (const auto& legacy : scan.objects) {
    const std::string where = "object " + shown(legacy.name);
    auto target = objects.find(legacy.name.c_str());
    if (target == objects.end() || target->second == nullptr) {
      check.differences.push_back(where + " is missing from the container");
      continue;
    }
    const FTObject& object = *target->second;
    if (text_of(object.GetType()) != legacy.type) check.differences.push_back(where + ": its type differs in the container");
    if (left == SetLeft::kObjectsOnly) continue;
    std::map<std::string, const legacy::ScannedSlot*> slots;
    for (const auto& slot : legacy.slots) slots.emplace(slot.name, &slot);
    if (whole && object.slots != nullptr) {
      for (const auto& [slot_name, slot] : *object.slots) {
        if (slots.count(slot_name) == 0) {
          check.differences.push_back(where + ": slot " + shown(slot_name) +
                                      " is in the container but not in the legacy set");
        }
      }
    }
    for (const auto& slot : legacy.slots) {
      const std::string at = where + ", slot " + shown(slot.name);
      const FTSlot* held = nullptr;
      if (object.slots != nullptr) {
        auto it = object.slots->find(slot.name.c_str());
        if (it != object.slots->end()) held = it->second;
      }
      // Covers an object without a slot map, an absent name and a null entry alike, so
      // compare_slot gets a real slot.
      if (held == nullptr) {
        check.differences.push_back(at + " is missing from the container");
        continue;
      }
      compare_slot(at, slot, held, check.differences);
    }
  }
  return check;
}

}  // namespace objstore::convert
