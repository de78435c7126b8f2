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
//   2. Objects: the live records key 0 of B.b03 reaches over B.b01 and those
//      a read in file order finds are read; B.b01 is recovered (its header
//      recounted up to the last whole record) and read in file order again
//      when the first read did not reach the end of its records. The set
//      held: the records in file order, and each record the index reaches
//      that the read in file order did not find (records after a damaged
//      one). Every whole one of them (legacy/record_format.h) goes into the
//      new data file B.n01, in file order, which is indexed into B.b03 (when
//      that index cannot be built, once more in the order of the set's own
//      index); B.n01 and B.b03 then replace B.d01 and B.d03, each whole (a
//      copy beside it, renamed over it). The new data file is read back and
//      compared with what the set held. When neither read gets past a
//      damaged record at the start, the member files stay as they are and
//      the status is 41.
//   3. Slots: the same with B.b02, B.b04, B.n02, B.d02, B.d04; failure 42.
//      A slot record is whole only with a kind 'f', 'c' or 'x' as well.
//   4. The control file B.d05 is rewritten whole (when both data files were
//      read): its version stays (7840 when it cannot be read) and its first
//      24 bytes are 0 (closed cleanly); the last object number becomes at
//      least the highest object number and slot owner of the records
//      carried over; the freed numbers keep only those free (not 0, not
//      above the last, used by no record the set held, each once).
//   5. Every record the set held that the new data files do not hold (a
//      damaged record; records the read in file order could not reach after
//      a damaged one, and keys leading to records that cannot be read) is
//      reported in one message through m_printf, a line each beginning
//      "fix files: B: ", naming the record (object and slot names where its
//      bytes hold them). The backups B.bk1 .. B.bk5 still hold them. Such a
//      repair does not succeed: status 35 unless another failure came first.
//   6. The working copies are removed. The result is the slot result when it
//      is not 0, else the object result.
// A member file is replaced only by a copy that was indexed, so a step that
// fails leaves B.d0N as it was; only when the index cannot be copied after
// its data file is a new index built over the new data file in place. A
// process killed between the replacement of a data file and that of its
// index leaves each file whole, but the index over the data file it was not
// built for: fix files run again (or the rebuild at the next open) mends it.
// Sets of the older versions 7839 and 13909 (another slot record layout;
// for 13909 also unscrambled data files and transposed texts) are refused
// with 25 and left as they are: the store upgrades them when it opens them.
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
// 35 (a read failed or a record is not whole), 9 (an add
// failed); the engine's results go into engine_status. The copy stops at the
// first record that cannot be read, although the key cursor could step past
// it: a repair that passed over it would lose that record.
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
