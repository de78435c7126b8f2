// Exports of the legacy store: slots and values.
#include <strings.h>

#include <cstring>

#include "legacy/export_support.h"
#include "legacy/slot_operations.h"
#include "objstore/legacy_store.h"

using namespace legacy;

namespace {

// Puts the object and slot names into the block; false (with the status
// given for a name too long to hold) when one does not fit.
bool put_names(obj_request& r, const char* object, const char* slot, uint32_t object_status, uint32_t slot_status) {
  // The object name goes in first, so when both names are too long the object's status is the one
  // reported.
  if (!put_argument(r.object_name, sizeof r.object_name, object)) {
    refuse(r, object_status);
    return false;
  }
  if (!put_argument(r.slot_name, sizeof r.slot_name, slot)) {
    refuse(r, slot_status);
    return false;
  }
  return true;
}

// The caller picks the status for a slot name too long to hold: create reports a failed write,
// delete reports the slot as not found. Without a block it returns 0 at once, since there is
// nowhere to leave a status either.
int slot_request(const char* file, const char* object, const char* slot, uint32_t command, uint32_t slot_status) {
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  r->command = command;
  if (!put_names(*r, object, slot, kObjectNotFound, slot_status)) return 0;
  return obj_submit(file);
}

// Add (6) or replace (26) with a value of `kind` (0: leave value_type).
int value_request(const char* file, const char* object, const char* slot, const char* text, const double* number,
                  char kind, uint32_t command) {
  // The command and the names are in the block before the text is checked, so a refused text
  // leaves them there, while number and value_type change only once the text has fitted.
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  r->command = command;
  if (!put_names(*r, object, slot, kObjectNotFound, kSlotWriteFailed)) return 0;
  if (!put_argument(r->value_text, sizeof r->value_text, text)) {
    // A type text belongs to the object record, so one that is too long counts as a failed object
    // write, and a text for another slot as a failed slot write. With a null slot the name
    // standing in the block decides.
    bool type = slot != nullptr ? is_type_slot(slot) : is_type_slot(r->slot_name);
    return refuse(*r, type ? kObjectWriteFailed : kSlotWriteFailed);
  }
  // A null number, like a kind of 0, leaves the block's field as an earlier request set it, and
  // the submitted request works with that older content.
  if (number != nullptr) r->number = *number;
  if (kind != 0) r->value_type = kind;
  return obj_submit(file);
}

// The kind of a text given to the _c exports: 'x' for a list not beginning
// with a line feed, else 'c'.
char text_kind(const char* text) { return text != nullptr && text[0] != '\n' && list_is(text) ? 'x' : 'c'; }

// The slot name travels back through the block's slot_name. slot_out is written only on success
// and comes without a capacity, so the caller must provide room for the longest name the field
// holds, 6143 characters and the terminator.
int walk_slots(const char* file, const char* object, char* slot_out, uint32_t command) {
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  r->command = command;
  if (!put_names(*r, object, nullptr, kObjectNotFound, kSlotNotFound)) return 0;
  int ok = obj_submit(file);
  if (ok && slot_out != nullptr) std::memcpy(slot_out, r->slot_name, std::strlen(r->slot_name) + 1);
  return ok;
}

}  // namespace

