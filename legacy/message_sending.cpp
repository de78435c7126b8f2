// Calling a function named in a slot.
#include "legacy/message_sending.h"

#include <algorithm>
#include <cstring>

#include "legacy/export_timer.h"
#include "legacy/request_block.h"
#include "legacy/value_getters.h"
#include "tulvex32/services.h"
#include "zqlista/zqlista.h"

// Finds the function a slot names and calls it with a record of file, object and slot.
// prepare_message fills the MessageCall under the request mutex; call_message_function must run
// after it returned 1, with the lock released.
static_assert(sizeof(l_obj_message) == 768, "the message record is 768 bytes");

namespace legacy {

namespace {

// Copies at most N - 1 characters and ends the text; null becomes an empty text.
template <size_t N>
void copy_cut(char (&field)[N], const char* text) {
  size_t length = text != nullptr ? std::min(std::strlen(text), N - 1) : 0;
  if (length > 0) std::memcpy(field, text, length);
  field[length] = '\0';
}

}  // namespace

int prepare_message(const char* file, const char* object, const char* slot, MessageCall& call) {
  copy_cut(call.record.file, file);
  copy_cut(call.record.object, object);
  copy_cut(call.record.slot, slot);

  char full[kTextSize];
  char kind[2];
  double number = 0;
  {
    ExportTimer main_getter("l_obj_get_slot_value_main");
    if (!get_slot_value_across_files(file, object, slot, ValueOuts{full, kind, &number}, "inherit", kTextValue))
      return 0;
  }
  char value[kMessageValueSize];
  copy_cut(value, full);
  const bool cut = std::strlen(full) >= sizeof value;
  // When the value was cut before the end of its second line, the function
  // name (or the module name) may be cut too.
  if (cut && std::count(value, value + std::strlen(value), '\n') < 2) return -1;
  if (list_pop_first(value, call.module, sizeof call.module) >= sizeof call.module) return -1;
  if (list_pop_first(value, call.function, sizeof call.function) >= sizeof call.function) return -1;
  if (call.module[0] == '\0' || call.function[0] == '\0') return -1;
  return 1;
}

int call_message_function(MessageCall& call) {
  void* handle = nullptr;
  void* found = ZqDllGetFunction(call.module, call.function, &handle);
  if (found == nullptr) return -1;
  auto function = reinterpret_cast<l_obj_message_function>(found);
  int result = function(&call.record);
  // Unloaded only after the call, since the function's code lives in the module.
  if (handle != nullptr) ZqDllFree(handle);
  return result;
}

}  // namespace legacy
