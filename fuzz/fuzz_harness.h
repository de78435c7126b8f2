#pragma once
// Shared pieces of the fuzz targets: the per-process scratch directory every
// input runs in, and a reader that takes typed fields off the front of an
// input.
//
// Each input runs inside an InputScope: a new scratch directory under TMPDIR
// is the working directory for the length of the input; afterwards the
// working directory is given back, so libFuzzer's own files (corpus,
// artifacts) stay where they were asked for, and the scratch directory is
// removed (an input that crashes the process leaves its directory behind,
// for a look at what it wrote; the next process removes it).
// The store forgets its containers on entry and exit, so no input sees what
// an earlier one left behind.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tulvex32/container.h"
#include "tulvex32/services.h"

namespace fuzzing {

// Messages of the container library are expected for damaged input; they
// are dropped so that a fuzzing run's output shows only its findings.
inline void drop_message(const char*, void*) {}

namespace detail {

inline constexpr std::string_view kScratchPrefix = "objstore-fuzz-";

// Removes the scratch directories that processes which are gone left behind
// (an input that crashed its process): "objstore-fuzz-<pid>-XXXXXX", of no
// living process and untouched for some minutes (a directory in use is
// never older than the input running in it).
inline void remove_orphans(const std::filesystem::path& base) {
  const auto stale_before = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, kScratchPrefix.size(), kScratchPrefix) != 0) continue;
    const long pid = std::strtol(name.c_str() + kScratchPrefix.size(), nullptr, 10);
    if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code unknown;
    const auto written = std::filesystem::last_write_time(entry.path(), unknown);
    if (unknown || written > stale_before) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace detail

class InputScope {
 public:
  InputScope() {
    std::error_code error;
    previous_ = std::filesystem::current_path(error);
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    static const bool swept = (detail::remove_orphans(base), true);
    (void)swept;
    std::string pattern =
        (base / (std::string(detail::kScratchPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
      std::perror("objstore fuzz: cannot make and enter a scratch directory");
      std::abort();
    }
    scratch_ = pattern;
    m_set_message_handler(drop_message, nullptr);
    ftRelease();
  }
  ~InputScope() {
    ftRelease();
    m_set_message_handler(nullptr, nullptr);
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("objstore fuzz: cannot go back");
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path scratch_;
};

inline bool write_file(const char* path, const void* data, std::size_t size) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

inline std::vector<unsigned char> read_file(const char* path) {
  std::vector<unsigned char> bytes;
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return bytes;
  unsigned char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(in);
  return bytes;
}

// Takes fields off the front of an input; a field past the end reads as
// zero bytes, so every input, however short, is a valid one.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t u8() { return at_end() ? 0 : data_[position_++]; }
  std::uint16_t u16() {
    const std::uint16_t low = u8();
    return static_cast<std::uint16_t>(low | u8() << 8);
  }
  std::uint32_t u32() {
    const std::uint32_t low = u16();
    return low | static_cast<std::uint32_t>(u16()) << 16;
  }
  // Up to `count` bytes (fewer when the input ends).
  std::string_view bytes(std::size_t count) {
    if (count > size_ - position_) count = size_ - position_;
    std::string_view taken(reinterpret_cast<const char*>(data_ + position_), count);
    position_ += count;
    return taken;
  }
  // Everything not taken yet.
  std::string_view rest() { return bytes(size_ - position_); }
  bool at_end() const { return position_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// A heap copy of `text` with its terminator and nothing more, so that the
// address sanitizer sees a read or write one byte past it.
inline std::unique_ptr<char[]> exact_text(std::string_view text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace fuzzing

// Each target defines it; libFuzzer calls it in the fuzz build, and
// fuzz/replay_main.cpp in the test build.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
