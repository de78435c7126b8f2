// The legacy store's text import and listing (commands 15, 16 and 17), as the
// dispatcher calls them. No exception leaves them.
#include "legacy/command_operations.h"
#include "text/legacy_command_scope.h"
#include "text/legacy_listing.h"
#include "text/legacy_text_import.h"

namespace legacy {

uint32_t obj_read_objects(obj_request& request, const char* base) {
  try {
    return import_text_replacing(request, base);
  } catch (...) {
    return kImportOutOfMemory;
  }
}

uint32_t obj_add_objects(obj_request& request, const char* base) {
  try {
    return import_text_adding(request, base);
  } catch (...) {
    return kImportOutOfMemory;
  }
}

uint32_t obj_write_objects(obj_request& request, const char* base) {
  try {
    return write_listing(request, base);
  } catch (...) {
    return kListingOutOfMemory;
  }
}

}  // namespace legacy
