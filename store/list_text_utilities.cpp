/*
 * Takes list texts apart and puts them together again. ElementCursor moves a view along the text
 * without copying, so its elements are valid only as long as the list's own storage. The search
 * and removal functions loop over it, and the removals build a new string. copy_cut and
 * write_in_place bring text back into fixed buffers, cut to fit and terminated.
 */
#include "store/list_text_utilities.h"

#include <cstring>

namespace fixed_signature {

bool ElementCursor::next(std::string_view& element, std::size_t max_length) {
  if (rest_.empty()) return false;
  const std::size_t end = rest_.find('\n');
  if (end == std::string_view::npos) {
    element = cut(rest_, max_length);
    rest_ = {};
  } else {
    // Only the element handed out is cut, while all of it leaves the list: "abcdef\nx" with
    // max_length 3 gives "abc", then "x".
    element = cut(rest_.substr(0, end), max_length);
    rest_.remove_prefix(end + 1);
  }
  return true;
}

std::string_view cut(std::string_view text, std::size_t max_length) {
  return text.size() > max_length ? text.substr(0, max_length) : text;
}

std::string without_first_equal(std::string_view list, std::string_view element, std::size_t max_element) {
  std::string rebuilt;
  // One more than the list, because without a match "a\nb" (3 characters) becomes "a\nb\n" (4).
  rebuilt.reserve(list.size() + 1);
  ElementCursor cursor(list);
  std::string_view item;
  while (cursor.next(item, max_element)) {
    if (item == element) {
      // The rest is appended as it stands, neither cut nor given a closing line feed.
      rebuilt.append(cursor.rest());
      return rebuilt;
    }
    rebuilt.append(item);
    rebuilt.push_back('\n');
  }
  return rebuilt;
}

std::string without_prefixed(std::string_view list, std::string_view prefix, std::size_t max_element) {
  std::string rebuilt;
  rebuilt.reserve(list.size() + 1);
  ElementCursor cursor(list);
  std::string_view item;
  while (cursor.next(item, max_element)) {
    // An element shorter than the prefix is kept; an empty prefix drops every element.
    if (item.substr(0, prefix.size()) == prefix) continue;
    rebuilt.append(item);
    rebuilt.push_back('\n');
  }
  return rebuilt;
}

bool holds_element(std::string_view list, std::string_view element) {
  ElementCursor cursor(list);
  std::string_view item;
  while (cursor.next(item)) {
    if (item == element) return true;
  }
  return false;
}

std::size_t count_nonempty_lines(std::string_view text) {
  std::size_t lines = 0;
  bool in_line = false;
  for (const char c : text) {
    if (c == '\n') {
      in_line = false;
    } else if (!in_line) {
      // Counted at the first character of a run, so "\n\na\nb" gives 2.
      in_line = true;
      ++lines;
    }
  }
  return lines;
}

namespace {
bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

bool trim_white_space(char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0 && is_white_space(text[length - 1])) --length;
  std::size_t start = 0;
  while (start < length && is_white_space(text[start])) ++start;
  // The ranges can overlap, hence memmove: "  ab " has length 4 and start 2, so two characters
  // move to the front.
  std::memmove(text, text + start, length - start);
  text[length - start] = '\0';
  return length > start;
}

void copy_cut(char* out, std::size_t capacity, std::string_view text) {
  const std::size_t length = text.size() < capacity ? text.size() : capacity - 1;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (length > 0) std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

void write_in_place(char* list, std::size_t original_length, const std::string& rebuilt) {
  // The capacity includes the terminator. With an original length of 3, "a\nb\n" is written as
  // "a\nb", without the added line feed.
  copy_cut(list, original_length + 1, rebuilt);
}

}  // namespace fixed_signature
