#pragma once
// Everything an object file holds, read whole: each object's type text and
// own slots (kind, text, number). convert reads a legacy set this way before
// converting it and the container written afterwards, and compares the two.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "object_source.h"

namespace objstore_tool {

class LegacySet;

struct ObjectSnapshot {
  std::string type;              // "" for an empty or absent type text
  std::vector<SlotValue> slots;  // sorted by name without regard to letter case
};

struct FileSnapshot {
  std::map<std::string, ObjectSnapshot> objects;
  std::size_t slot_count() const;
};

// Every object of the set through the legacy exports. Fails with exit code 2
// (the reason named) when an object or slot cannot be read.
FileSnapshot snapshot_legacy_set(const LegacySet& set);

// The object file `name` of the container file `file`, read from disk by
// itself. Fails with exit code 2 when the file cannot be read or holds no
// object file of that name.
FileSnapshot snapshot_container(const std::filesystem::path& file, const std::string& name);

// What differs between the two, one line each ("object 'A': slot 'x': kind
// 'c' in the legacy set, 'f' in the container"); empty when they agree.
std::vector<std::string> compare_snapshots(const FileSnapshot& legacy, const FileSnapshot& container);

}  // namespace objstore_tool
