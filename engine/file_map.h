#pragma once
// A view of an engine file through a shared memory mapping, for reads and
// in-place writes in exclusive mode that need no system call.
//
// The mapping (MAP_SHARED; PROT_READ, and PROT_WRITE as well when the
// descriptor is open for reading and writing) goes through the same page
// cache as the engine's transfers, so every write of this process is visible
// in it at once, and every write through it is in the file's page cache the
// moment it is made, as a pwrite's bytes are: what a killed process leaves
// and what another process reads are the same as with the pwrite. A write
// through the mapping goes only to bytes already in the file (never past its
// end, so the file's size moves only by transfers and reservations,
// engine/grow_ahead.h) and passes the fault hook as a write
// (sys_mapped_write, engine/system_calls.h). It reserves more
// address space than the file holds (at least kMinReservation bytes, twice
// the file when larger) so that a growing file stays inside it, and grows it
// (mremap) when a read or write reaches past it.
//
// Bytes past the end of a file must never be touched through a mapping (the
// access would raise SIGBUS instead of giving a short read). A view is given,
// and a write taken, only for bytes known to be in the file: the size taken when the mapping was
// made, raised by what this process wrote or read there since (file_reaches),
// and taken again after any truncation started in this process. Everything
// else -- a read reaching past the known size, a file that cannot be mapped,
// any read while a fault hook is set (engine/system_calls.h), a write to a
// read-only mapping -- is left to the caller's transfer, which then gives
// exactly what it gives without a mapping, short counts and failures
// included. A write while a hook is set still goes through the mapping (the
// hook sees it as the write it is), so that tests that fail or cut writes,
// or kill the process at one, cover the mapped writes too.
//
// A mapping serves only the descriptor it was made for; its owner releases
// it before the descriptor is closed, when the file is truncated, and when
// sharing is switched on (another user may then shrink the file). Whatever
// shrinks a file that this process holds mapped in exclusive mode without
// going through this process's engine -- another program, another thread's
// truncation in the middle of a read -- breaks the exclusive use the mapping
// relies on, just as it would make the node cache stale. So does a media
// error while a page is brought in: the read through the mapping cannot turn
// it into a status.
#include <cstddef>
#include <cstdint>

#include "engine/prefetch.h"

namespace isam {

class FileMap {
 public:
  static constexpr size_t kMinReservation = size_t{64} << 20;

  FileMap() = default;
  FileMap(const FileMap&) = delete;
  FileMap& operator=(const FileMap&) = delete;
  ~FileMap() { release(); }

  // The `length` bytes at `offset` of the file open as `handle`, as stored
  // (scrambled or not), valid until the next call on this map; null when
  // they are not all known to be in the file or no mapping can serve them.
  const unsigned char* view(int handle, int64_t offset, int length);
  // Writes the `length` bytes at `offset` of the file open as `handle`
  // through the mapping when they are all known to be in the file and the
  // mapping is writable: true, with `*count` what a pwrite would have given
  // (-1 when the fault hook failed it, less than `length` when it shortened
  // it). False when the mapping cannot take the write; the caller then
  // transfers it.
  // The first `first` bytes are stored before the rest (sys_mapped_write).
  bool write(int handle, int64_t offset, const void* bytes, int length, int* count, int first = 0);
  // Asks the processor to fetch the `length` bytes at `offset` of the file
  // open as `handle` from the mapping, for a read that follows soon; nothing
  // when the mapping does not already hold them. Reads nothing itself.
  void prefetch(int handle, int64_t offset, int length) const {
    if (handle != handle_ || base_ == nullptr || offset < 0 || length <= 0 || offset > known_ - length) return;
    if (static_cast<uint64_t>(offset + length) > reserved_) return;
    const unsigned char* from = base_ + offset;
    for (int at = 0; at < length; at += 64) prefetch_line(from + at);
    prefetch_line(from + length - 1);
  }
  // The file open as `handle` holds at least `end` bytes: a write or read
  // of this process reached there.
  void file_reaches(int handle, int64_t end) {
    if (handle == handle_ && end > known_) known_ = end;
  }
  // Unmaps; the next view maps again.
  void release() noexcept;

 private:
  bool map(int handle);
  bool reserve(int64_t end);
  // Maps `handle` when it is not mapped yet and takes the size again after
  // truncations; false when no mapping serves it.
  bool ready(int handle);
  // Whether the `length` bytes at `offset` are known to be in the file and
  // inside the address space reserved (grown when they are not).
  bool covers(int64_t offset, int length);

  unsigned char* base_ = nullptr;
  size_t reserved_ = 0;       // bytes of address space mapped from offset 0
  int64_t known_ = 0;         // bytes known to be in the file
  int handle_ = -1;           // the descriptor mapped, or refused
  bool refused_ = false;      // mmap failed for handle_: no new attempt until released
  bool writable_ = false;     // mapped with PROT_WRITE
  uint64_t truncations_ = 0;  // truncations_started() when known_ was last taken from the file
};

}  // namespace isam
