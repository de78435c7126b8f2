// What the legacy import makes of a piece of a listing, without a file set.
#include "text/legacy_listing_read_back.h"

#include <memory>

#include "legacy/record_format.h"
#include "text/comment_blanking.h"
#include "text/object_text_lines.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The size test keeps a lone double quote from counting as both ends of a pair. The two-character
// text "" does count and strips to nothing.
bool quoted(std::string_view s) { return s.size() >= 2 && s.front() == '"' && s.back() == '"'; }

// The line as the import's line reading leaves it: cut at its first form
// feed (or NUL), without the blanks around it.
std::string_view trimmed_line(std::string_view raw) {
  // The explicit length 2 is needed: without it the set would end before its NUL and only form
  // feeds would cut the line.
  const std::size_t cut = raw.find_first_of(std::string_view("\f\0", 2));
  if (cut != std::string_view::npos) raw = raw.substr(0, cut);
  while (!raw.empty() && is_line_blank(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_line_blank(raw.back())) raw.remove_suffix(1);
  return raw;
}

// The state of the import between lines: a multi-line value open or not.
class PieceReader {
 public:
  explicit PieceReader(std::vector<ImportedLine>& out) : out_(out) {}

  // Takes one trimmed, non-empty line. A line that opens or continues a value returns true without
  // adding to the output; the entry is pushed only once the closing line arrives.
  bool line(const std::string& text, std::string& reason) {
    // The same text can split differently inside an open value, so the parser needs the current
    // state as well as the line.
    if (const int error = objtext::parse_text_line(text.c_str(), continuing_, *parts_); error != 0) {
      reason = "the import would stop at one of its lines with error " + std::to_string(error);
      return false;
    }
    const objtext::TextLine& parts = *parts_;
    const bool is_type = std::string_view(parts.key) == "type";
    if (parts.continues) {
      if (!continuing_) {
        continuing_ = true;
        open_is_type_ = is_type;
        // Copied into own strings, because the next line overwrites the shared parts buffer.
        open_name_ = parts.name;
        open_key_ = parts.key;
        open_value_ = parts.value;
        return true;
      }
      return append(parts.value, reason);
    }
    if (continuing_) {
      continuing_ = false;
      if (!append(parts.value, reason)) return false;
      if (open_is_type_) {
        push(ImportedLine::Kind::type, "type", "type", open_value_);
      } else {
        // Quotes come off only here, after all pieces are joined, so the length limit in append
        // counts them too. Pieces "a" and "", both quoted, gather with a line feed between them
        // and are stored as a, line feed, nothing.
        ImportedLine& slot = push(ImportedLine::Kind::slot, open_name_, open_key_, stored_text_of(open_value_, 'x'));
        slot.value_kind = 'x';
      }
      return true;
    }
    if (std::string_view(parts.key) == "object") {
      push(ImportedLine::Kind::object, parts.value, "object", "");
      return true;
    }
    if (is_type) {
      push(ImportedLine::Kind::type, parts.name, parts.key, parts.value);
      return true;
    }
    double number = 0.0;
    // An empty value skips the number conversion and becomes a 'c' slot with empty text.
    if (parts.value[0] != '\0' && convert_todouble(parts.value, &number) == 0) {
      ImportedLine& slot = push(ImportedLine::Kind::slot, parts.name, parts.key, "");
      slot.value_kind = 'f';
      slot.number = number;
    } else {
      ImportedLine& slot = push(ImportedLine::Kind::slot, parts.name, parts.key, stored_text_of(parts.value, 'c'));
      slot.value_kind = 'c';
    }
    return true;
  }

  bool ended_outside_value(std::string& reason) const {
    if (continuing_) reason = "the import would end inside a multi-line value (error 27)";
    return !continuing_;
  }

 private:
  bool append(const char* piece, std::string& reason) {
    const std::string_view added(piece);
    // The 1 counts the joining line feed: at a limit of 6143, an open value of 6000 characters
    // accepts a piece of 142 but not one of 143.
    if (open_value_.size() + 1 + added.size() > kMaxText) {
      reason = "the value would grow past the 6143 characters the import keeps";
      return false;
    }
    (open_value_ += '\n') += added;
    return true;
  }

  // The returned reference holds only until the next push, which may move the vector's elements;
  // callers finish filling the entry at once.
  ImportedLine& push(ImportedLine::Kind kind, std::string name, std::string key, std::string text) {
    ImportedLine& line = out_.emplace_back();
    line.kind = kind;
    line.name = std::move(name);
    line.key = std::move(key);
    line.text = std::move(text);
    return line;
  }

  std::vector<ImportedLine>& out_;
  // About 18 KB: not on the stack.
  std::unique_ptr<objtext::TextLine> parts_ = std::make_unique<objtext::TextLine>();
  bool continuing_ = false;
  bool open_is_type_ = false;
  std::string open_name_;
  std::string open_key_;
  std::string open_value_;
};

}  // namespace

// For kinds other than 'x' the text is treated as a whole and loses at most one outer pair of
// quotes, so ""a"" keeps its inner pair.
std::string stored_text_of(std::string_view text, char kind) {
  if (kind != 'x') return std::string(quoted(text) ? text.substr(1, text.size() - 2) : text);
  std::string joined;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view element = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (element == "\"")
      element = {};
    else if (quoted(element))
      element = element.substr(1, element.size() - 2);
    // As list_append joins: an element alone when the list is still empty.
    if (joined.empty())
      joined = element;
    else
      (joined += '\n') += element;
    // Tested after the element is joined, so a text ending in a line feed still yields its last,
    // empty element: "a\n" stays "a\n", while "\na" becomes "a".
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return joined;
}

// An empty element added to a non-empty type leaves a trailing line feed; added to an empty type
// it leaves no trace.
std::string appended_type(const std::string& type, const std::string& element) {
  return type.empty() ? element : type + '\n' + element;
}

// On false, `out` may already hold entries from earlier lines, so it is meaningful only after
// true.
bool read_back_listing_piece(std::string_view piece, std::vector<ImportedLine>& out, std::string& reason) {
  out.clear();
  if (piece.find("/*") != std::string_view::npos) {
    reason = "it holds the comment mark \"/*\", which the import blanks out together with what follows";
    return false;
  }
  if (piece.find(static_cast<char>(objtext::kEndOfTextByte)) != std::string_view::npos) {
    reason = "it holds byte 26, which ends the import's input";
    return false;
  }
  PieceReader reader(out);
  for (std::size_t start = 0;;) {
    const std::size_t end = piece.find('\n', start);
    std::string_view raw = piece.substr(start, end == std::string_view::npos ? piece.npos : end - start);
    // A carriage return right before the line feed belongs to the line end.
    if (end != std::string_view::npos && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // Measured before trimming, so indentation counts: 8 blanks and 6136 further characters make
    // 6144, one over the limit.
    if (raw.size() > objtext::kMaxLineLength) {
      reason = "a line of " + std::to_string(raw.size()) + " characters, longer than the " +
               std::to_string(objtext::kMaxLineLength) + " the import reads as one line";
      return false;
    }
    const std::string_view line = trimmed_line(raw);
    // Blank lines never reach the reader, so they neither close an open value nor add an empty
    // element to it.
    if (!line.empty() && !reader.line(std::string(line), reason)) return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return reader.ended_outside_value(reason);
}

}  // namespace legacy
