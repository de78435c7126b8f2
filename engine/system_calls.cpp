/*
 * Passes each file call to the operating system after asking an optional process-wide hook, which
 * can turn it into an EIO failure or cut a write short.
 */
#include "engine/system_calls.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace isam {
namespace {

std::atomic<FaultHook> g_hook{nullptr};

FaultAction consult(SystemCall call, size_t length) {
  // One load serves both the null test and the call, so clearing the hook in between cannot cause
  // a null call.
  FaultHook hook = g_hook.load(std::memory_order_acquire);
  return hook != nullptr ? hook(call, length) : FaultAction{};
}

}  // namespace

void set_fault_hook(FaultHook hook) { g_hook.store(hook, std::memory_order_release); }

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
  // Zero means no shortening; 40 against a length of 100 asks for 40, and the caller sees the
  // short count.
  if (action.short_length < length && action.short_length > 0) length = action.short_length;
  return write(handle, buffer, length);
}

off_t sys_lseek(int handle, off_t offset, int whence) {
  if (consult(SystemCall::kSeek, 0).fail) {
    errno = EIO;
    return -1;
  }
  return lseek(handle, offset, whence);
}

int sys_ftruncate(int handle, off_t length) {
  if (consult(SystemCall::kTruncate, 0).fail) {
    errno = EIO;
    return -1;
  }
  return ftruncate(handle, length);
}

}  // namespace isam
