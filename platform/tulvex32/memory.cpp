// Work buffers handed out by address: the handle is the buffer itself.
#include <cstdlib>

#include "tulvex32/services.h"

extern "C" {

void* zq_falloc(size_t size, void** handle) {
  void* buffer = std::calloc(size == 0 ? 1 : size, 1);
  if (handle != nullptr) *handle = buffer;
  return buffer;
}

void zq_ffree(void* handle) { std::free(handle); }

void zq_free(void* handle) { std::free(handle); }

}  // extern "C"
