/*
 * Gives a test its own working directory and byte-exact access to files. ScratchDir moves the
 * whole process, so relative names passed to the other helpers land in the scratch directory while
 * it lives. The readers return an empty result for a file that cannot be opened, and flip_byte
 * builds on read_bytes, so it throws for such a file.
 */
#include "support/test_support.h"

#include <unistd.h>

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

}  // namespace testsupport
