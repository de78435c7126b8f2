// Exports of the legacy store: start-up, shut-down, file sets and errors.
#include <cstdio>
#include <cstring>

#include "legacy/export_support.h"
#include "legacy/file_set.h"
#include "objstore/legacy_store.h"

using namespace legacy;

namespace {

// Turns the exported C calls into work on the shared request block. Opening and closing only
// resolve the path, look at the member files and change the path's read-only state; the three text
// exports go through text_command, which dispatches a command on the work descriptor. Results stay
// in the block's status and engine_status, where the error exports read them afterwards. Apart
// from start-up, shut-down and the plain text formatter, each export holds an ExportScope while it
// runs.
bool all_member_files(const char* path, int* missing) {
  for (int n = 1; n <= 5; ++n) {
    if (!ffile_exists(member_path(path, n).c_str())) {
      if (missing) *missing = n;
      return false;
    }
  }
  return true;
}

// Succeeds only when the path resolves and members 1 to 5 all exist. The read-only state is set or
// cleared on each call, so opening the same file again in the other mode switches it.
int open_file(const char* file, bool read_only) {
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  char path[kPathSize];
  if (!obj_resolve_path(file, path) || !all_member_files(path, nullptr)) return 0;
  if (read_only)
    OFSAddReadOnly(path);
  else
    OFSRemoveReadOnly(path);
  r->status = kOk;
  return 1;
}

// Still reports success when the path does not resolve; then there is just no read-only state to
// clear.
int close_file(const char* file) {
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  char path[kPathSize];
  if (obj_resolve_path(file, path)) OFSRemoveReadOnly(path);
  r->status = kOk;
  return 1;
}

// Commands 15 to 17 run on the work descriptor, outside the manager.
int text_command(const char* file, const char* text_file, uint32_t command, bool text_must_exist,
                 bool members_must_exist) {
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  char path[kPathSize];
  if (!obj_resolve_path(file, path)) return refuse(*r, kNoFileSet);
  // Comes before the existence tests, so even a call refused by them has closed the files.
  OFSCloseAllFiles(0);
  if (text_must_exist && (text_file == nullptr || !ffile_exists(text_file))) return 0;
  // The missing member's number is added to the base status: without member 3 the status is 20 + 3
  // = 23, kObjectIndexFile.
  int missing = 0;
  if (members_must_exist && !all_member_files(path, &missing))
    return refuse(*r, kMemberFileBase + static_cast<uint32_t>(missing));
  obj_file_set& work = work_file_set();
  if (!copy_field(work.path, sizeof work.path, path) ||
      !copy_field(work.text_path, sizeof work.text_path, text_file ? text_file : ""))
    return refuse(*r, kNoFileSet);
  // The block points at the work descriptor from here on, so both of its paths must be filled
  // before the dispatch. The outcome is read back from the status.
  r->file_set = &work;
  r->command = command;
  obj_dispatch(*r);
  return r->status == kOk ? 1 : 0;
}

}  // namespace

extern "C" {

OBJSTORE_API int l_obj_initialize_old(void) {
  obj_initialize(18);
  return 1;
}

OBJSTORE_API int l_obj_initialize_network_old(void) {
  obj_initialize(19);
  return 1;
}

OBJSTORE_API int l_obj_terminate_old(void) {
  TimerEnd();
  obj_terminate();
  return 1;
}

OBJSTORE_API int l_obj_create_old(const char* file) {
  ExportScope scope("l_obj_create");
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  char path[kPathSize];
  // A path that does not resolve and a manager that gives no set end in the same status, 34.
  obj_file_set* set = obj_resolve_path(file, path) ? OFSGetFile(path, 20) : nullptr;
  if (set == nullptr) return refuse(*r, kCreateNoFileSet);
  set->touched = 1;
  return 1;
}

OBJSTORE_API int l_obj_open_old(const char* file) {
  ExportScope scope(nullptr);
  return open_file(file, false);
}

OBJSTORE_API int l_obj_open_for_read_old(const char* file) {
  ExportScope scope(nullptr);
  return open_file(file, true);
}

OBJSTORE_API int l_obj_close_old(const char* file) {
  ExportScope scope(nullptr);
  return close_file(file);
}

OBJSTORE_API int l_obj_close_no_update_old(const char* file) {
  ExportScope scope(nullptr);
  return close_file(file);
}

OBJSTORE_API int l_obj_is_open_old(const char* file) {
  ExportScope scope(nullptr);
  char path[kPathSize];
  // A path that cannot be resolved counts as not open.
  return obj_resolve_path(file, path) ? OFSIsFileOpen(path) : 0;
}

OBJSTORE_API int l_obj_read_objects_old(const char* file, const char* text_file) {
  ExportScope scope("l_obj_read_objects");
  // The text file must exist, but the member files need not; command 16 demands both.
  return text_command(file, text_file, 15, true, false);
}

OBJSTORE_API int l_obj_add_objects_old(const char* file, const char* text_file) {
  ExportScope scope("l_obj_add_objects");
  return text_command(file, text_file, 16, true, true);
}

OBJSTORE_API int l_obj_write_objects_old(const char* file, const char* text_file, const char* objects) {
  ExportScope scope("l_obj_write_objects");
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  // The object list travels in the block's slot_name field, so it must be stored before
  // text_command dispatches. Null is passed on as an empty list, and a list too long for the field
  // is refused.
  if (!put_argument(r->slot_name, sizeof r->slot_name, objects ? objects : "")) return refuse(*r, kObjectNotFound);
  return text_command(file, text_file, 17, false, true);
}

OBJSTORE_API int l_obj_get_error_number_old(void) {
  ExportScope scope(nullptr);
  obj_request* r = request_block();
  return r ? static_cast<int>(r->status) : 0;
}

OBJSTORE_API int l_obj_get_error_number2_old(void) {
  ExportScope scope(nullptr);
  obj_request* r = request_block();
  return r ? r->engine_status : 0;
}

OBJSTORE_API char* obj_err_get_error_text(int code, char* out) {
  // A null buffer is handed straight back. The buffer's size is not known here: the caller must
  // provide 25 bytes, enough for the longest int with its sign and the NUL. Code 23 gives "VEM -
  // error 23.", 16 bytes.
  if (out == nullptr) return out;
  char text[64];
  std::snprintf(text, sizeof text, "VEM - error %d.", code);
  std::memcpy(out, text, std::strlen(text) + 1);
  return out;
}

OBJSTORE_API char* l_obj_get_error_text_old(char* out) {
  ExportScope scope(nullptr);
  obj_request* r = request_block();
  // Without a request block the text is that of code 0.
  return obj_err_get_error_text(r ? static_cast<int>(r->status) : 0, out);
}

}  // extern "C"
