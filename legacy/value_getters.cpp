// The slot value getters and the quick get and add pair.
#include "legacy/value_getters.h"

#include <strings.h>

#include <cstring>

#include "legacy/bound_files.h"
#include "legacy/cross_file_requests.h"
#include "legacy/dispatcher.h"
#include "legacy/export_support.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

// No size is passed in, so the caller's buffer must hold the whole text and its terminator.
void copy_text_out(char* out, const char* text) {
  if (out != nullptr) std::memcpy(out, text, std::strlen(text) + 1);
}

// Calls `visit(name)` for each element of a list text that can name an
// object (at most 127 characters); stops when `visit` returns true.
template <class Visit>
bool any_object_name(const char* list, Visit&& visit) {
  // The loop below handles one element before it looks for an end, so an empty list has to be
  // turned away here.
  if (list[0] == '\0') return false;
  for (const char* at = list;;) {
    const char* rest = nullptr;
    size_t length = list_get_first_element_length(at, &rest, '\n');
    // Elements inside the list are not terminated, so each is copied out before the visit. A
    // longer one is passed over and the walk goes on with the next.
    if (length < kObjectNameSize) {
      char name[kObjectNameSize];
      std::memcpy(name, at, length);
      name[length] = '\0';
      if (visit(static_cast<const char*>(name))) return true;
    }
    if (rest == nullptr) return false;
    at = rest;
  }
}

// Collects in found_in_file the ancestors of every candidate object and adds
// those not yet among the candidates.
void collect_ancestors(obj_request& r, const RequestNames& names) {
  // New ancestors gather in a text of their own because candidate_objects is being walked
  // meanwhile; they join it only after the walk. With candidates A and B, A giving P and B giving
  // P and Q, the candidates become A, B, P, Q.
  CrossFileTexts& texts = cross_file_texts();
  texts.new_ancestors[0] = '\0';
  any_object_name(texts.candidate_objects, [&](const char* candidate) {
    // Emptied for each candidate, so that a failed request adds nothing instead of the ancestors
    // of the candidate before it.
    texts.name_ancestors[0] = '\0';
    r.command = 27;
    names.put_with_object(r, candidate);
    if (obj_submit(texts.found_in_file) == 1)
      copy_field(texts.name_ancestors, sizeof texts.name_ancestors, r.value_text);
    list_append_without_duplicates(texts.new_ancestors, texts.name_ancestors, sizeof texts.new_ancestors);
    return false;
  });
  list_append_without_duplicates(texts.candidate_objects, texts.new_ancestors, sizeof texts.candidate_objects);
  r.command = 8;
}

}  // namespace

bool get_slot_value_in_file(const char* file, const char* object, const char* slot, const ValueOuts& outs,
                            int request_kind) {
  obj_request* r = request_block();
  if (r == nullptr) return false;
  if (outs.text != nullptr) outs.text[0] = '\0';
  if (outs.number != nullptr) *outs.number = 0;
  RequestNames names;
  if (uint32_t status = names.take(*r, object, slot); status != kOk) return refuse(*r, status);
  r->command = 8;
  names.put(*r);
  // Clears what an earlier request left in the block, so an old value cannot pass for this slot's.
  r->value_type = 0;
  r->number = 0;
  r->value_text[0] = '\0';
  if (obj_submit(file) != 1) return false;

  const bool text = holds_text(r->value_type);
  switch (request_kind) {
    case kNumberValue:
      // The number is handed out even when the slot holds text and the result is false, so callers
      // must go by the result.
      if (outs.number != nullptr) *outs.number = r->number;
      return !text;
    case kTextValue:
      if (!text) {
        // The width is a minimum and the fraction is rounded away: 12345.6 gives "12346". The kind
        // changes only after the formatting has succeeded.
        if (ft_format_number(r->value_text, sizeof r->value_text, "%4.0f", r->number) < 0) return false;
        r->value_type = 'c';
        copy_text_out(outs.text, r->value_text);
        return true;
      }
      copy_text_out(outs.text, r->value_text);
      return r->value_text[0] != '\0';
    case kTextAndNumber:
      if (outs.number != nullptr) *outs.number = r->number;
      copy_text_out(outs.text, r->value_text);
      return !text || r->value_text[0] != '\0';
    case kTextNumberAndKind:
      if (outs.kind != nullptr) {
        outs.kind[0] = r->value_type;
        outs.kind[1] = '\0';
      }
      if (outs.number != nullptr) *outs.number = r->number;
      copy_text_out(outs.text, r->value_text);
      return true;
    // The request has been made by now, so the block holds the slot's value while the outs keep
    // their reset values.
    default: return false;
  }
}

