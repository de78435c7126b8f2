// File maintenance of legacy file sets: fix files (command 28).
#include "legacy/command_operations.h"
#include "legacy/legacy_status.h"

namespace legacy {

uint32_t obj_fix_files(obj_request&, const char*) { return kBadCommand; }

}  // namespace legacy
