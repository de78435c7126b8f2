#pragma once
// The files of one pass over an object text, shared by the current-store
// parser and the legacy store's import. For a text path P whose root R is P
// cut at its last '.' (all of P when it has none; that '.' may lie in a
// directory name):
//
//   file      made                                  after the pass
//   --------  ------------------------------------  -------------------------
//   P         by the user; must be a regular file   untouched
//   R.p0      comment-blanked copy, before the pass  deleted
//   R.obe     created empty before the pass          deleted after a success;
//                                                    the report of a failing
//                                                    line (text/error_report.h)
//
// R, R.p0 and R.obe fit in 511 characters, and neither work file may be P
// itself; otherwise the pass is refused before any file is made.
#include <cstddef>
#include <cstdio>

namespace objtext {

// Paths of the pass, terminator included.
inline constexpr std::size_t kPathCapacity = 512;

// `path` cut at its last '.' into `root` (capacity bytes); false when the
// root does not fit.
bool text_root(const char* path, char* root, std::size_t capacity);

// R.p0 into `copy` and R.obe into `report`, kPathCapacity bytes each. False
// (both emptied) when they do not fit or one of them is the text file.
bool make_pass_paths(const char* text_path, char* copy, char* report);

// True when `path` opens for reading as a regular file. The test never
// blocks: a FIFO, a device or a directory is refused.
bool can_read_text(const char* path);

// Creates the empty report file and opens the comment-blanked copy (when
// `copied`) for reading. OB_TEXT_LOADED (1) with both streams open;
// otherwise OB_TEXT_REPORT_NOT_CREATED (33) or OB_TEXT_CANNOT_OPEN (26),
// with neither stream open and the copy removed.
int open_pass_streams(const char* copy, const char* report, bool copied, std::FILE*& report_stream,
                      std::FILE*& input_stream);

}  // namespace objtext