extern "C" {

OBJSTORE_API int l_obj_create_slot_old(const char* file, const char* object, const char* slot) {
  ExportScope scope("l_obj_create_slot");
  return slot_request(file, object, slot, 4, kSlotWriteFailed);
}

OBJSTORE_API int l_obj_delete_slot_old(const char* file, const char* object, const char* slot) {
  ExportScope scope("l_obj_delete_slot");
  return slot_request(file, object, slot, 5, kSlotNotFound);
}

// Only the first character of kind counts; a null kind leaves value_type as it stands in the
// block.
OBJSTORE_API int l_obj_add_slot_value_old(const char* file, const char* object, const char* slot, const char* text,
                                          const double* number, const char* kind) {
  ExportScope scope("l_obj_add_slot_value");
  return value_request(file, object, slot, text, number, kind ? kind[0] : 0, 6);
}

OBJSTORE_API int l_obj_add_slot_value_n_old(const char* file, const char* object, const char* slot, double number) {
  ExportScope scope("l_obj_add_slot_value_n");
  return value_request(file, object, slot, nullptr, &number, 'f', 6);
}

OBJSTORE_API int l_obj_add_slot_value_c_old(const char* file, const char* object, const char* slot, const char* text) {
  ExportScope scope("l_obj_add_slot_value_c");
  // A list goes out as a replace (26), so it takes the place of a present value; sent as an add
  // (6) it would be joined to a present text or list. Plain text keeps command 6.
  char kind = text_kind(text);
  return value_request(file, object, slot, text, nullptr, kind, kind == 'x' ? 26 : 6);
}

// The text is taken as a list without the check that text_kind makes, so a single word becomes a
// list of one element.
OBJSTORE_API int l_obj_add_slot_value_x_old(const char* file, const char* object, const char* slot, const char* text) {
  ExportScope scope("l_obj_add_slot_value_x");
  return value_request(file, object, slot, text, nullptr, 'x', 6);
}

OBJSTORE_API int l_obj_replace_slot_value_old(const char* file, const char* object, const char* slot, const char* text,
                                              const double* number, const char* kind) {
  ExportScope scope("l_obj_replace_slot_value");
  return value_request(file, object, slot, text, number, kind ? kind[0] : 0, 26);
}

OBJSTORE_API int l_obj_replace_slot_value_n_old(const char* file, const char* object, const char* slot, double number) {
  ExportScope scope("l_obj_replace_slot_value_n");
  return value_request(file, object, slot, nullptr, &number, 'f', 26);
}

// Both kinds use command 26 here, so text_kind decides only how the value is stored, not whether
// it replaces.
OBJSTORE_API int l_obj_replace_slot_value_c_old(const char* file, const char* object, const char* slot,
                                                const char* text) {
  ExportScope scope("l_obj_replace_slot_value_c");
  return value_request(file, object, slot, text, nullptr, text_kind(text), 26);
}

OBJSTORE_API int l_obj_replace_slot_value_x_old(const char* file, const char* object, const char* slot,
                                                const char* text) {
  ExportScope scope("l_obj_replace_slot_value_x");
  return value_request(file, object, slot, text, nullptr, 'x', 26);
}

OBJSTORE_API int l_obj_delete_slot_value_old(const char* file, const char* object, const char* slot,
                                             const char* value) {
  ExportScope scope("l_obj_delete_slot_value");
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  r->command = 7;
  if (!put_names(*r, object, slot, kObjectNotFound, kSlotNotFound)) return 0;
  // The value plays no part; one too long to hold is left out.
  if (!put_argument(r->value_text, sizeof r->value_text, value)) r->value_text[0] = '\0';
  return obj_submit(file);
}

OBJSTORE_API int l_obj_get_first_slot_old(const char* file, const char* object, char* slot_out) {
  ExportScope scope("l_obj_get_first_slot");
  return walk_slots(file, object, slot_out, 10);
}

OBJSTORE_API int l_obj_get_next_slot_old(const char* file, const char* object, char* slot_out) {
  ExportScope scope("l_obj_get_next_slot");
  return walk_slots(file, object, slot_out, 11);
}

// Passes no output buffer: the name found stays in the block's slot_name.
OBJSTORE_API int l_obj_get_first_slot_quick_old(const char* file, const char* object) {
  ExportScope scope("l_obj_get_first_slot_quick");
  return walk_slots(file, object, nullptr, 10);
}

OBJSTORE_API int l_obj_get_next_slot_quick_old(const char* file, const char* object) {
  ExportScope scope("l_obj_get_next_slot_quick");
  return walk_slots(file, object, nullptr, 11);
}

OBJSTORE_API void l_obj_set_inheritance_value_old(const char* mode) {
  ExportScope scope(nullptr);
  obj_request* r = request_block();
  if (r == nullptr) return;
  // The comparison ignores case, so "INHERIT" gives 1, while a null mode or other text gives 2.
  // Nothing is submitted; the mode stays in the block for later value lookups.
  r->inherit_mode = mode != nullptr && strcasecmp(mode, "inherit") == 0 ? 1 : 2;
}

}  // extern "C"
