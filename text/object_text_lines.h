#pragma once
// Reading and splitting the lines of a comment-blanked object text: the part
// of a pass over an object text that the current-store parser (ObParser) and
// the legacy store's import share.
//
// A line, as the pass sees it:
//   - at most 6143 characters up to a line feed (a carriage return right
//     before it belongs to the line end; a longer line is read as several);
//   - cut at its first form feed, then trimmed of blanks (spaces, tabs,
//     carriage returns); every line read is counted, an empty one is skipped;
//   - split at its first ':' into a name and a value, both trimmed; a line
//     that begins with ':' has an empty name and an empty value; a line
//     without ':' is a whole value while a multi-line value is open, else an
//     error (29);
//   - a value of "," stands for one blank and continues the value; a longer
//     value ending in ',' loses that comma, is trimmed again and continues;
//   - a name on a continuation line is an error (32); outside a multi-line
//     value an empty name is an error (31).
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace objtext {

// Longest line read at once; a longer line is read as several lines.
inline constexpr std::size_t kMaxLineLength = 6143;
inline constexpr std::size_t kLineCapacity = kMaxLineLength + 1;
// Line counts stop rising here, so that they always print as a signed
// 32-bit number.
inline constexpr std::uint32_t kMaxLineCount = INT32_MAX;

// Reads the next line of `in` into `line` (capacity bytes, at least 2): at
// most capacity - 1 bytes, up to a line feed, which is consumed and not
// stored (nor a carriage return right before it). A line that fills the
// buffer also consumes a line feed right behind it. Byte 26 ends the input:
// the bytes before it form the last line. False when no line is left.
bool read_text_line(std::FILE* in, char* line, std::size_t capacity);

// Cuts the text at its first form feed.
void cut_at_form_feed(char* text);

// Reads lines until one is not empty once cut at its form feed and trimmed;
// that line is left in `line`. Every line read, empty or not, adds one to
// `lines_read` (up to kMaxLineCount). False at the end of the input.
bool read_next_text_line(std::FILE* in, char* line, std::size_t capacity, std::uint32_t& lines_read);

// Splits `line` at its first ':' into `name` and `value` (each `capacity`
// bytes; texts are cut to fit), both trimmed. While `value_open` is false a
// line without ':' fails (both outputs empty); while it is true the whole
// trimmed line becomes the value.
bool split_text_line(const char* line, bool value_open, char* name, char* value, std::size_t capacity);

// One line taken apart.
struct TextLine {
  char name[kLineCapacity];
  char key[kLineCapacity];    // the name with ASCII letters lowered
  char value[kLineCapacity];  // trailing comma removed
  bool continues;             // the value ended in a comma
};

// Splits, lowers the key and applies the trailing-comma rule. 0, or the
// error of the line: OB_TEXT_NO_COLON (29), OB_TEXT_EMPTY_NAME (31),
// OB_TEXT_NAMED_CONTINUATION (32) of objstore/object_text.h.
int parse_text_line(const char* line, bool value_open, TextLine& parts);

}  // namespace objtext
