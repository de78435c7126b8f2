#pragma once
// Whole-file reads, and writes that never leave a half-written file: the new
// content goes to a temporary file in the target's directory, is flushed to
// the disk, and is renamed over the target; then the directory is flushed.
// Each system call of a write can be made to fail by a test
// (tulvex32/fault_injection.h).
//
// Temporary files. The write of P makes its new content in P + ".tmp" and
// six random letters or digits (mkostemp), and holds an exclusive flock on
// that file from its creation until it is renamed over P or removed. A write
// killed on the way leaves the file behind, unlocked: the next write or
// removal of P removes every file of P's own pattern that it can lock
// without waiting (no live process is writing it) and leaves the others.
// Removal holds the lock and first checks that the name still leads to the
// file it locked; a write checks, once it holds the lock, that its new file
// is still there (a cleanup may have taken it between its creation and the
// lock) and else makes another. Files of other names are never touched.
#include <cstddef>
#include <string>
#include <vector>

namespace tulvex32 {

// Reads the whole file; false when it cannot be opened or read, or is no
// regular file (the open never blocks).
bool read_whole_file(const std::string& path, std::vector<unsigned char>& bytes);

// Replaces `path` with `size` bytes of `data`. False, with the reason in
// `error` (when given), unless the new file is in place and durable. No
// temporary file is left. A failure before the rename leaves the old file (if
// any) as it was; a failed directory flush after it leaves the new file in
// place, whole but perhaps not durable, so the write is to be made again.
// Removes the stale temporary files of `path` first.
bool write_file_durably(const std::string& path, const void* data, std::size_t size,
                        std::string* error = nullptr);

// Removes the temporary files that earlier writes of `path` left behind and
// no live process holds locked (see above); errors are ignored.
void remove_stale_temporary_files(const std::string& path);

// Removes `path` (a missing file counts as removed) and flushes its
// directory; false, with the reason in `error` (when given), when the file
// could not be removed or the directory could not be flushed.
bool remove_file_durably(const std::string& path, std::string* error = nullptr);

// The directory part of `path` ("." when it has none).
std::string directory_of(const std::string& path);

}  // namespace tulvex32
