// Start-up, shut-down, submission and the dispatcher of the legacy store.
#include "legacy/dispatcher.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/isam.h"
#include "legacy/command_operations.h"
#include "legacy/file_set.h"
#include "legacy/legacy_status.h"
#include "legacy/matching.h"
#include "legacy/object_operations.h"
#include "legacy/slot_operations.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

// Carries out the numbered commands of the request block and leaves the outcome in its status.
// obj_submit turns a file name into a file set and calls obj_dispatch, which picks the open mode
// and base path; run_command then handles engine and whole-set commands and passes the rest to
// run_on_open_set. The file manager's open and close callbacks dispatch through the same block, so
// the mutex is recursive and the callbacks restore the command they replace. obj_initialize has to
// run before any request, and obj_terminate undoes it.
uint32_t start_engine(obj_request& r, bool shared) {
  // A repeated start gives back the buffers of the one before, which would otherwise be lost when
  // the handles are overwritten.
  zq_ffree(r.object_record_handle);
  zq_ffree(r.slot_record_handle);
  r.object_record = zq_falloc(kObjectRecordSize, &r.object_record_handle);
  r.slot_record = zq_falloc(kSlotRecordSize, &r.slot_record_handle);
  if (r.object_record == nullptr || r.slot_record == nullptr) return kEngineStartFailed;
  int instance = isam_open_instance();
  if (instance < 0) {
    // A negative instance number is the engine's error code; it is kept here because the status
    // itself only says that the start failed.
    r.engine_status = instance;
    return kEngineStartFailed;
  }
  r.engine_instance = instance;
  r.file_set->change_state = 1;
  if (shared) {
    int status = isam_set_sharing('y', instance);
    if (status < 0) {
      r.engine_status = status;
      return kEngineStartFailed;
    }
    // Set only after the engine has accepted sharing, so a failed shared start does not turn the
    // flag on.
    request_context().shared = true;
  }
  return kOk;
}

uint32_t release_engine(obj_request& r) {
  // The work area belongs to the instance, so it goes before the instance is closed.
  isam_release_work_area(r.engine_instance);
  isam_close_instance(r.engine_instance);
  zq_ffree(r.object_record_handle);
  zq_ffree(r.slot_record_handle);
  r.object_record = r.slot_record = nullptr;
  // The handles are cleared because start_engine frees whatever they hold; left as they were, a
  // restart would free the same buffers twice.
  r.object_record_handle = r.slot_record_handle = nullptr;
  request_context().shared = false;
  return kOk;
}

bool set_is_open(const obj_file_set& set) { return set.control_file != nullptr; }

// Decides what SharedRequestLock is told and, through sets_touched, whether a set is marked as
// touched. A new command that changes objects or slots has to be listed here. Command 20 is kept
// apart because it never reaches run_on_open_set.
bool changes_set(uint32_t command) {
  switch (command) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 26: return true;
    default: return false;
  }
}

uint32_t run_on_open_set(obj_request& r) {
  RequestContext& context = request_context();
  // Lives until the function returns, so it spans the whole command.
  SharedRequestLock shared(*r.file_set, changes_set(r.command));
  const char* object = r.object_name;
  // Points into the block and is no copy: commands 10 and 11 write their answer over the same
  // field.
  const char* slot = r.slot_name;
  switch (r.command) {
    case 1: return obj_create_object(r, object, slot);
    case 2: return obj_delete_object(r, object);
    case 3: return obj_object_exists(r, object);
    case 4: return obj_create_slot(r, object, slot);
    case 5: return obj_delete_slot(r, object, slot);
    case 6: return obj_add_slot_value(r, object, slot, r.value_text, r.value_type, r.number);
    case 7: return obj_clear_slot_value(r, object, slot);
    case 8:
      return obj_get_slot_value(r, object, slot, r.value_text, sizeof r.value_text, r.value_type, r.inherit_mode,
                                r.number);
    case 9:
      // The result buffer comes from whoever submits the request, and both pointer and capacity
      // must be set. Without them the command fails before anything is written.
      if (r.result_text == nullptr || context.result_capacity == 0) return kSlotNotFound;
      if (r.file_set->ordered_slots == 1)
        return obj_list_slots_ordered(r, object, r.result_text, context.result_capacity);
      return obj_list_slots(r, object, r.result_text, context.result_capacity);
    case 10: return obj_first_slot(r, object, r.slot_name, sizeof r.slot_name);
    case 11: return obj_next_slot(r, object, r.slot_name, sizeof r.slot_name);
    case 12:
      if (r.result_text == nullptr || context.result_capacity == 0) return kObjectNotFound;
      return obj_list_objects(r, r.result_text, context.result_capacity);
    case 13:
    case 14:
      if (r.result_text == nullptr || context.result_capacity == 0) return kObjectNotFound;
      // Command 13 with a null or empty candidate list falls through to matching all objects, just
      // as command 14 does.
      if (r.command == 13 && r.candidates != nullptr && r.candidates[0] != '\0')
        return obj_match_candidates(r, r.candidates, r.descriptions, r.result_text, context.result_capacity);
      return obj_match_all(r, r.descriptions, r.result_text, context.result_capacity);
    case 26: return obj_replace_slot_value(r, object, slot, r.value_text, r.value_type, r.number);
    case 27: return obj_get_ancestors(r, object, r.value_text, sizeof r.value_text);
    case 29: return obj_first_slot_value(r, object);
    case 30: return obj_next_slot_value(r, object);
    case 31: return obj_first_object(r);
    case 32: return obj_next_object(r);
    default: return kBadCommand;
  }
}

