/*
 * Takes and frees byte-range locks on open engine files and keeps, per instance, a table of the
 * regions held, so that a request inside a held region needs no lock call. Switching sharing on
 * allocates that table, and region calls are refused without it. Scoped locks go through the same
 * entry point as outside callers and remember a region only when their own call took it, so nested
 * scopes leave the outer lock alone. The probe for system support locks a temporary file directly,
 * bypassing the table.
 */
#include "engine/locking.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "engine/grow_ahead.h"
#include "engine/index_handle.h"
#include "engine/isam.h"
#include "engine/system_calls.h"

namespace isam {
namespace {

int number_of(const Instance& inst) {
  for (int i = 0; i < kInstanceCount; ++i)
    if (instance_at(i) == &inst) return i;
  return -1;
}

// One non-blocking attempt; 0 or the errno of the refusal.
int set_lock(int handle, short type, off_t offset, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;
  if (fcntl(handle, F_OFD_SETLK, &lock) == 0) return 0;
  return errno;
}

// An unlock is tried once; a lock is repeated while the refusal looks temporary. With 4000
// attempts and 500 microseconds between them, a region held elsewhere is given up after about 2
// seconds of pauses.
int os_lock(int handle, bool take, off_t offset, off_t length) {
  if (!take) return set_lock(handle, F_UNLCK, offset, length);
  for (int attempt = 0;; ++attempt) {
    int error = set_lock(handle, F_WRLCK, offset, length);
    // A write lock needs a descriptor open for writing and otherwise fails with EBADF; a read lock
    // is what such a descriptor can still take.
    if (error == EBADF) error = set_lock(handle, F_RDLCK, offset, length);  // opened read only
    if (error == 0) return 0;
    bool busy = error == EAGAIN || error == EACCES || error == EINTR;
    if (!busy || attempt + 1 >= kLockAttempts) return error;
    usleep(kLockPauseMicroseconds);
  }
}

}  // namespace

void free_lock_table(Instance& inst) {
  delete inst.locks;
  inst.locks = nullptr;
}

std::string probe_directory(const char* tmpdir) {
  if (tmpdir != nullptr && tmpdir[0] != '\0') return tmpdir;
  return ".";
}

int probe_sharing_support(const std::string& directory) {
  std::string name = directory.empty() ? "." : directory;
  if (name.back() != '/') name += '/';
  name += "objstore-ofd-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return 0;
  // The open descriptor keeps the file usable, so removing the name at once leaves nothing behind
  // however the lock attempt ends.
  unlink(name.c_str());
  int result = set_lock(fd, F_WRLCK, 0, 1) == 0 ? kSharingSupported : 0;
  close(fd);
  return result;
}

int sharing_support() {
  // Only a positive answer is kept: a directory that refused the probe file
  // may take it later.
  static std::atomic<int> known{0};
  if (known.load() == kSharingSupported) return kSharingSupported;
  const char* tmpdir = std::getenv("TMPDIR");
  int support = probe_sharing_support(probe_directory(tmpdir));
  // Without a TMPDIR value the first probe already used the working directory, so a second one
  // would only repeat it.
  if (support != kSharingSupported && tmpdir != nullptr && tmpdir[0] != '\0')
    support = probe_sharing_support(probe_directory(nullptr));
  if (support == kSharingSupported) known.store(support);
  return support;
}

int ScopedRegion::lock(Instance& inst, int handle, int file, int lock_class, int32_t offset, int32_t length) {
  release();
  if (!shared(inst)) return kOk;
  int number = number_of(inst);
  int result = isam_lock_region(handle, 1, file, lock_class, offset, length, number);
  if (result < 0) return result;
  if (result == 1) {
    inst_ = &inst;
    instance_ = number;
    handle_ = handle;
    file_ = file;
    class_ = lock_class;
    offset_ = offset;
    length_ = length;
  }
  return kOk;
}

void ScopedRegion::release() {
  if (inst_ == nullptr) return;
  // Cleared before the unlock, so a later release, the destructor's included, does nothing even if
  // this unlock fails.
  inst_ = nullptr;
  isam_lock_region(handle_, 0, file_, class_, offset_, length_, instance_);
}

}  // namespace isam

