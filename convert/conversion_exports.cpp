// The exported conversion functions: thin forms of the conversion in
// convert/conversion.h. No exception leaves them.
#include "objstore/conversion.h"

#include <string>

#include "convert/conversion.h"
#include "objstore/legacy_store.h"

extern "C" {

// Offers the conversion through C functions. Those that take pointers return at once on null, then
// call objstore::convert and swallow any exception, which a C caller could not handle. They return
// nothing, so a failure shows only in reported messages. convert_one_file itself uses the first
// two functions to start and end the legacy store around its work.
int ftConvertInitialize(void) { return l_obj_initialize_old(); }

int ftConvertUnInitialize(void) { return l_obj_terminate_old(); }

void ftConvertOneDOFile(const char* containerPath, int deleteLegacy) {
  if (containerPath == nullptr) return;
  try {
    // Only the value 1 deletes the legacy files; 0, 2 or -1 keeps them.
    objstore::convert::convert_one_file(containerPath, deleteLegacy == 1);
  } catch (...) {
  }
}

void ftConvertDOFile(FTZipFile* container, const char* name) {
  if (container == nullptr || name == nullptr) return;
  try {
    objstore::convert::CopyOutcome outcome = objstore::convert::copy_into_container(*container, name);
    if (!outcome.opened) {
      objstore::convert::report_problem(name, outcome.problem, "nothing was copied");
    } else if (!outcome.complete) {
      // Unlike convert_one_file, this keeps a partial copy, though only in the container in
      // memory.
      objstore::convert::report_problem(name, outcome.problem, "the object file holds what could be read");
    }
  } catch (...) {
  }
}

void ftConvertLibraryDirectory(const char* directory) {
  if (directory == nullptr) return;
  try {
    objstore::convert::convert_directory(directory, objstore::convert::DirectoryKind::kLibrary);
  } catch (...) {
  }
}

void ftConvertProjectDirectory(const char* directory) {
  if (directory == nullptr) return;
  try {
    objstore::convert::convert_directory(directory, objstore::convert::DirectoryKind::kProject);
  } catch (...) {
  }
}

}  // extern "C"
