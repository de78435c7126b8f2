#pragma once
// The comparison of a written container file, read back from disk by
// itself (not the catalogue that was stored), with the index-independent
// read of the legacy file set it was made from (legacy/set_scan.h).
//
// The object file N of the container must hold every object of the read
// under its name, with the same type text and every slot under its name
// with the same kind and, for kind 'f', the same number, for 'c' and 'x' the
// same text; and nothing the read does not hold. A legacy number of exactly
// 1e38 is a difference in any case: the current store reads that value as
// "no number", so it cannot be carried as it is.
#include <string>
#include <vector>

#include "legacy/set_scan.h"

namespace objstore::convert {

inline constexpr double kNoNumberValue = 1.0e38;

struct ContainerCheck {
  bool read = false;                     // the container file and its object file N could be read
  std::vector<std::string> differences;  // one sentence each; also why it could not be read
};

// What of the set is still there to compare.
enum class SetLeft {
  kWhole,        // the whole set: the container must hold exactly what it holds
  kObjectsOnly,  // members are gone: its objects (no slots) must be in the container
  kObjectsAndSlots,  // members are gone: its objects and slots must be in the container
};

// Reads `container_path` from disk and compares its object file `name` with
// `scan`.
ContainerCheck check_container(const std::string& container_path, const std::string& name,
                               const legacy::SetScan& scan, SetLeft left = SetLeft::kWhole);

}  // namespace objstore::convert