using namespace isam;

int isam_set_sharing(char mode, int instance) {
  Instance* inst = instance_at(instance);
  if (inst == nullptr) return kInstanceNotOpen;
  if (sharing_support() != kSharingSupported) return kNoSharingSupport;
  if (mode == 'n' || mode == 'N') {
    // Node copies are kept only from here on, when no other user writes.
    drop_node_caches(*inst);
    free_lock_table(*inst);
    // Other users may have grown or cut the files: their sizes are taken again.
    for (FileEntry& entry : inst->files) entry.reserved_end = -1;
    inst->sharing = 'n';
    return kOk;
  }
  if (mode != 'y' && mode != 'Y') return kBadSharingMode;
  if (inst->locks != nullptr) return kSharingAlreadyOn;
  // Shared mode never grows a file ahead: every file goes back to its end.
  for (FileEntry& entry : inst->files) {
    if (entry.state != kEntryClean && entry.state != kEntryChanged) continue;
    // Done before the lock table exists, so a failed cut returns with sharing still off.
    if (cut_back_to_end(entry) != kOk) return kTruncateFailed;
  }
  inst->locks = new (std::nothrow) LockTable;
  if (inst->locks == nullptr) return kNoMemoryLockTable;
  // Other users may change every node from now on.
  drop_node_caches(*inst);
  // The new table is uninitialized, and a start of 0 would be a real region, so every position is
  // marked free explicitly.
  for (auto& file : inst->locks->regions)
    for (auto& lock_class : file)
      for (LockRegion& region : lock_class) region = {-1, 0};
  inst->sharing = 'y';
  return kOk;
}

int isam_lock_region(int handle, int lock, int file, int lock_class, int offset, int length, int instance) {
  Instance* inst = instance_at(instance);
  if (inst == nullptr || inst->locks == nullptr || file < 0 || file >= kFileCount || lock_class < 0 ||
      lock_class >= kLockClasses || length < 0)
    return kLockInvalid;
  off_t position = sys_lseek(handle, 0, SEEK_CUR);
  if (position < 0) return kTellFailed;
  if (offset == -1) {
    offset = static_cast<int32_t>(position);
    inst->last_lock_position = offset;
  }
  if (offset < 0) return kLockInvalid;
  LockRegion* regions = inst->locks->regions[file][lock_class];
  int index = 0;
  if (lock == 1) {
    // Summed in 64 bits because offset 4 with length 0x7FFFFFFF already exceeds 32. With the whole
    // file held as (0, 0x7FFFFFFF), the header region (4, 20) ends at 24 and is covered, so the
    // result is 0. One held region must cover the request alone; neighbours are not joined.
    int64_t end = static_cast<int64_t>(offset) + length;
    for (; index < kRegionsPerClass && regions[index].start != -1; ++index) {
      int64_t held_end = static_cast<int64_t>(regions[index].start) + regions[index].length;
      if (regions[index].start <= offset && held_end >= end) return 0;
    }
    if (index == kRegionsPerClass) return kTooManyRegions;
  } else {
    for (; index < kRegionsPerClass; ++index) {
      if (regions[index].start == -1) return kUnlockNoneHeld;
      // Only the exact offset and length of a held region match; part of one cannot be unlocked.
      if (regions[index].start == offset && regions[index].length == length) break;
    }
    if (index == kRegionsPerClass) return kUnlockNotHeld;
  }
  int error = os_lock(handle, lock == 1, offset, length);
  if (error != 0) return error == EACCES ? kLockAccessDenied : error == EINVAL ? kLockInvalid : kLockRefused;
  // The table changes only after the system call succeeded, so a refusal leaves it describing what
  // is still held.
  if (lock == 1) {
    regions[index] = {offset, length};
  } else {
    // Both scans above stop at the first free position, so later regions move down: freeing
    // position 1 of 0..2 puts the third region at 1.
    for (int i = index; i + 1 < kRegionsPerClass; ++i) regions[i] = regions[i + 1];
    regions[kRegionsPerClass - 1] = {-1, 0};
  }
  if (sys_lseek(handle, position, SEEK_SET) != position) return kPositionNotRestored;
  return lock == 1 ? 1 : 0;
}
