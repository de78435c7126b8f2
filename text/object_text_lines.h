#pragma once
// Reading lines of a comment-blanked object text.
#include <cstddef>
#include <cstdio>

namespace objtext {

// Longest line read at once; a longer line is read as several lines.
inline constexpr std::size_t kMaxLineLength = 6143;
inline constexpr std::size_t kLineCapacity = kMaxLineLength + 1;

// Reads the next line of `in` into `line` (capacity bytes, at least 2): at
// most capacity - 1 bytes, up to a line feed, which is consumed and not
// stored (nor a carriage return right before it). A line that fills the
// buffer also consumes a line feed right behind it. Byte 26 ends the input:
// the bytes before it form the last line. False when no line is left.
// `length`, when given, receives the number of bytes stored before the
// terminator (a NUL read from the text may come earlier).
bool read_text_line(std::FILE* in, char* line, std::size_t capacity, std::size_t* length = nullptr);

}  // namespace objtext
