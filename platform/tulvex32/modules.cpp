// Functions of other modules, through the dynamic loader.
#include <dlfcn.h>

#include "tulvex32/services.h"

extern "C" {

// On success `*handle` owns one dlopen reference, to be given back through ZqDllFree once the
// symbol is no longer used; on failure it is null and no reference is kept.
void* ZqDllGetFunction(const char* module, const char* function, void** handle) {
  if (handle != nullptr) *handle = nullptr;
  if (module == nullptr || function == nullptr) return nullptr;
  void* library = ::dlopen(module, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  void* symbol = ::dlsym(library, function);
  if (symbol == nullptr) {
    ::dlclose(library);
    return nullptr;
  }
  if (handle != nullptr) {
    *handle = library;
  }
  return symbol;
}

void ZqDllFree(void* handle) {
  if (handle != nullptr) ::dlclose(handle);
}

}  // extern "C"
