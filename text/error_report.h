#pragma once
// The error report of a pass over an object text (the file R.obe of
// text/text_pass_files.h), shared by the current-store parser and the legacy
// store's import. For a failing line it holds exactly these bytes and no
// other line ends:
//
//   "\nFATAL ERROR in the following line: (line number " L ")"
//   "\n>>>" line "<<<"
//   "\n     " error text
//
// L is the number of lines read (empty ones included) in decimal, `line` the
// last non-empty line read (trimmed, comments blanked), and the error text
// that of the legacy store, "VEM - error " C "." (obj_err_get_error_text),
// for the result code C.
#include <cstdint>
#include <cstdio>

namespace objtext {

// Writes the three report lines to `report` (nothing when it is null); does
// not close it. False when a write failed.
bool write_error_report(std::FILE* report, std::uint32_t line_number, const char* line, int code);

}  // namespace objtext
