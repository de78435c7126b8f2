// Exports of the legacy store: objects.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "legacy/export_support.h"
#include "objstore/legacy_store.h"

using namespace legacy;

namespace {

// Puts the object name into the block; false (with the status a too long
// name gives) when it names no object.
bool put_object(obj_request& r, const char* object, uint32_t too_long_status) {
  if (put_argument(r.object_name, sizeof r.object_name, object)) return true;
  refuse(r, too_long_status);
  return false;
}

// A zero-filled buffer of `size` bytes (at least 1) on the heap, released at
// the end of the scope.
struct WorkBuffer {
  // Zero is raised to 1 because calloc may answer null for an empty request, and the users of this
  // type take a null `data` as out of memory.
  explicit WorkBuffer(size_t size) : data(static_cast<char*>(std::calloc(std::max<size_t>(size, 1), 1))) {}
  ~WorkBuffer() { std::free(data); }
  // A copy would hold the same pointer, and both destructors would free it.
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  char* data;
};

// Cuts the text to what fits and terminates it: with out_size 4, "abcdef" arrives as "abc". A null
// buffer or a size below 1 leaves the caller's memory alone.
void copy_out(char* out, int out_size, const char* text) {
  if (out == nullptr || out_size < 1) return;
  size_t length = std::min(std::strlen(text), static_cast<size_t>(out_size) - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// Submits a list or match request whose result goes into a buffer of
// `size` bytes and copies it into `out`.
int list_request(obj_request& r, const char* file, char* out, int size) {
  // Emptied before anything can fail, so the caller reads an empty text, not old bytes, when the
  // request is refused or fails.
  if (out != nullptr && size > 0) out[0] = '\0';
  // A size of 0 or less still runs the request, with room for a NUL only; copy_out then writes
  // nothing.
  size_t capacity = size > 0 ? static_cast<size_t>(size) : 1;
  WorkBuffer result(capacity);
  if (result.data == nullptr) return refuse(r, kObjectNotFound);
  r.result_text = result.data;
  request_context().result_capacity = capacity;
  int ok = obj_submit(file);
  if (ok) copy_out(out, size, result.data);
  // The block outlives this call but `result` does not: pointer and capacity are taken back before
  // the buffer is released.
  r.result_text = nullptr;
  request_context().result_capacity = 0;
  return ok;
}

// Shared body of the first and next exports. The request leaves a heap string in result_text; the
// caller gets a copy of its own to free, and the block's string is freed here even when `name` is
// null. On failure *name is not written.
int object_walk(const char* file, char** name, uint32_t command) {
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  r->command = command;
  r->result_text = nullptr;
  int ok = obj_submit(file);
  if (ok) {
    if (name != nullptr) *name = strdup(r->result_text);
    std::free(r->result_text);
  }
  r->result_text = nullptr;
  return ok;
}

}  // namespace

extern "C" {

OBJSTORE_API int l_obj_create_object_old(const char* file, const char* object, const char* type_text) {
  ExportScope scope("l_obj_create_object");
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  r->command = 1;
  if (!put_object(*r, object, kObjectAddFailed)) return 0;
  // The type text travels in slot_name, so it has to fit that field; a text that does not fit is
  // refused with the same status as a too long object name.
  if (!put_argument(r->slot_name, sizeof r->slot_name, type_text)) return refuse(*r, kObjectAddFailed);
  return obj_submit(file);
}

OBJSTORE_API int l_obj_delete_object_old(const char* file, const char* object) {
  ExportScope scope("l_obj_delete_object");
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  r->command = 2;
  if (!put_object(*r, object, kObjectNotFound)) return 0;
  return obj_submit(file);
}

OBJSTORE_API int l_obj_get_objects_old(const char* file, char* out, int size) {
  ExportScope scope("l_obj_get_objects");
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  r->command = 12;
  return list_request(*r, file, out, size);
}

OBJSTORE_API int l_obj_get_first_object_old(const char* file, char** name) {
  ExportScope scope("l_obj_get_objects");
  return object_walk(file, name, 31);
}

OBJSTORE_API int l_obj_get_next_object_old(const char* file, char** name) {
  ExportScope scope(nullptr);
  return object_walk(file, name, 32);
}

OBJSTORE_API int l_obj_get_parents_old(const char* file, const char* object, char* out) {
  ExportScope scope("l_obj_get_parents");
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  r->command = 27;
  if (!put_object(*r, object, kObjectNotFound)) return 0;
  int ok = obj_submit(file);
  // There is no size parameter, so the caller's buffer must hold kTextSize bytes; a longer text is
  // cut to that.
  if (ok) copy_out(out, static_cast<int>(kTextSize), r->value_text);
  return ok;
}

OBJSTORE_API int l_obj_match_description_old(const char* file, const char* candidates, int candidates_size,
                                             const char* const* descriptions, char* out, int out_size) {
  ExportScope scope("l_obj_match_description");
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  r->command = 13;
  // The candidates are copied whole, never cut into another name.
  size_t length = candidates ? std::strlen(candidates) : 0;
  // The larger of the stated size and the real length wins: "ab\ncd" with a stated size of 3 still
  // gets 6 bytes. Bytes behind the text are zero, so null candidates become an empty text.
  WorkBuffer copy(std::max(candidates_size > 0 ? static_cast<size_t>(candidates_size) : 0, length + 1));
  if (copy.data == nullptr) return refuse(*r, kObjectNotFound);
  if (candidates) std::memcpy(copy.data, candidates, length + 1);
  r->candidates = copy.data;
  r->descriptions = descriptions;
  int ok = list_request(*r, file, out, out_size);
  // `copy` is released on return and the descriptions belong to the caller, so neither pointer may
  // stay in the block for a later request.
  r->candidates = nullptr;
  r->descriptions = nullptr;
  return ok;
}

OBJSTORE_API int l_obj_match_description_all_old(const char* file, const char* const* descriptions, char* out,
                                                 int out_size) {
  ExportScope scope("l_obj_match_description_all");
  obj_request* r = request_block();
  if (r == nullptr) return 0;
  r->command = 14;
  // Only lent to the block for the length of this request; the array is not copied here and is
  // taken out again below.
  r->descriptions = descriptions;
  int ok = list_request(*r, file, out, out_size);
  r->descriptions = nullptr;
  return ok;
}

}  // extern "C"
