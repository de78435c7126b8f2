// A module whose functions the legacy store's send message calls in the
// tests: `record_message` writes the three names of the record, one per
// line, into "message.txt" in the working directory and returns 42.
#include <cstdio>

#include "objstore/legacy_store.h"

extern "C" __attribute__((visibility("default"))) int record_message(l_obj_message* message) {
  std::FILE* out = std::fopen("message.txt", "wb");
  if (out == nullptr) return -2;
  std::fprintf(out, "%s\n%s\n%s\n", message->file, message->object, message->slot);
  std::fclose(out);
  return 42;
}
