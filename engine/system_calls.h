#pragma once
// The operating-system calls through which the engine reads, writes, seeks
// and truncates its files, and a fault hook over them for tests.
//
// Every engine transfer, seek and truncation goes through these wrappers, and
// so do the renames and flushes that put rebuilt member files of a legacy
// file set in place (legacy/member_files.h).
// Positioned transfers (pread, pwrite) are reads and writes for the hook: it
// sees them as kRead and kWrite with their length. So are the stores into a
// file's writable mapping (sys_mapped_write, engine/file_map.h), which take
// the place of a pwrite in exclusive mode: the hook sees, fails or shortens
// them just as the pwrite they replace.
// With no hook set they are the plain calls. A hook sees each call before it
// runs and may make it fail (errno EIO) or, for a write, shorten it so that
// only part of the bytes reach the file.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace isam {

enum class SystemCall { kRead, kWrite, kSeek, kTruncate, kRename, kSync, kReserve };

struct FaultAction {
  bool fail = false;         // the call returns -1 with errno EIO, doing nothing
  size_t short_length = 0;   // write only: when below the length asked for, write this many bytes
};

// Called before every wrapped call with the call and the length asked for
// (0 for seeks, truncations, renames and flushes; the bytes asked for by a
// reservation).
using FaultHook = FaultAction (*)(SystemCall call, size_t length);

// Sets the process-wide hook (null: none). For tests only.
void set_fault_hook(FaultHook hook);
// Whether a hook is set. Reads that could be served without a system call
// (engine/file_map.h) then make their transfer, so that the hook sees them.
bool fault_hook_set();

// How many truncations this process has started through sys_ftruncate: a
// file mapping (engine/file_map.h) takes the size of its file again when the
// number moved, since a file may have shrunk under it.
uint64_t truncations_started();

ssize_t sys_read(int handle, void* buffer, size_t length);
ssize_t sys_write(int handle, const void* buffer, size_t length);
ssize_t sys_pread(int handle, void* buffer, size_t length, off_t offset);
ssize_t sys_pwrite(int handle, const void* buffer, size_t length, off_t offset);
off_t sys_lseek(int handle, off_t offset, int whence);
int sys_ftruncate(int handle, off_t length);
int sys_rename(const char* from, const char* to);
int sys_fsync(int handle);
// Reserves disk space for the `length` bytes at `offset` (posix_fallocate),
// growing the file when they reach past its end: 0, or an errno value (EIO
// when the hook fails it). Bytes reserved so are stored zeros, never a hole,
// so that a store into them through a mapping cannot fault on a full disk.
int sys_reserve(int handle, off_t offset, off_t length);
// Copies `length` bytes to `to`, a writable shared mapping of a file, as a
// pwrite of them would put them there: the count copied, or -1 (errno EIO)
// when the hook fails the write. The first `first` bytes are stored before
// the rest (no reordering by the compiler), so that a process killed in the
// middle of the copy leaves the rest unwritten unless they are whole.
ssize_t sys_mapped_write(void* to, const void* from, size_t length, size_t first = 0);

}  // namespace isam
