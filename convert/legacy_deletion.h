#pragma once
// Deleting the member files of a converted legacy file set so that no
// moment leaves a set a later run cannot finish: the indexes first (B.d03,
// B.d04, which hold nothing the data files do not), then the slot data file
// B.d02, then the object data file B.d01, and the control file B.d05 last.
// At any moment the members left are a prefix of what a set needs to be
// checked against its container: object records without slots, or nothing
// but the control file. The directory is flushed at the end.
#include <string>

namespace objstore::convert {

// True when every member of the set at `base` is gone afterwards (also
// when some were gone before); else `problem` names the member that could
// not be removed.
bool delete_legacy_files(const std::string& base, std::string& problem);

}  // namespace objstore::convert
