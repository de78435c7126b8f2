// Exports of file maintenance: delete, backup, copy and fix files.
#include "legacy/export_support.h"
#include "legacy/file_maintenance.h"
#include "objstore/legacy_store.h"

using namespace legacy;

extern "C" {

// Passes file maintenance calls on to the functions that do the work, each inside a named
// ExportScope. Delete, backup and copy return nothing, so their callers get no result from the
// call itself.
OBJSTORE_API void l_obj_delete_old(const char* file) {
  ExportScope scope("l_obj_delete");
  remove_member_files(file);
}

OBJSTORE_API void l_obj_backup_old(const char* file) {
  ExportScope scope("l_obj_backup");
  back_up_member_files(file);
}

OBJSTORE_API void l_obj_copy_file_old(const char* from, const char* to) {
  ExportScope scope("l_obj_copy_file");
  copy_member_files(from, to);
}

OBJSTORE_API int l_obj_fix_files_old(const char* file) {
  ExportScope scope("l_obj_fix_files");
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  // Only fixing needs the request block, and its status is reduced to 1 or 0.
  return fix_file_set(*r, file) == kOk ? 1 : 0;
}

}  // extern "C"
