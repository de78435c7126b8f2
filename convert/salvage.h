#pragma once
// Salvage of a legacy file set: every record the index-independent read
// (legacy/set_scan.h) can decode goes into a container file, in file order,
// whatever the state of the indexes. The legacy files are only read.
//
// Objects keep their names, types and slots. Slots whose owner is no
// readable live object go under a stand-in object "salvaged-owner-N", N the
// owner's number. A second live object or slot of a name already taken is
// carried as "NAME (record at offset X)". The container is read back from
// disk and compared with what was meant to go in.
#include <string>
#include <vector>

namespace objstore::convert {

struct Salvage {
  bool written = false;          // the container was written and reads back whole
  std::size_t objects = 0;
  std::size_t slots = 0;
  std::size_t unowned_slots = 0;
  long long records_lost = 0;    // live records that could not be read
  bool renamed = false;          // something went under another name
  std::vector<std::string> problems;  // what could not be read or carried as it was
};

// Salvages the set at `base` into `container_path`, object file named after
// the container.
Salvage salvage_file_set(const std::string& base, const std::string& container_path);

}  // namespace objstore::convert
