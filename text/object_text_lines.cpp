#include "text/object_text_lines.h"

#include "text/comment_blanking.h"

namespace objtext {

bool read_text_line(std::FILE* in, char* line, std::size_t capacity, std::size_t* stored) {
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
      const int next = getc_unlocked(in);
      if (next == '\n') break;
      if (next != EOF) ungetc(next, in);
    }
    line[length++] = static_cast<char>(c);
  }
  if (length + 1 >= capacity) {
    const int next = getc_unlocked(in);
    if (next != '\n' && next != EOF) ungetc(next, in);
  }
  line[length] = '\0';
  if (stored != nullptr) *stored = length;
  return any;
}

}  // namespace objtext