bool get_slot_value_across_files(const char* file, const char* object, const char* slot, const ValueOuts& outs,
                                 const char* inherit_text, int request_kind) {
  obj_request* r = request_block();
  if (r == nullptr) return false;
  set_found_in_file(file);
  r->command = 8;
  const bool inherit = inherit_text != nullptr && strcasecmp(inherit_text, "inherit") == 0;
  // The mode is not set back on return; a later get that leaves inherit_mode alone runs with it.
  r->inherit_mode = inherit ? 1 : 2;
  RequestNames names;
  if (uint32_t status = names.take(*r, object, slot); status != kOk) {
    // The outs are reset here because this exit comes before get_slot_value_in_file, which
    // otherwise does it.
    if (outs.text != nullptr) outs.text[0] = '\0';
    if (outs.number != nullptr) *outs.number = 0;
    return refuse(*r, status);
  }
  if (get_slot_value_in_file(file, names.object(), names.slot(), outs, request_kind)) return true;
  if (!begin_bound_search(file)) return false;

  CrossFileTexts& texts = cross_file_texts();
  copy_field(texts.candidate_objects, sizeof texts.candidate_objects, names.object());
  while (texts.bound_rest[0] != '\0') {
    // Must come before the move, while found_in_file still names the file just searched. If A has
    // parent P in the first file, the candidates grow from A to A and P, and the next file is
    // asked for A first, then for P. After a move first, P would be looked up in the wrong file.
    if (inherit) collect_ancestors(*r, names);
    move_to_next_bound_file();
    if (inherit) {
      if (any_object_name(texts.candidate_objects, [&](const char* candidate) {
            return get_slot_value_in_file(texts.found_in_file, candidate, names.slot(), outs, request_kind);
          }))
        return true;
    } else if (get_slot_value_in_file(texts.found_in_file, names.object(), names.slot(), outs, request_kind)) {
      return true;
    }
  }
  return false;
}

bool quick_get_slot_value(const char* file, const char* object, const char* slot) {
  obj_request* r = request_block();
  if (r == nullptr) return false;
  set_found_in_file(file);
  RequestNames names;
  if (uint32_t status = names.take(*r, object, slot); status != kOk) return refuse(*r, status);
  // Run once for each file tried, so names and value fields are set afresh every time. A slot with
  // an empty text counts as not found, and the search goes on to the bound files.
  auto found = [&](const char* on) {
    r->command = 8;
    names.put(*r);
    r->number = 0;
    r->value_text[0] = '\0';
    return obj_submit(on) == 1 && (!holds_text(r->value_type) || r->value_text[0] != '\0');
  };
  return found(file) || try_bound_files(file, found);
}

bool quick_add_slot_value(const char* file, const char* object, const char* slot) {
  obj_request* r = request_block();
  if (r == nullptr) return false;
  // Only the command and the two names are written: value_text, value_type and number are the
  // input here, so no other request may use the block between the quick get and this call.
  r->command = 6;
  if (!put_argument(r->object_name, sizeof r->object_name, object)) return refuse(*r, kObjectNotFound);
  if (!put_argument(r->slot_name, sizeof r->slot_name, slot)) return refuse(*r, kSlotWriteFailed);
  return obj_submit(file) == 1;
}

}  // namespace legacy
