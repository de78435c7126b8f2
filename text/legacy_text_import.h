#pragma once
// The legacy store's text import: commands 15 (read a text file into a new
// file set) and 16 (add the objects of a text file to a file set).
//
// The text form and the pass are those of the current-store parser
// (objstore/object_text.h): the same comment blanking into R.p0, the same
// lines (text/object_text_lines.h), the same files of a pass
// (text/text_pass_files.h) and the same error report in R.obe
// (text/error_report.h). Where the import differs:
//   - the state of the pass lives in the request block: `continuing` (a
//     multi-line value is open), `import_error`, `line_number`, the text
//     path, R.p0, R.obe and the current line in the working area, the
//     streams `input_file` and `report_file`, and the work texts
//     `scratch_name` (slot name) and `scratch_value` (value);
//   - "object : N" creates N with an empty type; an object of that name that
//     exists already ends the pass with 10 (9 when the record cannot be
//     written, also for a name over 127 characters);
//   - "type : T" (or a multi-line value of "type") appends T as one more
//     element of the current object's type list (4 when that fails);
//   - a slot line: a slot the current object has already gives 8; otherwise
//     the object's slot count rises by one and the slot is written with that
//     count as its slot number, so the numbers record the order of the text:
//     a number (kind 'f') when the value is not empty and reads as a decimal
//     number, else a text (kind 'c'); a finished multi-line value is a text
//     of kind 'x'. A record that cannot be written gives 5, a value grown
//     past 6143 characters 5 (a type: 4), a slot count past 32767 gives 4;
//   - a slot or "type" line before the first "object" line (or after an
//     "object" line that failed) writes nothing and gives 1;
//   - a line result other than 0 ends the pass; the report names the line.
//
// Command 15: creates the file set at `base` (replacing any there) after the
// text file was found, blanked and the report created; a failing pass leaves
// the objects written before the failing line.
//
// Command 16: first copies the five member files base.d01 .. base.d05 to
// "__tmp1" .. "__tmp5" in the working directory. When one cannot be copied
// it stops with 36 before anything changed (the copies it made are removed).
// Any failure after the backup (the set does not open, the text file, the
// report or the copy do not open, a line fails, the close fails) copies the
// backup back over the member files, so the set is as it was, byte for byte.
// After success and after a restore the "__tmp" files are gone; a file that
// could not be copied back keeps its "__tmp" copy.
//
// Both start with the descriptor's `touched` byte and change state cleared,
// and return 0 or a status (legacy/legacy_status.h and
// text/legacy_command_scope.h).
#include <cstdint>

#include "legacy/request_block.h"

namespace legacy {

uint32_t import_text_replacing(obj_request& request, const char* base);
uint32_t import_text_adding(obj_request& request, const char* base);

}  // namespace legacy
