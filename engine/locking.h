#pragma once
// Shared mode: byte-region locks that let several processes use the same
// engine files at once.
//
// Regions are part of the file format, since every user of the files must
// lock the same ones:
//
//   region (lock class, offset, length)      held by
//   ---------------------------------------  -----------------------------------------
//   (5, 0, 0x7FFFFFFF) whole data file       create, open, recover (signature and
//                                            header), compaction (all of it)
//   (slot, 0, 0x7FFFFFFF) whole index file   create and open of the index; record add
//                                            while its keys go in; delete, next and
//                                            previous by key; compaction
//   (5, 4, 20) data file header              every header read or write; record add
//                                            for the whole add; delete, next, previous
//   (5, record offset, 3) record header      every record header read
//   (slot, node offset, node size)           every node read or write
//
// Lock class 5 is the data file, classes 0..4 the index files in slots 0..4.
// Locks are taken without waiting; a refused one is tried again for a while
// (kLockAttempts, kLockPauseMicroseconds) before the refusal is reported.
//
// The operating system's locks are Linux open file description locks
// (F_OFD_SETLK). They belong to the open file, not to the process, so a second
// descriptor of the same file closing elsewhere in the process does not drop
// them (classic F_SETLK locks would), and two instances of one process that
// open the same file exclude each other like two processes do. Regions are
// write locks; on a file opened read only they are read locks.
//
// The lock table of an instance (allocated while sharing is on) holds, per
// file number, lock class and position 0..4, the start and length of a held
// region; a start of -1 marks a free position, and held regions occupy the
// positions from 0 without gaps. A region inside one already held is not
// locked again: the call reports 0 and the caller does not unlock it.
#include <cstdint>
#include <string>

#include "engine/instance.h"

namespace isam {

inline constexpr int kLockClasses = 6;
inline constexpr int kDataLockClass = 5;
inline constexpr int kRegionsPerClass = 5;
inline constexpr int32_t kWholeFile = 0x7FFFFFFF;
inline constexpr int32_t kHeaderRegionOffset = 4;
inline constexpr int32_t kHeaderRegionLength = 20;
inline constexpr int kLockAttempts = 4000;
inline constexpr int kLockPauseMicroseconds = 500;
inline constexpr int kSharingSupported = 255;

struct LockRegion {
  int32_t start;
  int32_t length;
};

struct LockTable {
  LockRegion regions[kFileCount][kLockClasses][kRegionsPerClass];
};

void free_lock_table(Instance& inst);
// 255 when open file description locks work on this host. The probe makes
// and removes a temporary file in $TMPDIR, or in the working directory (where
// relative data file paths lead) when TMPDIR is unset, empty or refuses it.
int sharing_support();
// The directory of the probe file for a TMPDIR value (null when unset).
std::string probe_directory(const char* tmpdir);
// The probe alone, in `directory`: 255, or 0 (no file or no lock).
int probe_sharing_support(const std::string& directory);

// A region locked for the length of a scope, only in shared mode and only if
// this lock call took it (a region already covered is left to its holder).
class ScopedRegion {
 public:
  ScopedRegion() = default;
  ScopedRegion(const ScopedRegion&) = delete;
  ScopedRegion& operator=(const ScopedRegion&) = delete;
  ~ScopedRegion() { release(); }
  // 0 or a negative lock status. Does nothing when sharing is off.
  int lock(Instance& inst, int handle, int file, int lock_class, int32_t offset, int32_t length);
  void release();

 private:
  Instance* inst_ = nullptr;
  int handle_ = -1, file_ = 0, class_ = 0;
  int32_t offset_ = 0, length_ = 0;
  int instance_ = -1;
};

}  // namespace isam

// 1 when a lock was taken, 0 when the region was already held or after an
// unlock, or a negative status (-201, -203, -204, -208..-211, -1101).
int isam_lock_region(int handle, int lock, int file, int lock_class, int offset, int length, int instance);
