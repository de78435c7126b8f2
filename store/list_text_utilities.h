#pragma once
// List-text utilities of the fixed-signature family.
//
// A list text holds elements separated by one line feed. The element loops
// here take elements off the front of a list: an element is the text up to
// the next line feed, and that line feed goes with it. So a line feed at the
// front, or two in a row, gives an empty element of its own, and a line feed
// at the very end gives none.
#include <cstddef>
#include <string>
#include <string_view>

namespace fixed_signature {

inline constexpr std::size_t kNoCut = static_cast<std::size_t>(-1);

// Walks the elements of a list text from the front.
class ElementCursor {
 public:
  explicit ElementCursor(std::string_view list) : rest_(list) {}
  // The next element, cut to `max_length` characters; false when the list
  // is used up.
  bool next(std::string_view& element, std::size_t max_length = kNoCut);
  // The part of the list not taken yet.
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The first `max_length` characters of `text`.
std::string_view cut(std::string_view text, std::size_t max_length);

// The list with its first element equal to `element` removed: each element
// before it followed by a line feed, then the rest behind it; with no match,
// every element followed by a line feed. Elements are cut to `max_element`.
std::string without_first_equal(std::string_view list, std::string_view element,
                                std::size_t max_element = kNoCut);

// The list without the elements that begin with `prefix`; each kept element
// followed by a line feed. Elements are cut to `max_element`.
std::string without_prefixed(std::string_view list, std::string_view prefix,
                             std::size_t max_element = kNoCut);

// True when an element of the list equals `element`.
bool holds_element(std::string_view list, std::string_view element);

// Number of runs of characters other than line feeds.
std::size_t count_nonempty_lines(std::string_view text);

// Removes the C locale's white space from both ends of `text`, in place.
// False when nothing is left.
bool trim_white_space(char* text);

// Copies `text` into `out` (capacity bytes, at least 1), cut to fit.
void copy_cut(char* out, std::size_t capacity, std::string_view text);

// Writes `rebuilt` over `list`, whose text was `original_length` characters
// long, never writing more than that many characters.
void write_in_place(char* list, std::size_t original_length, const std::string& rebuilt);

}  // namespace fixed_signature
