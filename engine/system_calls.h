#pragma once
// The operating-system calls through which the engine reads, writes, seeks
// and truncates its files, and a fault hook over them for tests.
//
// Every engine transfer, seek and truncation goes through these wrappers.
// With no hook set they are the plain calls. A hook sees each call before it
// runs and may make it fail (errno EIO) or, for a write, shorten it so that
// only part of the bytes reach the file.
#include <sys/types.h>

#include <cstddef>

namespace isam {

enum class SystemCall { kRead, kWrite, kSeek, kTruncate };

struct FaultAction {
  bool fail = false;         // the call returns -1 with errno EIO, doing nothing
  size_t short_length = 0;   // write only: when below the length asked for, write this many bytes
};

// Called before every wrapped call with the call and the length asked for
// (0 for seeks and truncations).
using FaultHook = FaultAction (*)(SystemCall call, size_t length);

// Sets the process-wide hook (null: none). For tests only.
void set_fault_hook(FaultHook hook);

ssize_t sys_read(int handle, void* buffer, size_t length);
ssize_t sys_write(int handle, const void* buffer, size_t length);
off_t sys_lseek(int handle, off_t offset, int whence);
int sys_ftruncate(int handle, off_t length);

}  // namespace isam
