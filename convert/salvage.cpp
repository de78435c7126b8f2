// Salvage of a legacy file set into a container file.
#include "convert/salvage.h"

#include <filesystem>
#include <memory>
#include <set>

#include "convert/container_check.h"
#include "legacy/set_scan.h"
#include "tulvex32/container.h"

namespace objstore::convert {
namespace {

std::string with_offset(const std::string& name, int64_t offset) {
  return name + " (record at offset " + std::to_string(offset) + ")";
}

// The objects to write: the read's objects and stand-ins for unowned slots,
// every name unique.
legacy::SetScan arrange(const legacy::SetScan& scan, Salvage& salvage) {
  legacy::SetScan out;
  std::set<std::string> names;
  auto unique_name = [&](const std::string& name, int64_t offset) {
    if (names.insert(name).second) return name;
    salvage.renamed = true;
    std::string other = with_offset(name, offset);
    names.insert(other);
    return other;
  };
  for (const auto& object : scan.objects) {
    legacy::ScannedObject copy = object;
    copy.name = unique_name(object.name, object.offset);
    std::set<std::string> slot_names;
    for (auto& slot : copy.slots) {
      if (!slot_names.insert(slot.name).second) {
        salvage.renamed = true;
        slot.name = with_offset(slot.name, slot.offset);
        slot_names.insert(slot.name);
      }
    }
    out.objects.push_back(std::move(copy));
  }
  std::vector<std::pair<uint32_t, size_t>> stand_ins;  // owner, index in out.objects
  for (const auto& slot : scan.unowned_slots) {
    ++salvage.unowned_slots;
    size_t at = out.objects.size();
    for (const auto& [owner, index] : stand_ins) {
      if (owner == slot.owner) at = index;
    }
    if (at == out.objects.size()) {
      legacy::ScannedObject stand_in;
      stand_in.number = slot.owner;
      stand_in.offset = slot.offset;
      stand_in.name = unique_name("salvaged-owner-" + std::to_string(slot.owner), slot.offset);
      stand_ins.emplace_back(slot.owner, at);
      out.objects.push_back(std::move(stand_in));
    }
    legacy::ScannedSlot copy = slot;
    for (const auto& held : out.objects[at].slots) {
      if (held.name == copy.name) {
        salvage.renamed = true;
        copy.name = with_offset(copy.name, copy.offset);
      }
    }
    out.objects[at].slots.push_back(std::move(copy));
  }
  return out;
}

bool fill(FTObjectMap& objects, const legacy::SetScan& arranged) {
  for (const auto& object : arranged.objects) {
    auto made = std::make_unique<FTObject>(&objects);
    if (!made->SetType(object.type.c_str(), false)) return false;
    FTObject* target = made.get();
    if (!objects.Put(object.name.c_str(), target)) return false;
    made.release();
    FTSlotMap* slots = target->GetSlotMap();
    if (slots == nullptr) return false;
    for (const auto& slot : object.slots) {
      auto entry = std::make_unique<FTSlot>(slots);
      entry->SetKind(slot.kind);
      if (slot.kind == 'f') {
        entry->SetNumber(slot.number);
        if (!entry->SetText("", false)) return false;
      } else if (!entry->SetText(slot.text.c_str(), false)) {
        return false;
      }
      if (!slots->Put(slot.name.c_str(), entry.release())) return false;
    }
  }
  return true;
}

}  // namespace

Salvage salvage_file_set(const std::string& base, const std::string& container_path) {
  Salvage salvage;
  const legacy::SetScan scan = legacy::scan_file_set(base, {.indexes = false, .resync = true});
  if (!scan.any_member || (!scan.members[1] && !scan.members[2])) {
    salvage.problems.push_back("no data file of " + base + " (.d01, .d02) exists");
    return salvage;
  }
  salvage.records_lost = scan.unreadable_records;
  salvage.problems = scan.record_problems;
  for (int n : {1, 2}) {
    if (!scan.members[n]) salvage.problems.push_back("the data file " + base + ".d0" + std::to_string(n) + " is missing");
  }
  const legacy::SetScan arranged = arrange(scan, salvage);

  const std::string name = std::filesystem::path(container_path).stem().string();
  auto container = std::make_unique<FTZipFile>(container_path.c_str());
  container->CreateRootMap();
  FTDOFileMap* files = container->GetFileMap();
  if (files == nullptr) {
    salvage.problems.push_back("no container could be made");
    return salvage;
  }
  auto objects = std::make_unique<FTObjectMap>(files);
  if (!fill(*objects, arranged) || !files->Put(name.c_str(), objects.get())) {
    salvage.problems.push_back("out of memory");
    return salvage;
  }
  objects.release();
  if (!container->Store(true, true)) {
    salvage.problems.push_back("the container file " + container_path + " could not be written");
    return salvage;
  }
  const ContainerCheck check = check_container(container_path, name, arranged);
  for (const auto& difference : check.differences) salvage.problems.push_back(difference);
  salvage.written = check.read;
  salvage.objects = arranged.objects.size();
  salvage.slots = arranged.slot_count();
  return salvage;
}

}  // namespace objstore::convert
