#pragma once
// Shared helpers of the test programs: a fresh working directory per test and
// small byte-level file helpers for damaging files on purpose.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// Makes a new empty directory under the system's temporary directory, makes it
// the working directory, and on destruction goes back and removes it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// A GoogleTest fixture that runs each test in its own ScratchDir.
class InScratchDir : public ::testing::Test {
 protected:
  ScratchDir scratch_;
};

std::vector<unsigned char> read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);
std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text);
// Flips every bit of the byte at `offset`.
void flip_byte(const std::filesystem::path& file, std::size_t offset);
// Cuts the file down to `size` bytes.
void shrink_file(const std::filesystem::path& file, std::size_t size);

// A live child process that holds an exclusive flock on the file or
// directory `path` (opened with `open_flags`) until release() or
// destruction, as a writer or reader at work would; held() says whether it
// got the lock.
class ChildHoldingLock {
 public:
  ChildHoldingLock(const std::filesystem::path& path, int open_flags);
  ~ChildHoldingLock() { release(); }
  ChildHoldingLock(const ChildHoldingLock&) = delete;
  ChildHoldingLock& operator=(const ChildHoldingLock&) = delete;
  bool held() const { return held_; }
  // Lets the child end and waits for it.
  void release();

 private:
  int child_ = -1;
  int release_fd_ = -1;
  bool held_ = false;
};

}  // namespace testsupport
