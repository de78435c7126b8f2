/*
 * Serves reads and in-place writes of a file from one shared mapping, and answers null or false
 * when the caller has to transfer the bytes itself. Both view and write first call ready, which
 * maps the descriptor or refreshes the known size, and then covers, which checks the range against
 * that size and grows the reservation. The order matters: covers relies on the base and size that
 * ready leaves behind.
 */
#include "engine/file_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/system_calls.h"

namespace isam {
namespace {

// Engine offsets are 32-bit numbers: no engine file needs more address space.
constexpr uint64_t kMaxReservation = uint64_t{1} << 32;

uint64_t page_size() {
  static const uint64_t size = [] {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint64_t>(page) : uint64_t{4096};
  }();
  return size;
}

// The address space to map for a file of `end` bytes: twice that, at least
// kMinReservation, in whole pages; 0 when it would pass kMaxReservation.
uint64_t reservation_for(int64_t end) {
  uint64_t want = static_cast<uint64_t>(end) * 2;
  if (want < FileMap::kMinReservation) want = FileMap::kMinReservation;
  // A 40 MiB file gets 80 MiB and a 10 MiB file the 64 MiB minimum; a 5 GiB file is capped at 4
  // GiB, less than its end, so the result is 0.
  if (want > kMaxReservation) want = kMaxReservation;
  const uint64_t page = page_size();
  want = (want + page - 1) / page * page;
  return want >= static_cast<uint64_t>(end) ? want : 0;
}

int64_t size_of(int handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace

void FileMap::release() noexcept {
  if (base_ != nullptr) munmap(base_, reserved_);
  base_ = nullptr;
  reserved_ = 0;
  known_ = 0;
  handle_ = -1;
  refused_ = false;
  writable_ = false;
}

bool FileMap::map(int handle) {
  release();
  handle_ = handle;
  // Taken before the size: a truncation between the two makes the next view
  // take the size again.
  const uint64_t truncations = truncations_started();
  const int64_t size = size_of(handle);
  const uint64_t length = size >= 0 ? reservation_for(size) : 0;
  const int mode = fcntl(handle, F_GETFL);
  // A shared mapping with PROT_WRITE needs a descriptor open for reading and writing; asking for
  // it on a read-only one would make mmap fail and lose the reads too.
  const bool writable = mode >= 0 && (mode & O_ACCMODE) == O_RDWR;
  const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void* at = length > 0 ? mmap(nullptr, length, protection, MAP_SHARED, handle, 0) : MAP_FAILED;
  if (at == MAP_FAILED) {
    refused_ = true;
    return false;
  }
  base_ = static_cast<unsigned char*>(at);
  reserved_ = length;
  known_ = size;
  truncations_ = truncations;
  writable_ = writable;
  return true;
}

bool FileMap::reserve(int64_t end) {
  const uint64_t length = reservation_for(end);
  if (length == 0) return false;
  // The mapping may move, so pointers from earlier views are invalid after this.
  void* at = mremap(base_, reserved_, length, MREMAP_MAYMOVE);
  if (at == MAP_FAILED) return false;  // the old mapping stays as it was
  base_ = static_cast<unsigned char*>(at);
  reserved_ = length;
  return true;
}

bool FileMap::ready(int handle) {
  if (handle != handle_ || base_ == nullptr) {
    // A failed map keeps handle_ set, so repeated calls for that descriptor stop here without
    // system calls.
    if (handle == handle_ && refused_) return false;
    if (!map(handle)) return false;
  }
  const uint64_t truncations = truncations_started();
  if (truncations != truncations_) {
    const int64_t size = size_of(handle);
    if (size < 0) {
      // This clears handle_ without setting refused_, so the next call tries to map again.
      release();
      return false;
    }
    known_ = size;
    truncations_ = truncations;
  }
  return true;
}

bool FileMap::covers(int64_t offset, int length) {
  // Subtracting avoids overflow in offset + length: with 100 bytes known and a length of 8, offset
  // 92 passes and 93 does not.
  if (offset > known_ - length) return false;
  const int64_t end = offset + length;
  return static_cast<uint64_t>(end) <= reserved_ || reserve(end);
}

const unsigned char* FileMap::view(int handle, int64_t offset, int length) {
  if (fault_hook_set() || handle < 0 || offset < 0 || length <= 0) return nullptr;
  if (!ready(handle) || !covers(offset, length)) return nullptr;
  return base_ + offset;
}

bool FileMap::write(int handle, int64_t offset, const void* bytes, int length, int* count, int first) {
  if (handle < 0 || offset < 0 || length <= 0 || first < 0) return false;
  if (!ready(handle) || !writable_ || !covers(offset, length)) return false;
  *count = static_cast<int>(
      sys_mapped_write(base_ + offset, bytes, static_cast<size_t>(length), static_cast<size_t>(first)));
  return true;
}

}  // namespace isam
