#include "platform/tulvex32/durable_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tulvex32/fault_injection.h"

namespace {

ft_system_call_hook g_hook = nullptr;
void* g_hook_context = nullptr;

// 0 to let the call run, else the errno value it is to fail with.
int injected_failure(ft_system_call call) { return g_hook != nullptr ? g_hook(call, g_hook_context) : 0; }

}  // namespace

extern "C" void ft_set_system_call_hook(ft_system_call_hook hook, void* context) {
  g_hook = hook;
  g_hook_context = context;
}

namespace tulvex32 {

namespace {

// The temporary file of a write of P is P + ".tmp" + six random letters or
// digits (mkostemp's pattern).
constexpr const char* kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryRandomLength = 6;

// The system calls of a durable write, each open to an injected failure.
ssize_t write_call(int fd, const void* data, std::size_t size) {
  if (int e = injected_failure(FT_CALL_WRITE)) {
    errno = e;
    return -1;
  }
  return ::write(fd, data, size);
}

int fsync_call(int fd) {
  if (int e = injected_failure(FT_CALL_FSYNC)) {
    errno = e;
    return -1;
  }
  return ::fsync(fd);
}

// The descriptor is released whatever the result.
int close_call(int fd) {
  const int result = ::close(fd);
  if (int e = injected_failure(FT_CALL_CLOSE)) {
    errno = e;
    return -1;
  }
  return result;
}

int rename_call(const char* from, const char* to) {
  if (int e = injected_failure(FT_CALL_RENAME)) {
    errno = e;
    return -1;
  }
  return ::rename(from, to);
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write_call(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Flushes a directory's entries (a rename or removal in it) to the disk;
// false with errno set when that fails. A file system that cannot flush a
// directory at all (EINVAL) has nothing more to make durable.
bool sync_directory(const std::string& dir) {
  if (int e = injected_failure(FT_CALL_DIRECTORY_FLUSH)) {
    errno = e;
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  bool ok = ::fsync(dfd) == 0 || errno == EINVAL;
  const int saved = errno;
  ::close(dfd);
  errno = saved;
  return ok;
}

// The name part of `path`.
std::string name_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_temporary_name_of(const std::string& entry, const std::string& target_name) {
  const std::string prefix = target_name + kTemporarySuffix;
  if (entry.size() != prefix.size() + kTemporaryRandomLength || entry.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// True when `fd` and `path` name the same file (the file is still linked there).
bool still_linked_at(int fd, const std::string& path) {
  struct stat open_file, at_path;
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &at_path) == 0 && open_file.st_dev == at_path.st_dev &&
         open_file.st_ino == at_path.st_ino;
}

// Makes the temporary file of a write of `path` and locks it; the
// descriptor, or -1 with errno set. A file that a concurrent cleanup removed
// between its creation and the lock is given up and another one made. On a
// file system without flock the file is written unlocked: a cleanup cannot
// lock it either, so it leaves it alone.
int make_locked_temporary_file(const std::string& path, std::string& temp) {
  for (int attempt = 0;; ++attempt) {
    temp = path + kTemporarySuffix + std::string(kTemporaryRandomLength, 'X');
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    int locked = 0;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0 || still_linked_at(fd, temp)) return fd;
    ::close(fd);
    if (attempt >= 10) {
      errno = EAGAIN;
      return -1;
    }
  }
}

}  // namespace

void remove_stale_temporary_files(const std::string& path) {
  const std::string dir = directory_of(path);
  const std::string target_name = name_of(path);
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_temporary_name_of(entry->d_name, target_name)) stale.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  bool removed = false;
  for (const auto& name : stale) {
    const std::string temp = dir + "/" + name;
    const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // Only a regular file that no live write holds locked, and only while the
    // lock is held: a write that made the file just now and has not locked it
    // yet finds it gone and makes another.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        still_linked_at(fd, temp) && ::unlink(temp.c_str()) == 0)
      removed = true;
    ::close(fd);
  }
  if (removed) sync_directory(dir);
}

std::string directory_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool read_whole_file(const std::string& path, std::vector<unsigned char>& bytes) {
  // Opened without blocking, so that a FIFO in the place of the file cannot
  // hang the caller; only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  unsigned char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return true;
}

bool write_file_durably(const std::string& path, const void* data, std::size_t size, std::string* error) {
  auto fail = [&](const char* what) {
    if (error != nullptr) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  std::string dir = directory_of(path);
  remove_stale_temporary_files(path);
  std::string temp;
  int fd = make_locked_temporary_file(path, temp);
  if (fd < 0) return fail("cannot make a temporary file");
  // A second descriptor of the same open file keeps the lock after the
  // checked close of `fd`, until the temporary file is renamed or removed.
  const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock_fd < 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    ::close(fd);
    errno = saved;
    return fail("cannot make a temporary file");
  }
  struct LockRelease {
    int fd;
    ~LockRelease() { ::close(fd); }
  } release_lock{lock_fd};
  // Keep the permissions of the file being replaced; a new file gets 0666
  // under the umask, as files made with open() do.
  struct stat st;
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  if (ok) ok = write_all(fd, static_cast<const unsigned char*>(data), size);
  if (ok) ok = fsync_call(fd) == 0;
  int saved = errno;
  if (close_call(fd) != 0 && ok) {
    saved = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot write the temporary file");
  }
  if (rename_call(temp.c_str(), path.c_str()) != 0) {
    saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot rename the temporary file");
  }
  // The new file is in place, but until its directory is flushed the rename
  // may not survive a power loss.
  if (!sync_directory(dir)) return fail("the new file is in place but its directory cannot be flushed");
  return true;
}

bool remove_file_durably(const std::string& path, std::string* error) {
  auto fail = [&](const char* what) {
    if (error != nullptr) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  remove_stale_temporary_files(path);
  // A file already missing may be one whose removal was not flushed yet.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail("cannot remove the file");
  if (!sync_directory(directory_of(path))) return fail("the file is removed but its directory cannot be flushed");
  return true;
}

}  // namespace tulvex32
