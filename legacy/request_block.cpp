// The process-wide request block, its context and the mutex.
#include "legacy/request_block.h"

#include <cstring>

namespace legacy {

RequestContext& request_context() {
  static RequestContext context;
  return context;
}

std::recursive_mutex& request_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

bool copy_field(char* field, size_t capacity, const char* text) {
  size_t length = std::strlen(text);
  if (length >= capacity) {
    field[0] = '\0';
    return false;
  }
  std::memcpy(field, text, length + 1);
  return true;
}

}  // namespace legacy
