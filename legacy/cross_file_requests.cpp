// Reading requests that try the caller's file and then its bound files.
#include "legacy/cross_file_requests.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "legacy/bound_files.h"
#include "legacy/dispatcher.h"
#include "legacy/export_support.h"

namespace legacy {

// Runs a reading request on the caller's file and, when that fails, on its bound files until one
// succeeds. Each function takes the names out of the request block first, then uses a small
// attempt function that writes command and names back before every submit, because opening a file
// can dispatch through the same block. Results come back in the block or in a buffer it points to.
// Slot walks also remember which file answered, so that later steps stay with that file.
bool object_exists_across_files(const char* file, const char* object) {
  obj_request* r = request_block();
  if (r == nullptr) return false;
  set_found_in_file(file);
  RequestNames names;
  if (uint32_t status = names.take(*r, object, nullptr); status != kOk) return refuse(*r, status);
  auto attempt = [&](const char* on) {
    r->command = 3;
    names.put(*r);
    return obj_submit(on) == 1;
  };
  return attempt(file) || try_bound_files(file, attempt);
}

bool list_slots_across_files(const char* file, const char* object, char* out, int size) {
  obj_request* r = request_block();
  if (r == nullptr) return false;
  // Emptied before any early return that follows, so a failed request leaves an empty text and not
  // an old one.
  if (out != nullptr && size > 0) out[0] = '\0';
  set_found_in_file(file);
  RequestNames names;
  if (uint32_t status = names.take(*r, object, nullptr); status != kOk) return refuse(*r, status);
  // A size of zero or less becomes 1, because the dispatcher refuses command 9 when the capacity
  // is 0.
  const size_t capacity = size > 0 ? static_cast<size_t>(size) : 1;
  // Zero-filled, so the strlen below finds an end even if the request wrote nothing.
  char* result = static_cast<char*>(std::calloc(capacity, 1));
  if (result == nullptr) return refuse(*r, kSlotNotFound);
  RequestContext& context = request_context();
  auto attempt = [&](const char* on) {
    r->command = 9;
    names.put(*r);
    r->result_text = result;
    context.result_capacity = capacity;
    return obj_submit(on) == 1;
  };
  const bool ok = attempt(file) || try_bound_files(file, attempt);
  if (ok && out != nullptr && size > 0) {
    // Leaves room for the terminator: with a size of 10, at most 9 characters are copied.
    size_t length = std::min(std::strlen(result), capacity - 1);
    std::memcpy(out, result, length);
    out[length] = '\0';
  }
  // The block must let go of the buffer before it is freed; a later command 9 without its own
  // buffer is then refused instead of writing into released memory.
  r->result_text = nullptr;
  context.result_capacity = 0;
  std::free(result);
  return ok;
}

namespace {

// The walk begun last by a first step: its file and object as the caller
// named them, and the file that answered.
struct SlotWalkOrigin {
  bool active = false;
  char file[kPathSize] = "";
  char object[kObjectNameSize] = "";
  char answered_by[kPathSize] = "";
};

SlotWalkOrigin& walk_origin() {
  static SlotWalkOrigin origin;
  return origin;
}

bool continues_walk(const char* file, const RequestNames& names) {
  const SlotWalkOrigin& origin = walk_origin();
  // Compares the names as written, so another spelling of the same path does not continue the
  // walk.
  return origin.active && file != nullptr && std::strcmp(origin.file, file) == 0 &&
         std::strcmp(origin.object, names.object()) == 0;
}

}  // namespace

bool slot_value_step_across_files(const char* file, const char* object, SlotStep step) {
  obj_request* r = request_block();
  if (r == nullptr) return false;
  set_found_in_file(file);
  RequestNames names;
  if (uint32_t status = names.take(*r, object, nullptr); status != kOk) return refuse(*r, status);
  auto answers = [&](const char* on) {
    r->command = static_cast<uint32_t>(step);
    names.put(*r);
    // Cleared on each try, so that a value left by an earlier file or request cannot pass for this
    // one's.
    r->number = 0;
    r->value_text[0] = '\0';
    return obj_submit(on) == 1;
  };
  SlotWalkOrigin& origin = walk_origin();
  if (step == SlotStep::kNext && continues_walk(file, names)) {
    // The walk goes on in the file that answered its first step, whose
    // cursor it follows; that file's end of the object is the end.
    set_found_in_file(origin.answered_by);
    if (!answers(origin.answered_by)) return false;
  } else {
    const bool answered = answers(file) || try_bound_files(file, answers);
    if (step == SlotStep::kFirst) {
      // The walk becomes active only if a file answered and all three names fit. If a copy fails,
      // active is false and the partly written names are ignored. A failed first step also ends
      // the walk before it.
      origin.active = answered && copy_field(origin.file, sizeof origin.file, file) &&
                      copy_field(origin.object, sizeof origin.object, names.object()) &&
                      copy_field(origin.answered_by, sizeof origin.answered_by, cross_file_texts().found_in_file);
    }
    if (!answered) return false;
  }
  // An empty text of kind 'c' or 'x' gives false although the request succeeded. The status in the
  // block tells this from the end of the walk: kOk here, another value there.
  return !holds_text(r->value_type) || r->value_text[0] != '\0';
}

}  // namespace legacy
