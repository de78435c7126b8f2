#pragma once
// Whole-file reads, and writes that never leave a half-written file: the new
// content goes to a temporary file in the target's directory, is flushed to
// the disk, and is renamed over the target; then the directory is flushed.
#include <cstddef>
#include <string>
#include <vector>

namespace tulvex32 {

// Reads the whole file; false when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::vector<unsigned char>& bytes);

// Replaces `path` with `size` bytes of `data`. On failure the old file (if
// any) is left as it was, the temporary file is removed, and `error` (when
// given) receives the reason.
bool write_file_durably(const std::string& path, const void* data, std::size_t size,
                        std::string* error = nullptr);

// Removes `path` (a missing file counts as removed) and flushes its
// directory; false with `errno` set when the file could not be removed.
bool remove_file_durably(const std::string& path);

// The directory part of `path` ("." when it has none).
std::string directory_of(const std::string& path);

}  // namespace tulvex32
