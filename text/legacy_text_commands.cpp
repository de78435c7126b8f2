// The legacy store's text import and listing (commands 15, 16 and 17).
#include "legacy/command_operations.h"
#include "legacy/legacy_status.h"

namespace legacy {

uint32_t obj_read_objects(obj_request&, const char*) { return kBadCommand; }

uint32_t obj_add_objects(obj_request&, const char*) { return kBadCommand; }

uint32_t obj_write_objects(obj_request&, const char*) { return kBadCommand; }

}  // namespace legacy