uint32_t run_command(obj_request& r, const char* base) {
  switch (r.command) {
    case 15: return obj_read_objects(r, base);
    case 16: return obj_add_objects(r, base);
    case 17: return obj_write_objects(r, base);
    case 28: return obj_fix_files(r, base);
    case 18: return start_engine(r, false);
    case 19: return start_engine(r, true);
    case 20: return obj_create_file_set(r, base);
    case 21:
    case 22: return obj_open_file_set(r, base);
    case 23:
    case 24: return obj_close_file_set(r, base);
    case 25: return release_engine(r);
    default:
      // Commands with a case above work from the base path or on the engine and do not pass this
      // check. Whatever is left needs a set whose control file is open.
      if (r.file_set == nullptr || !set_is_open(*r.file_set)) return kNoFileSet;
      return run_on_open_set(r);
  }
}

// The commands that may change a set, and the creation of one.
bool sets_touched(uint32_t command) { return changes_set(command) || command == 20; }

}  // namespace


obj_file_set& work_file_set() { return request_context().work_file_set; }

void obj_dispatch(obj_request& r) {
  // A request without a set gets the work set, and the choice is stored back because handlers such
  // as start_engine use r.file_set directly.
  obj_file_set* set = r.file_set != nullptr ? r.file_set : &work_file_set();
  r.file_set = set;
  std::unique_lock<std::recursive_mutex> lock(request_mutex(), std::defer_lock);
  // A set with no_lock other than 0 runs without taking the mutex here; its caller must then keep
  // other requests away from the block.
  if (set->no_lock == 0) lock.lock();
  r.engine_status = 0;
  isam_open_for_update = static_cast<int>(set->for_update);
  uint32_t result;
  if (r.command < 1 || r.command > 32) {
    result = kBadCommand;
  } else {
    switch (r.command) {
      // Imports, creation, opening for update and repair need write access, while listing and
      // command 22 only read. Other commands keep the mode the set already has.
      case 15:
      case 16:
      case 20:
      case 21:
      case 28: set->for_update = 1; break;
      case 17:
      case 22: set->for_update = 0; break;
      default: break;
    }
    // Written again because the switch may just have changed for_update; the value set above
    // covers only the mode before it.
    isam_open_for_update = static_cast<int>(set->for_update);
    // A non-empty alternate path takes precedence over the set's own path.
    const char* base = set->alternate_path[0] != '\0' ? set->alternate_path : set->path;
    result = run_command(r, base);
    // Marked whatever the result, so a change that failed counts too.
    if (sets_touched(r.command)) set->touched = 1;
  }
  r.status = result;
}

bool obj_resolve_path(const char* name, char (&out)[kPathSize]) {
  out[0] = '\0';
  if (name == nullptr || name[0] == '\0') return false;
  size_t length = std::strlen(name);
  if (length >= kPathSize) return false;
  // Only a name without slash and dot is placed in the working directory: in /data, "stock"
  // becomes "/data/stock", while "stock.x" stays as it is.
  bool bare = std::strchr(name, '/') == nullptr && std::strchr(name, '.') == nullptr;
  char directory[kPathSize];
  if (bare && getcwd(directory, sizeof directory) != nullptr) {
    size_t dir_length = std::strlen(directory);
    // Counts the slash, and the strict comparison keeps a byte for the terminator. If the joined
    // path is too long or the directory is unknown, the bare name is used and the result is still
    // true.
    if (dir_length + 1 + length < kPathSize) {
      std::memcpy(out, directory, dir_length);
      out[dir_length] = '/';
      std::memcpy(out + dir_length + 1, name, length + 1);
      return true;
    }
  }
  std::memcpy(out, name, length + 1);
  return true;
}

