/*
 * Turns the bytes of a blanked text into name and value pairs. read_next_text_line builds on
 * read_text_line and skips empty lines; parse_text_line then splits the line it left and applies
 * the comma rule. Nothing is remembered between calls except the stream position, so the caller
 * keeps the line count and says whether a multi-line value is open.
 */
#include "text/object_text_lines.h"

#include <cstring>

#include "objstore/object_text.h"
#include "text/comment_blanking.h"
#include "tulvex32/services.h"
#include "zqlista/zqlista.h"

namespace objtext {

namespace {

// Copies `text` into `out` (capacity bytes), cut to fit.
void copy_cut(char* out, std::size_t capacity, const char* text, std::size_t length) {
  // One byte is kept for the terminator: with a capacity of 6144, a text of 7000 bytes is cut to
  // 6143.
  if (length >= capacity) length = capacity - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace

bool read_text_line(std::FILE* in, char* line, std::size_t capacity) {
  std::size_t length = 0;
  bool any = false;
  while (length + 1 < capacity) {
    const int c = getc_unlocked(in);
    if (c == EOF) break;
    if (c == kEndOfTextByte) {
      ungetc(c, in);  // every later read ends here too
      break;
    }
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      // A carriage return ends the line only together with a line feed; in "a\rb" it is stored
      // like any other character.
      const int next = getc_unlocked(in);
      if (next == '\n') break;
      if (next != EOF) ungetc(next, in);
    }
    line[length++] = static_cast<char>(c);
  }
  // True only when the buffer filled up, as each break leaves room. Without this step a line of
  // exactly 6143 characters would be followed by an empty line that is counted too.
  if (length + 1 >= capacity) {
    const int next = getc_unlocked(in);
    if (next != '\n' && next != EOF) ungetc(next, in);
  }
  line[length] = '\0';
  return any;
}

void cut_at_form_feed(char* text) {
  if (char* form_feed = std::strchr(text, '\f')) *form_feed = '\0';
}

bool read_next_text_line(std::FILE* in, char* line, std::size_t capacity, std::uint32_t& lines_read) {
  while (read_text_line(in, line, capacity)) {
    // Cutting before trimming also removes the blanks in front of the form feed.
    cut_at_form_feed(line);
    text_remove_initial_and_trailing_blanks(line);
    if (lines_read < kMaxLineCount) ++lines_read;
    if (line[0] != '\0') return true;
  }
  return false;
}

bool split_text_line(const char* line, bool value_open, char* name, char* value, std::size_t capacity) {
  name[0] = '\0';
  value[0] = '\0';
  // Succeeds with an empty name, so that parse_text_line reports the empty name and not a missing
  // colon.
  if (line[0] == ':') return true;
  const char* rest = nullptr;
  const std::size_t first = list_get_first_element_length(line, &rest, ':');
  if (first > 0 && rest != nullptr) {
    copy_cut(name, capacity, line, first);
    text_remove_initial_and_trailing_blanks(name);
    copy_cut(value, capacity, rest, std::strlen(rest));
    text_remove_initial_and_trailing_blanks(value);
    return true;
  }
  if (!value_open) return false;
  copy_cut(value, capacity, line, std::strlen(line));
  text_remove_initial_and_trailing_blanks(value);
  return true;
}

int parse_text_line(const char* line, bool value_open, TextLine& parts) {
  parts.continues = false;
  if (!split_text_line(line, value_open, parts.name, parts.value, sizeof parts.value)) {
    parts.key[0] = '\0';
    return OB_TEXT_NO_COLON;
  }
  text_to_lower_new(parts.name, parts.key, sizeof parts.key);

  const std::size_t value_length = std::strlen(parts.value);
  // A lone comma needs its own case, since removing it would leave nothing. From a longer value
  // only one comma goes: "a,," becomes "a,".
  if (std::strcmp(parts.value, ",") == 0) {
    std::strcpy(parts.value, " ");
    parts.continues = true;
  } else if (value_length > 1 && parts.value[value_length - 1] == ',') {
    parts.value[value_length - 1] = '\0';
    text_remove_initial_and_trailing_blanks(parts.value);
    parts.continues = true;
  }

  if (value_open && parts.name[0] != '\0') return OB_TEXT_NAMED_CONTINUATION;
  if (!value_open && parts.name[0] == '\0') return OB_TEXT_EMPTY_NAME;
  return 0;
}

}  // namespace objtext
