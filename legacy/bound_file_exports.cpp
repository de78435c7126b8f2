// Exports of the legacy store: bound files and the requests that try them,
// the slot value getters, the quick pair, copy object and send message.
#include "legacy/bound_files.h"
#include "legacy/cross_file_requests.h"
#include "legacy/export_support.h"
#include "legacy/message_sending.h"
#include "legacy/object_copy.h"
#include "legacy/value_getters.h"
#include "objstore/legacy_store.h"

using namespace legacy;

namespace {

// Gives C callers a flat interface to the legacy store. An export opens an ExportScope, passes its
// arguments to a function of the legacy namespace and, where that function answers with a bool,
// returns 1 or 0. The scope has to come first because the functions behind it share one request
// block and process-wide texts, which need the library's lock. Four of the slot getters meet in
// get_value, which supplies whatever outs are missing. Sending a message departs from this path:
// it is prepared under the lock, which is then dropped before the function runs.
int as_int(bool ok) { return ok ? 1 : 0; }

// The getter wrappers: main with private buffers for the outs they do not
// hand back.
int get_value(const char* file, const char* object, const char* slot, char* text, char* kind, double* number,
              const char* inherit, int request_kind) {
  char own_text[kTextSize];
  char own_kind[2];
  double own_number = 0;
  ValueOuts outs{text ? text : own_text, kind ? kind : own_kind, number ? number : &own_number};
  ExportTimer main_getter("l_obj_get_slot_value_main");
  return as_int(get_slot_value_across_files(file, object, slot, outs, inherit, request_kind));
}

}  // namespace

extern "C" {

OBJSTORE_API int l_obj_bind_file_old(const char* file, const char* bound_list) {
  // Answers before a scope is opened. bind_file refuses the same lists, so the result is 0 either
  // way.
  if (bound_list == nullptr || bound_list[0] == '\0') return 0;
  ExportScope scope("l_obj_bind_file");
  return as_int(bind_file(file, bound_list));
}

OBJSTORE_API int l_obj_unbind_file_old(const char* file) {
  ExportScope scope("l_obj_unbind_file");
  return as_int(unbind_file(file));
}

OBJSTORE_API const char* l_obj_is_bound_file_old(const char* file) {
  ExportScope scope("l_obj_is_bound_file");
  // This is the table's own text, not a copy: the caller must not free it, and must copy it if it
  // is needed after a later bind or unbind. Null means that no list was found.
  return bound_list_of(file);
}

OBJSTORE_API int l_obj_exists_old(const char* file, const char* object) {
  ExportScope scope("l_obj_exists");
  return as_int(object_exists_across_files(file, object));
}

OBJSTORE_API int l_obj_get_slots_old(const char* file, const char* object, char* out, int size) {
  ExportScope scope("l_obj_get_slots");
  // A null out or a size of zero or less still runs the request; only the copy is left out, and
  // the return value tells whether a file answered.
  return as_int(list_slots_across_files(file, object, out, size));
}

OBJSTORE_API int l_obj_get_slot_value_main_old(const char* file, const char* object, const char* slot, char* text,
                                               char* kind, double* number, const char* inherit, int request_kind) {
  ExportScope scope("l_obj_get_slot_value_main");
  return as_int(get_slot_value_across_files(file, object, slot, ValueOuts{text, kind, number}, inherit, request_kind));
}

OBJSTORE_API int l_obj_get_slot_value_internal_old(const char* file, const char* object, const char* slot, char* text,
                                                   char* kind, double* number, int request_kind) {
  ExportScope scope(nullptr);
  // Takes no inherit argument, and hands on the caller's outs unreplaced.
  return as_int(get_slot_value_in_file(file, object, slot, ValueOuts{text, kind, number}, request_kind));
}

OBJSTORE_API int l_obj_get_slot_value_old(const char* file, const char* object, const char* slot, char* text,
                                          double* number, const char* inherit) {
  ExportScope scope(nullptr);
  return get_value(file, object, slot, text, nullptr, number, inherit, kTextAndNumber);
}

OBJSTORE_API int l_obj_get_slot_value_n_old(const char* file, const char* object, const char* slot, double* number,
                                            const char* inherit) {
  ExportScope scope(nullptr);
  return get_value(file, object, slot, nullptr, nullptr, number, inherit, kNumberValue);
}

OBJSTORE_API int l_obj_get_slot_value_c_old(const char* file, const char* object, const char* slot, char* text,
                                            const char* inherit) {
  ExportScope scope(nullptr);
  return get_value(file, object, slot, text, nullptr, nullptr, inherit, kTextValue);
}

OBJSTORE_API int l_obj_get_slot_value_g_old(const char* file, const char* object, const char* slot, char* text,
                                            char* kind, double* number, const char* inherit) {
  ExportScope scope(nullptr);
  return get_value(file, object, slot, text, kind, number, inherit, kTextNumberAndKind);
}

OBJSTORE_API int l_obj_get_slot_value_quick_old(const char* file, const char* object, const char* slot) {
  ExportScope scope("l_obj_get_slot_value_quick");
  return as_int(quick_get_slot_value(file, object, slot));
}

OBJSTORE_API int l_obj_add_slot_value_quick_old(const char* file, const char* object, const char* slot) {
  ExportScope scope("l_obj_add_slot_value_quick");
  return as_int(quick_add_slot_value(file, object, slot));
}

OBJSTORE_API int l_obj_get_first_slot_value_old(const char* file, const char* object) {
  ExportScope scope(nullptr);
  // There are no out arguments: the slot found is left in the request block, and a success also
  // records the walk that the next step follows.
  return as_int(slot_value_step_across_files(file, object, SlotStep::kFirst));
}

OBJSTORE_API int l_obj_get_next_slot_value_old(const char* file, const char* object) {
  ExportScope scope(nullptr);
  // Must name the file and object exactly as the first step did; otherwise this starts a search of
  // its own.
  return as_int(slot_value_step_across_files(file, object, SlotStep::kNext));
}

OBJSTORE_API int l_obj_copy_object_old(const char* from_file, const char* from_object, const char* to_file,
                                       const char* to_object) {
  ExportScope scope("l_obj_copy_object");
  return as_int(copy_object(from_file, from_object, to_file, to_object));
}

OBJSTORE_API int l_obj_send_message_old(const char* file, const char* object, const char* slot) {
  ExportScope scope("l_obj_send_message");
  MessageCall call;
  int prepared = prepare_message(file, object, slot, call);
  // Only 1 means that the call is ready. Any other value goes to the caller unchanged, so this
  // export does not go through as_int.
  if (prepared != 1) return prepared;
  // The function is another module's code: it runs without the library's lock.
  scope.release_lock();
  // The call was filled in while the lock was held. From here on another thread may reuse the
  // request block, so nothing after the release reads it.
  return call_message_function(call);
}

}  // extern "C"
