#include "support/test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "objstore-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so only after it does pattern name the
  // directory.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Leaves the directory before deleting it; the error code overloads keep a failed cleanup from
  // throwing out of the destructor.
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<unsigned char> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

void flip_byte(const std::filesystem::path& file, std::size_t offset) {
  auto bytes = read_bytes(file);
  if (offset >= bytes.size()) throw std::out_of_range("flip_byte past the end");
  bytes[offset] = static_cast<unsigned char>(~bytes[offset]);
  write_bytes(file, bytes);
}

void shrink_file(const std::filesystem::path& file, std::size_t size) {
  std::filesystem::resize_file(file, size);
}

ChildHoldingLock::ChildHoldingLock(const std::filesystem::path& path, int open_flags) {
  int locked[2], release[2];
  if (pipe(locked) != 0) return;
  if (pipe(release) != 0) {
    close(locked[0]);
    close(locked[1]);
    return;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(path.c_str(), open_flags);
    char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    if (write(locked[1], &byte, 1) != 1) _exit(1);
    while (read(release[0], &byte, 1) < 0) {
    }
    _exit(0);
  }
  close(locked[1]);
  close(release[0]);
  release_fd_ = release[1];
  child_ = child;
  char answer = 0;
  held_ = child > 0 && read(locked[0], &answer, 1) == 1 && answer == 'y';
  close(locked[0]);
}

void ChildHoldingLock::release() {
  if (release_fd_ >= 0) {
    if (write(release_fd_, "x", 1) != 1) {
    }
    close(release_fd_);
    release_fd_ = -1;
  }
  if (child_ > 0) {
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
  }
}

}  // namespace testsupport
