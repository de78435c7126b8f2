#pragma once
// Calling a function named in a slot. The slot's value (read as text with
// inheritance, across the bound files) names a module on its first line and
// a function of it on its second; the function is called with a message
// record that names the file, object and slot:
//
//   offset  width  meaning
//   ------  -----  ------------------------------------------------
//   0       512    object-file name, as the caller gave it
//   512     128    object name
//   640     128    slot name
//
// (l_obj_message in objstore/legacy_store.h). Each text is NUL-terminated
// inside its field and cut to fit it.
//
// The value is read into 1024 characters (a longer value is cut there);
// module and function names are at most 511 characters each. A name longer
// than that, or one the cut of the value runs through, names nothing.
#include <cstddef>

#include "objstore/legacy_store.h"

namespace legacy {

inline constexpr size_t kMessageValueSize = 1024;
inline constexpr size_t kModuleNameSize = 512;

struct MessageCall {
  l_obj_message record{};
  char module[kModuleNameSize] = "";
  char function[kModuleNameSize] = "";
};

// Reads the slot and fills `call` (the caller holds request_mutex()): 1 when
// it names a module and a function, 0 when the slot has no value, -1 when the
// value names no module or no function.
int prepare_message(const char* file, const char* object, const char* slot, MessageCall& call);

// Loads the module, calls the function with the record and unloads the
// module: the function's result, or -1 when it cannot be found. Runs code of
// another module: the caller holds no lock of the library.
int call_message_function(MessageCall& call);

}  // namespace legacy
