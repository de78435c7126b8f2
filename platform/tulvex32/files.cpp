// File services: descriptors, streams, existence and whole-file copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/tulvex32/durable_write.h"
#include "tulvex32/services.h"

extern "C" {

int ftsOpen(const char* path, int flags, int mode) {
  if (path == nullptr) return -1;
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Unlike plain dup, this sets close-on-exec on the copy.
int ftDup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int ftClose(int fd) { return ::close(fd) == 0 ? 0 : -1; }

int ftUnlink(const char* path) { return path != nullptr && ::unlink(path) == 0 ? 0 : -1; }

FILE* ftFopen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  return std::fopen(path, mode);
}

namespace {

// A stream over `fd`, whose open may not block: O_NONBLOCK is cleared again
// so that reads and writes behave as usual. Closes `fd` on failure.
FILE* blocking_stream(int fd, const char* mode) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  FILE* stream = ::fdopen(fd, mode);
  // After success the stream owns `fd` and fclose closes it; until then it has to be closed here.
  if (stream == nullptr) ::close(fd);
  return stream;
}

int open_without_blocking(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    // O_NONBLOCK keeps a FIFO with no peer from hanging the open, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

FILE* ftFopenRegular(const char* path) {
  if (path == nullptr) return nullptr;
  const int fd = open_without_blocking(path, O_RDONLY, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  // Tests the open descriptor rather than the path, so the file checked is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = EINVAL;
    return nullptr;
  }
  return blocking_stream(fd, "rb");
}

// Old content is gone as soon as this succeeds, before anything is written. Files that are not
// regular are accepted here, unlike in ftFopenRegular.
FILE* ftFcreate(const char* path) {
  if (path == nullptr) return nullptr;
  const int fd = open_without_blocking(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return nullptr;
  return blocking_stream(fd, "wb");
}

int ftFclose(FILE* stream) { return stream != nullptr ? std::fclose(stream) : EOF; }

// Also removes an empty directory, which ftUnlink does not.
int ftRemove(const char* path) { return path != nullptr && std::remove(path) == 0 ? 0 : -1; }

int ffile_exists(const char* path) {
  struct stat st;
  // Directories count as existing; a symbolic link whose target is missing does not.
  return path != nullptr && ::stat(path, &st) == 0 ? 1 : 0;
}

// Returns 1 on success and 0 on failure, unlike the 0 and -1 above. The content is held in memory
// as a whole. A 0 can also mean that `to` was replaced but its directory could not be flushed.
int compiler_copy_file(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return 0;
  std::vector<unsigned char> bytes;
  if (!tulvex32::read_whole_file(from, bytes)) return 0;
  return tulvex32::write_file_durably(to, bytes.data(), bytes.size()) ? 1 : 0;
}

}  // extern "C"
