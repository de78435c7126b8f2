/*
 * Puts a process-wide hook in front of the POSIX file calls and of one copy into a mapping. A
 * wrapper first asks consult for a FaultAction, reports EIO without doing the work if told to
 * fail, and otherwise goes ahead, with a smaller length where a write is shortened. The hook
 * pointer and the truncation count are atomics shared by all threads. Short counts and errors go
 * back to the caller, who must handle them; only sys_reserve repeats an interrupted call.
 */
#include "engine/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace isam {
namespace {

std::atomic<FaultHook> g_hook{nullptr};
std::atomic<uint64_t> g_truncations{0};

FaultAction consult(SystemCall call, size_t length) {
  // Loaded once into a local, so that a hook cleared by another thread between the test and the
  // call cannot lead to a call through null.
  FaultHook hook = g_hook.load(std::memory_order_acquire);
  return hook != nullptr ? hook(call, length) : FaultAction{};
}

}  // namespace

void set_fault_hook(FaultHook hook) { g_hook.store(hook, std::memory_order_release); }

bool fault_hook_set() { return g_hook.load(std::memory_order_acquire) != nullptr; }

uint64_t truncations_started() { return g_truncations.load(std::memory_order_acquire); }

ssize_t sys_read(int handle, void* buffer, size_t length) {
  if (consult(SystemCall::kRead, length).fail) {
    errno = EIO;
    return -1;
  }
  return read(handle, buffer, length);
}

ssize_t sys_write(int handle, const void* buffer, size_t length) {
  FaultAction action = consult(SystemCall::kWrite, length);
  if (action.fail) {
    errno = EIO;
    return -1;
  }
  // A short_length of 0 means no shortening, so a default FaultAction writes everything. With 4096
  // asked for and 100 given, 100 bytes are written at most.
  if (action.short_length < length && action.short_length > 0) length = action.short_length;
  return write(handle, buffer, length);
}

ssize_t sys_pread(int handle, void* buffer, size_t length, off_t offset) {
  if (consult(SystemCall::kRead, length).fail) {
    errno = EIO;
    return -1;
  }
  return pread(handle, buffer, length, offset);
}

ssize_t sys_pwrite(int handle, const void* buffer, size_t length, off_t offset) {
  FaultAction action = consult(SystemCall::kWrite, length);
  if (action.fail) {
    errno = EIO;
    return -1;
  }
  if (action.short_length < length && action.short_length > 0) length = action.short_length;
  return pwrite(handle, buffer, length, offset);
}

ssize_t sys_mapped_write(void* to, const void* from, size_t length, size_t first) {
  FaultAction action = consult(SystemCall::kWrite, length);
  if (action.fail) {
    errno = EIO;
    return -1;
  }
  if (action.short_length < length && action.short_length > 0) length = action.short_length;
  // A shortened length can fall below `first`: with 10 and 16, `first` becomes 10 and the second
  // copy takes 0 bytes. Otherwise the unsigned difference would wrap around.
  if (first > length) first = length;
  std::memcpy(to, from, first);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(static_cast<unsigned char*>(to) + first, static_cast<const unsigned char*>(from) + first, length - first);
  return static_cast<ssize_t>(length);
}

int sys_reserve(int handle, off_t offset, off_t length) {
  // The error is the return value here, as with posix_fallocate, not -1 with errno.
  if (consult(SystemCall::kReserve, static_cast<size_t>(length)).fail) return EIO;
  int error;
  do {
    error = posix_fallocate(handle, offset, length);
  } while (error == EINTR);
  return error;
}

off_t sys_lseek(int handle, off_t offset, int whence) {
  if (consult(SystemCall::kSeek, 0).fail) {
    errno = EIO;
    return -1;
  }
  return lseek(handle, offset, whence);
}

int sys_ftruncate(int handle, off_t length) {
  // Counted before the file shrinks, and whether or not the call succeeds.
  g_truncations.fetch_add(1, std::memory_order_acq_rel);
  if (consult(SystemCall::kTruncate, 0).fail) {
    errno = EIO;
    return -1;
  }
  return ftruncate(handle, length);
}

int sys_rename(const char* from, const char* to) {
  if (consult(SystemCall::kRename, 0).fail) {
    errno = EIO;
    return -1;
  }
  return std::rename(from, to);
}

int sys_fsync(int handle) {
  if (consult(SystemCall::kSync, 0).fail) {
    errno = EIO;
    return -1;
  }
  return fsync(handle);
}

}  // namespace isam