int obj_submit(const char* file) {
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  // Held from the lookup through the dispatch, so no other request can change the block in
  // between; obj_dispatch locks the same mutex again.
  std::lock_guard<std::recursive_mutex> lock(request_mutex());
  char path[kPathSize];
  obj_file_set* set = obj_resolve_path(file, path) ? OFSGetFile(path, 0) : nullptr;
  if (set == nullptr) {
    r->status = kNoFileSet;
    return 0;
  }
  // Assigned only after OFSGetFile, because an open callback during that call points file_set at
  // the descriptor it is opening.
  r->file_set = set;
  obj_dispatch(*r);
  return r->status == kOk ? 1 : 0;
}

int obj_open_callback(const char* path, obj_file_set* descriptor, int create) {
  obj_request* r = request_block();
  if (r == nullptr || descriptor == nullptr || path == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> lock(request_mutex());
  if (create == 0) {
    // An existing set must have all five member files. The status names the first one missing: if
    // only the third is absent, it is kMemberFileBase + 3. Creation skips this test.
    for (int n = 1; n <= 5; ++n) {
      if (!ffile_exists(member_path(path, n).c_str())) {
        r->status = kMemberFileBase + static_cast<uint32_t>(n);
        return 0;
      }
    }
  }
  if (!copy_field(descriptor->path, sizeof descriptor->path, path)) {
    r->status = kNoFileSet;
    return 0;
  }
  r->file_set = descriptor;
  // A request may already be waiting in the block while its file is being opened, so its command
  // is put back after the dispatch. file_set is not restored.
  uint32_t saved = r->command;
  // With for_update equal to 1, create selects 20 or 21; with any other value the command is 22.
  r->command = descriptor->for_update == 1 ? (create != 0 ? 20u : 21u) : 22u;
  obj_dispatch(*r);
  r->command = saved;
  return r->status == kOk ? 1 : 0;
}

void obj_close_callback(obj_file_set* descriptor) {
  obj_request* r = request_block();
  if (r == nullptr || descriptor == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(request_mutex());
  r->file_set = descriptor;
  uint32_t saved = r->command;
  r->command = 24;
  obj_dispatch(*r);
  r->command = saved;
  // The manager frees the descriptor next.
  r->file_set = &work_file_set();
}

void obj_initialize(uint32_t code) {
  std::lock_guard<std::recursive_mutex> lock(request_mutex());
  RequestContext& context = request_context();
  // A second call does nothing, whatever its code, until obj_terminate has cleared the block.
  if (context.block != nullptr) return;
  ftInitialize(0);
  OFSInitialize(obj_close_callback, obj_open_callback, &request_mutex());
  auto* r = static_cast<obj_request*>(std::calloc(1, sizeof(obj_request)));
  // Leaves the block and both table handles null, so binding is refused as it is before start-up.
  if (r == nullptr) return;
  context.block = r;
  // Cleared before the dispatch, since start_engine writes into this set.
  context.work_file_set = obj_file_set{};
  r->file_set = &context.work_file_set;
  // The code is itself a command: 18 starts the engine unshared, 19 shared. The outcome stays in
  // the block's status, and the bound-file tables are created either way.
  r->command = code;
  obj_dispatch(*r);
  context.bound_names = list2_create();
  context.bound_values = list2_create();
}

void obj_terminate() {
  std::lock_guard<std::recursive_mutex> lock(request_mutex());
  RequestContext& context = request_context();
  // Comes first because the close callback needs the block and a running engine; once the block is
  // gone it returns without dispatching command 24.
  OFSCloseAllFiles(0);
  if (obj_request* r = context.block) {
    r->file_set = &context.work_file_set;
    release_engine(*r);
    std::free(r);
    // Allows obj_initialize to run again, which it refuses while a block is set.
    context.block = nullptr;
  }
  list2_delete(context.bound_names);
  list2_delete(context.bound_values);
  context.bound_names = context.bound_values = nullptr;
  context.result_capacity = context.candidates_capacity = 0;
  ftUninitialize();
}

}  // namespace legacy
