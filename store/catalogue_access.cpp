/*
 * Thin helpers over the container library: error numbers go straight to FTError, lookups return
 * the stored object itself, and mark_changed raises the flag that the commit functions test before
 * they write.
 */
#include "store/catalogue_access.h"

#include <cstring>

#include "store/error_codes.h"

namespace objstore::current {

void set_error(int code) { FTError::SetError(code); }
int error() { return FTError::Error(); }

void copy_out(char* out, std::size_t capacity, const char* text) {
  if (out == nullptr || capacity == 0) return;
  std::size_t length = text != nullptr ? std::strlen(text) : 0;
  // A 200-byte text for a 128-byte buffer is cut to 127 bytes, and the terminator lands in
  // out[127].
  if (length >= capacity) length = capacity - 1;
  if (length > 0) std::memmove(out, text, length);
  out[length] = '\0';
}

FTObject* find_object(FTObjectMap* objects, const char* name, bool* entry_found) {
  if (entry_found != nullptr) *entry_found = false;
  if (objects == nullptr || name == nullptr) return nullptr;
  auto found = objects->find(name);
  if (found == objects->end()) return nullptr;
  if (entry_found != nullptr) *entry_found = true;
  return found->second;
}

void mark_changed(FTSlotMap* slots) {
  if (FTZipFile* zip = ftGetParentZipFile(slots, "FTSlotMap")) zip->SetDirtyflag(1);
}

void mark_changed(FTObjectMap* objects) {
  if (FTZipFile* zip = ftGetParentZipFile(objects, "FTObjectMap")) zip->SetDirtyflag(1);
}

}  // namespace objstore::current
