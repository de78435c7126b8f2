#pragma once
// Start-up and shut-down of the legacy store, submission of the request
// block, path resolution, the dispatcher with the command table, and the two
// callbacks of the open-file-set manager.
//
// Commands (arguments and results are fields of obj_request):
//
//   code  operation                        code  operation
//   ----  -------------------------------  ----  ------------------------------
//   1     create object                    17    write an object listing (*)
//   2     delete object                    18    start the engine instance
//   3     object exists                    19    the same, with locking (shared)
//   4     create slot                      20    create file set
//   5     delete slot                      21    open file set for update
//   6     add slot value                   22    open file set read only
//   7     clear slot value                 23    close file set (as 24)
//   8     get slot value                   24    close file set
//   9     list slots                       25    release the engine instance
//   10    first slot name                  26    replace slot value
//   11    next slot name                   27    get ancestors
//   12    list objects                     28    fix files (*)
//   13    match among candidates           29    first slot with its value
//   14    match among all objects          30    next slot with its value
//   15    import a text file (*)           31    first object
//   16    add objects of a text file (*)   32    next object
//
// (*) the operations of legacy/command_operations.h: the text import and
// listing (text/) and file maintenance (legacy/).
//
// Dispatch rules: commands 15, 16, 20, 21 and 28 set the descriptor's
// for_update to 1, commands 17 and 22 to 0, and the engine opens files in the
// descriptor's mode; commands 15 to 17, 20 to 24 and 28 take as base path the
// descriptor's alternate_path when it is not empty, else its path; commands
// 1, 2, 4, 5, 6, 7, 20 and 26 set `touched` whatever their outcome. Object
// and slot commands on a descriptor whose set is not open answer kNoFileSet.
#include <cstdint>

#include "legacy/request_block.h"

namespace legacy {

// Start-up with code 18 (exclusive use) or 19 (shared use with locking);
// does nothing when the store is started already.
void obj_initialize(uint32_t code);
void obj_terminate();
// The path to use for an object-file name: a bare name (no directory, no
// extension) is joined to the working directory with '/'; anything else is
// used unchanged. False (out empty) for an empty name or one that does not
// fit in 512 bytes.
bool obj_resolve_path(const char* name, char (&out)[kPathSize]);
// Resolves the file, gets its descriptor from the manager (opening the set on
// first use) and dispatches the request in the block; 1 when the status is
// 0, else 0 (kNoFileSet when the manager gave no set).
int obj_submit(const char* file);
void obj_dispatch(obj_request& request);
int obj_open_callback(const char* path, obj_file_set* descriptor, int create);
void obj_close_callback(obj_file_set* descriptor);
// The descriptor of requests that do not go through the manager.
obj_file_set& work_file_set();

}  // namespace legacy
