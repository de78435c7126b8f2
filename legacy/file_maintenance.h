#pragma once
// File maintenance of legacy file sets: removing the member files, copying
// them to backups or to another base path, and fix files (command 28,
// declared with the other commands in legacy/command_operations.h).
//
// Maintenance works on the member files by name, not on a set open in the
// open-file-set manager. Files derived from a base path B:
//
//   file             role
//   ---------------  -------------------------------------------------------
//   B.d01 .. B.d05   the member files (legacy/record_format.h)
//   B.bk1 .. B.bk5   backups, B.bkN a copy of B.d0N; made by the backup and
//                    before every fix, kept afterwards
//   B.b01 .. B.b05   working copies of fix files, removed when it ends
//   B.n01, B.n02     new object and slot data files of the fix's fallback
//                    (the live records in index order), removed when it ends
//
// A base names a set only when it is neither empty nor longer than 511
// characters, as everywhere in the store; derived names are built whole and
// never cut, since a cut name would name another file. A copy whose source
// and target are one file (the same path spelled twice, or a link) is left
// alone.
//
// Fix files, obj_fix_files(B), on copies:
//   1. B.d0N is copied to B.b0N for N 1..5.
//   2. Objects: B.b01 is recovered (its header recounted up to the last whole
//      record), compacted and indexed into B.b03; on success both are copied
//      back over B.d01 and B.d03. Otherwise the live records of B.d01 are
//      copied in the order of B.d03 into B.n01, which is indexed into B.b03
//      and copied back. Failure: status 41.
//   3. Slots: the same with B.b02, B.b04, B.n02, B.d02, B.d04; failure 42.
//   4. The working copies are removed. The result is the slot result when it
//      is not 0, else the object result.
// A member file is replaced only by a copy that was indexed, so a step that
// fails leaves B.d0N as it was; only when the index cannot be copied after
// its data file is a new index built over the new data file in place.
// B.d05 is not changed.
#include <cstdint>
#include <string>

#include "legacy/file_set.h"
#include "legacy/request_block.h"

namespace legacy {

// True when `base` can name a file set: not null, not empty, shorter than
// kPathSize.
bool maintenance_base_fits(const char* base);

// Removes B.d01 .. B.d05, ignoring failures.
void remove_member_files(const char* base);

// Copies B.d0N to B.bkN for N 1..5. A missing member file is not copied;
// 0 when every member file that exists has a backup of its own, else the
// first N whose copy failed (or whose backup is the member file itself).
int back_up_member_files(const char* base);

// Copies from.d0N to to.d0N for N 1..5, replacing the targets; a missing
// source is not copied, a source that is its own target is left alone.
void copy_member_files(const char* from, const char* to);

// Copies the live records of `source_data`, in the order of key 0 of
// `source_index`, whole into the new data file `new_data` (which must not
// exist). Statuses 37 (create), 39 (open the source), 38 (open its index),
// 35 (a read failed or a record's lengths do not fit its buffer), 9 (an add
// failed); the engine's results go into engine_status.
uint32_t obj_copy_live_records(obj_request& request, const std::string& source_data, const std::string& source_index,
                               const std::string& new_data, RecordKind kind);

// Fix files as the export runs it: resolves `file`, closes the sets the
// manager holds open (their changes reach the disk first, and none of them
// goes on writing into files the repair replaces), backs the set up and
// dispatches command 28 on the work descriptor. Returns the status, also left
// in the block: 26 for a name that names no set, 20 + N when data file N is
// missing or member file N cannot be backed up (nothing is changed then), else
// the status of command 28.
uint32_t fix_file_set(obj_request& request, const char* file);

}  // namespace legacy
