/*
 * Encodes both control-file marks as 8-byte floats and moves them with positioned reads and
 * writes, leaving the file's other bytes alone.
 */
#include "legacy/clean_close_mark.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace legacy {

bool mark_says_in_use(const unsigned char* bytes) {
  // Any set bit counts, so a half-written mark also reads as in use.
  for (int i = 0; i < 8; ++i)
    if (bytes[i] != 0) return true;
  return false;
}

void put_mark(unsigned char* bytes, bool in_use) {
  double mark = in_use ? kSetInUse : 0.0;
  uint64_t bits;
  std::memcpy(&bits, &mark, sizeof bits);
  // Low byte first on every host: 1.0 is 0x3FF0000000000000, so bytes 6 and 7 become F0 and 3F.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

bool write_mark(FILE* control, bool in_use) {
  if (control == nullptr) return false;
  unsigned char bytes[8];
  put_mark(bytes, in_use);
  // Bypasses the stream's buffer, which is not flushed here; a short write is a failure.
  return ::pwrite(fileno(control), bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
}

namespace {

constexpr off_t kUpgradeMarkOffset = 8;

}  // namespace

bool upgrade_marked(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char bytes[8];
  bool read = ::pread(fd, bytes, sizeof bytes, kUpgradeMarkOffset) == static_cast<ssize_t>(sizeof bytes);
  ::close(fd);
  return read && mark_says_in_use(bytes);
}

bool write_upgrade_mark(const std::string& path, bool set) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char bytes[8];
  put_mark(bytes, set);
  bool written = ::pwrite(fd, bytes, sizeof bytes, kUpgradeMarkOffset) == static_cast<ssize_t>(sizeof bytes);
  // Closing comes first, so the descriptor is released even after a failed write.
  return ::close(fd) == 0 && written;
}

}  // namespace legacy
