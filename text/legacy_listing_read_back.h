#pragma once
// What the legacy import (text/legacy_text_import.h) makes of a piece of a
// listing, found without a file set: the listing writer
// (text/legacy_listing.h) reads back each object line, type and slot it is
// about to write and writes it only when the import would give back what the
// set holds.
//
// A piece is read as the import reads a text file: comment blanking (a piece
// holding "/*" or byte 26 is refused outright, since it would swallow or end
// the rest of the listing), lines of at most 6143 characters, each cut at a
// form feed and trimmed, empty lines skipped, split and continued by the
// shared line rules (text/object_text_lines.h). A piece must start and end
// outside a multi-line value, so that pieces can follow one another.
//
// The values are those the store would keep: a number (kind 'f') for a
// value that reads as a decimal number, a text of kind 'c' (a text quoted
// whole loses its quotes), and for a multi-line value a text of kind 'x'
// whose elements each lose their quotes (one double quote alone becomes
// empty) and are joined again as list_append joins them, so that empty
// elements at the front vanish.
#include <string>
#include <string_view>
#include <vector>

namespace legacy {

// One thing the import would do for a line (or a multi-line value).
struct ImportedLine {
  enum class Kind { object, type, slot } kind = Kind::slot;
  std::string name;   // object name, or slot name as written
  std::string key;    // the name lowered (the import's keyword test)
  std::string text;   // kinds 'c' and 'x': the text as stored; "type": the element appended
  char value_kind = 0;  // 'f', 'c' or 'x' for a slot
  double number = 0.0;  // kind 'f'
};

// Reads `piece`; true with the lines in `out`, or false with the reason
// ("a line of 6151 characters, longer than the import reads at once") in
// `reason`.
bool read_back_listing_piece(std::string_view piece, std::vector<ImportedLine>& out, std::string& reason);

// The store's form of a slot text given as `text` with `kind` ('c' or 'x').
std::string stored_text_of(std::string_view text, char kind);

// The type text after appending `element` to `type` (as obj_append_type does).
std::string appended_type(const std::string& type, const std::string& element);

}  // namespace legacy
