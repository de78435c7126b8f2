#pragma once
// The dispatcher's commands that work on a file set's member files through
// its base path rather than on an open set: the text import and listing
// (commands 15, 16, 17; text/legacy_text_*.cpp) and fix files (command 28;
// legacy/file_maintenance.cpp). Each runs under the dispatcher's mutex and
// returns the request's status.
#include <cstdint>

#include "legacy/request_block.h"

namespace legacy {

// 15: reads the text file named by the set's text_path into a new file set
// at `base`, replacing any set there.
uint32_t obj_read_objects(obj_request& request, const char* base);
// 16: adds the objects of the text file to the file set at `base`, which is
// left as it was when the import fails.
uint32_t obj_add_objects(obj_request& request, const char* base);
// 17: writes the objects named in slot_name (all when it is empty) of the
// set at `base` as a listing into the file named by text_path.
uint32_t obj_write_objects(obj_request& request, const char* base);
// 28: repairs the file set at `base`.
uint32_t obj_fix_files(obj_request& request, const char* base);

}  // namespace legacy
