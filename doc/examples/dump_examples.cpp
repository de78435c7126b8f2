// Makes small example files with the library and prints their bytes,
// annotated, for doc/formats.md:
//   1. a container file of the current store and its object-file entry;
//   2. the five member files of a legacy file set holding two objects;
//   3. an engine data file and its index file made with the engine directly,
//      with one block scrambled step by step;
//   4. an object file written as text, what it loads as, and an error report.
//
// Everything printed is deterministic: the files are made in a scratch
// directory whose path is never printed, and no ZIP header field (times,
// compressed sizes) is shown. The output is compared with
// doc/examples/expected.txt by the test doc_examples.
//
// The bytes are read back from disk and decoded here, field by field, from
// the layouts documented beside the code that writes them; the engine's own
// unscrambling turns stored pieces back into plain bytes.
#include <stdarg.h>
#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "engine/isam.h"
#include "engine/scramble.h"
#include "objstore/current_store.h"
#include "objstore/legacy_store.h"
#include "objstore/object_text.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- reading ---------------------------------------------------------------

Bytes read_file(const std::string& path) {
  // Opened in binary mode so that the bytes reach the dumps as they are on disk. A file that
  // cannot be opened throws, while an empty one gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps each '\n' as one byte, so the file has exactly the size that text_example
// prints from the string. The stream state is tested after the write, which covers a failed open
// as well.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The bounds check behind the readers below. Testing `at` first keeps b.size() - at from wrapping,
// and comparing n with that rest avoids the sum at + n, which could overflow. With 10 bytes, at =
// 8 and n = 4 throws because 4 > 2; at = 10 with n = 0 passes, which lets an empty field at the
// very end be printed.
void need(const Bytes& b, size_t at, size_t n) {
  if (at > b.size() || n > b.size() - at) throw std::runtime_error("field beyond the end of the bytes");
}
// Low byte first: the shift binds tighter than the or, so bytes 13 00 give 0x0013 = 19.
uint16_t le16(const Bytes& b, size_t at) {
  need(b, at, 2);
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// shifted by 24 would not fit.
uint32_t le32(const Bytes& b, size_t at) {
  need(b, at, 4);
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The same four bytes read as signed. ff ff ff ff becomes -1, the value tested for "any length" in
// a data header and for "none" in a node pointer.
int32_t ile32(const Bytes& b, size_t at) { return static_cast<int32_t>(le32(b, at)); }
// Gathers the bytes from the highest down to the lowest, then copies the bit pattern into a
// double, so the result does not depend on the byte order of an integer in memory. The stored
// bytes 00 00 00 00 00 00 1e 40 give 0x401e000000000000, which is 7.5.
double lef64(const Bytes& b, size_t at) {
  need(b, at, 8);
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | b[at + static_cast<size_t>(i)];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
// Returns a copy, so a caller can unscramble it without touching the file's bytes. A range that
// reaches past the end throws before any iterator is formed.
Bytes slice(const Bytes& b, size_t at, size_t n) {
  need(b, at, n);
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// ---- output ----------------------------------------------------------------

// printf to standard output without the blanks that padding leaves at the
// ends of lines, so that the dumps can be pasted into documents as they are.
__attribute__((format(printf, 1, 2))) void emit(const char* format, ...) {
  // The arguments are walked twice, once to measure and once to write. A va_list is used up by the
  // first pass, so its copy has to be taken before that pass.
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // One byte more than the measured length, because vsnprintf also writes a terminating NUL; the
  // resize below cuts it off again. A negative result from the measuring pass leaves an empty
  // text.
  std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::string out;
  // Takes the text line by line and puts back just the newlines that were there. "a  \nb " becomes
  // "a\nb". When the text ends in '\n', the last round sees an empty line and leaves through the
  // break, so no newline is added.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // find_last_not_of gives npos for a line of blanks alone, which then becomes an empty line.
    // Tabs and other white space are kept.
    size_t last = line.find_last_not_of(' ');
    out += last == std::string::npos ? std::string() : line.substr(0, last + 1);
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  std::fputs(out.c_str(), stdout);
}

// ---- text of bytes ---------------------------------------------------------

std::string hex(const Bytes& b, size_t at, size_t n) {
  // Two digits a byte with one blank between, so n bytes take 3n - 1 characters: 47 for the 16
  // bytes of a `field` line and 23 for the 8 of a `pair` line, the widths of their format strings.
  // The caller must have checked the range, as both of them do through need().
  std::string out;
  char cell[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(cell, sizeof cell, "%02x", b[at + i]);
    if (i) out += ' ';
    out += cell;
  }
  return out;
}

// A quoted C-like spelling: \0, \n, \xNN for other bytes outside 0x20-0x7E.
std::string spelled(const Bytes& b, size_t at, size_t n) {
  // A byte is tested as NUL, newline, quote or backslash before the printable range, since the
  // last two lie inside that range and would otherwise go out without their backslash.
  std::string out = "\"";
  char cell[8];
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = b[at + i];
    if (c == 0) {
      out += "\\0";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(cell, sizeof cell, "\\x%02x", c);
      out += cell;
    }
  }
  return out + "\"";
}
std::string spelled(const std::string& s) { return spelled(Bytes(s.begin(), s.end()), 0, s.size()); }

// 17 significant digits are enough to tell any two doubles apart, and %g drops trailing zeros, so
// 7.5 still prints as 7.5.
std::string number_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// An empty range counts as zero. The range must lie inside b.
bool all_zero(const Bytes& b, size_t at, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (b[at + i] != 0) return false;
  return true;
}

void heading(const std::string& title) { emit("\n## %s\n\n", title.c_str()); }
void subheading(const std::string& title) { emit("\n### %s\n\n", title.c_str()); }

// ---- one column: bytes stored as they are --------------------------------------
// "  offset  hex (16 a line)  meaning"; a run of zero bytes longer than a line
// at the end of a field is shown as "00 x N".

void field(const Bytes& b, size_t at, size_t n, const std::string& meaning) {
  // `done` counts the bytes already shown. The `|| first` in the loop condition makes an empty
  // field print one line with its meaning, and the break on take == 0 ends the loop after it.
  need(b, at, n);
  size_t done = 0;
  bool first = true;
  while (done < n || first) {
    size_t left = n - done;
    std::string cells;
    size_t take = left < 16 ? left : 16;
    // The whole rest of the field must be zero, so zeros followed by other bytes are written out.
    // A 33-byte field holding "id" shows 16 bytes in hex and then "00 x 17"; a rest of exactly 16
    // zeros is still written out in full.
    if (left > 16 && all_zero(b, at + done, left)) {
      cells = "00 x " + std::to_string(left);
      take = left;
    } else {
      cells = hex(b, at + done, take);
    }
    emit("  %06zx  %-47s  %s\n", at + done, cells.c_str(), first ? meaning.c_str() : "");
    first = false;
    done += take;
    if (take == 0) break;
  }
}

// ---- two columns: a scrambled piece and its plain bytes -----------------------
// A piece is what the engine scrambles as one unit: 8-byte TEA blocks from its
// first byte, then a tail of n mod 8 bytes XORed with 17, 34, 51, ...

struct Piece {
  // Where stored[0] lies in the file. `pair` adds it to its offset within the piece, so the
  // printed offsets are file offsets.
  size_t file_offset = 0;
  Bytes stored;
  // Has the same size as `stored`, so one offset addresses the same byte in both; the two columns
  // of `pair` rely on that.
  Bytes plain;
};

// The bounds must be exactly those the engine scrambled with. Blocks are counted from the first
// byte and the tail is what n leaves over 8, so a cut that starts or ends elsewhere would
// unscramble to other bytes. A 3-byte piece has no block, just the tail: a stored 31 gives 31 ^ 11
// = 20 in hex. Without scrambling both columns hold the same bytes.
Piece cut_piece(const Bytes& file, size_t at, size_t n, bool scrambled) {
  Piece p;
  p.file_offset = at;
  p.stored = slice(file, at, n);
  p.plain = p.stored;
  if (scrambled && n > 0) isam_unscramble(p.plain.data(), p.plain.size());
  return p;
}

// Names just the parts that exist: 19 gives "19 bytes: 2 TEA blocks + 3-byte XOR tail", 3 gives "3
// bytes: 3-byte XOR tail" and 8 gives "8 bytes: 1 TEA block".
std::string piece_shape(size_t n) {
  std::string text = std::to_string(n) + " bytes: ";
  if (n / 8) text += std::to_string(n / 8) + (n / 8 == 1 ? " TEA block" : " TEA blocks");
  if (n / 8 && n % 8) text += " + ";
  if (n % 8) text += std::to_string(n % 8) + "-byte XOR tail";
  return text;
}

// The column widths must stay equal to those in the format string of `pair`, whose lines follow
// this heading.
void piece_columns() { emit("  %-6s  %-23s  %-23s  %s\n", "offset", "stored", "plain", "meaning"); }

// Bytes `at`..`at + n` of the piece, 8 a line; a run of plain zero bytes
// longer than a line at the end of the field is shown as "00 x N".
void pair(const Piece& p, size_t at, size_t n, const std::string& meaning) {
  // The check on `plain` covers `stored` too, as both have one size. The loop has the form of the
  // one in `field`, with 8 bytes a line to make room for the second column.
  need(p.plain, at, n);
  size_t done = 0;
  bool first = true;
  while (done < n || first) {
    size_t left = n - done;
    size_t take = left < 8 ? left : 8;
    std::string stored, plain;
    // The decision looks at the plain bytes because scrambled zeros are not zero in the file; the
    // stored column then gives just the number of bytes left out. A 128-byte name field holding
    // "Machine" and zeros takes two lines: 8 bytes, then "00 x 120".
    if (left > 8 && all_zero(p.plain, at + done, left)) {
      stored = "(" + std::to_string(left) + " bytes)";
      plain = "00 x " + std::to_string(left);
      take = left;
    } else {
      stored = hex(p.stored, at + done, take);
      plain = hex(p.plain, at + done, take);
    }
    emit("  %06zx  %-23s  %-23s  %s\n", p.file_offset + at + done, stored.c_str(), plain.c_str(),
                first ? meaning.c_str() : "");
    first = false;
    done += take;
    if (take == 0) break;
  }
}

// A zero-terminated text field of `width` bytes: its text and the zeros after.
std::string text_in(const Bytes& b, size_t at, size_t width) {
  // Stops at the first zero or at the full width, so text that fills its field with no terminator
  // comes back whole. at + width must lie inside b.
  size_t n = 0;
  while (n < width && b[at + n] != 0) ++n;
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// ---- engine data files -----------------------------------------------------------

// Prints the fields of one record's plain data; `data` is the data piece.
using RecordFields = std::function<void(const Piece& data)>;

// Shared by data files and index files, which begin with the same four bytes.
void dump_signature(const Bytes& f) { field(f, 0, 4, "signature: version byte 0x20, \"KWB\""); }

// Signature, header, field definitions and every record up to the end offset.
void dump_data_file(const Bytes& f, bool scrambled, const RecordFields& fields) {
  // The header takes 24 bytes, the field definitions follow it, and the records run on without
  // gaps up to the end offset. The walk needs the area length to find the first record and each
  // record's own length to find the next.
  emit("Signature, header and field definitions (never scrambled):\n\n");
  dump_signature(f);
  field(f, 4, 4, "record count " + std::to_string(ile32(f, 4)) + " (deleted ones included)");
  field(f, 8, 4, "deleted count " + std::to_string(ile32(f, 8)));
  int32_t record_length = ile32(f, 12);
  field(f, 12, 4,
        "record length " + std::to_string(record_length) + (record_length == -1 ? " (any length)" : " (fixed)"));
  int32_t end = ile32(f, 16);
  char end_hex[16];
  std::snprintf(end_hex, sizeof end_hex, "0x%" PRIx32, static_cast<uint32_t>(end));
  field(f, 16, 4, "end offset " + std::to_string(end) + " (" + end_hex + ")");
  int32_t area = ile32(f, 20);
  field(f, 20, 4, "field area length " + std::to_string(area) + " (" + std::to_string(area / 38) + " x 38)");
  // A definition is 38 bytes: 1 for the type, 33 caller bytes and 4 for the size. Two of them make
  // an area of 76, which puts the first record at 24 + 76 = 100.
  for (int32_t i = 0; i < area / 38; ++i) {
    size_t at = 24 + static_cast<size_t>(i) * 38;
    field(f, at, 1, "field " + std::to_string(i + 1) + ": type '" + std::string(1, static_cast<char>(f[at])) + "'");
    field(f, at + 1, 33, "  caller bytes " + spelled(text_in(f, at + 1, 33)) + " and zeros");
    field(f, at + 34, 4, "  size " + std::to_string(ile32(f, at + 34)));
  }
  size_t at = 24 + static_cast<size_t>(area);
  int number = 1;
  // The end offset bounds the walk, not the file size, since the file can go on with space that
  // holds no records yet.
  while (at < static_cast<size_t>(end)) {
    // The 3-byte record head is scrambled apart from the data. It has to be turned back first,
    // because the data length inside it tells where the data piece ends.
    Piece head = cut_piece(f, at, 3, scrambled);
    unsigned char status = head.plain[0];
    size_t length = le16(head.plain, 1);
    emit("\nRecord %d at %zu (0x%zx), %s:\n\n", number, at, at,
                scrambled ? "scrambled pieces shown as stored and plain" : "not scrambled");
    piece_columns();
    pair(head, 0, 1,
         std::string("status ") + (status == ' ' ? "0x20: live" : status == 'd' ? "'d': deleted" : "unknown") +
             "  [piece: " + piece_shape(3) + "]");
    pair(head, 1, 2, "data length " + std::to_string(length));
    // Data longer than 32500 bytes is two pieces, and the second starts its blocks and its XOR
    // tail afresh. 40000 bytes are cut into 32500 and 7500; unscrambled as one piece, they would
    // come out wrong from the second part on.
    size_t first = length > 32500 ? 32500 : length;
    Piece data = cut_piece(f, at + 3, first, scrambled);
    emit("  data [piece: %s]\n", piece_shape(first).c_str());
    // The field printer needs the whole data in one piece. Data cut in two is shown as plain runs
    // of bytes instead.
    if (first == length) {
      fields(data);
    } else {
      pair(data, 0, first, "first 32500 bytes of the data");
      Piece rest = cut_piece(f, at + 3 + first, length - first, scrambled);
      emit("  data [piece: %s]\n", piece_shape(length - first).c_str());
      pair(rest, 0, length - first, "the rest of the data");
    }
    // 3 head bytes and the data. From a first record at 100, data lengths 12 and 19 put the next
    // two at 115 and 137. Deleted records are stepped over in the same way, as they keep their
    // place and length.
    at += 3 + length;
    ++number;
  }
  if (at < f.size()) emit("\n%zu bytes after the end offset (space for new records)\n", f.size() - at);
}

// ---- engine index files ----------------------------------------------------------

struct Segment {
  // One part of a key. `length` gives the width of the text types 's' and 'n'; the other types
  // take theirs from fixed_length. `offset` is where the part lies in the data record.
  char type;
  uint16_t length;
  uint16_t offset;
};

// In the file this takes 132 bytes: 12 for the numbers, then 20 places of 6 bytes for segments.
// read_descriptor fills the members by position, so their order here must match its initialiser.
struct Descriptor {
  uint16_t max_entries;
  uint16_t node_size;
  int32_t root;
  int16_t segment_count;
  uint16_t key_length;
  std::vector<Segment> segments;
};

// Bytes that a value of this type takes in a key. 's' and 'n' fall to the default 0, so dump_key
// asks for their stored length before it comes here.
int fixed_length(char type) {
  switch (type) {
    case 'c': return 1;
    case 'h': case 'H': return 2;
    case 'i': case 'l': case 'L': case 'U': case 'f': return 4;
    case 'd': return 8;
    default: return 0;
  }
}

// Reads at most 20 segments, the number of places there are, so a larger stored count cannot run
// into the next descriptor; a negative one gives no segments. Within a place the type is at byte
// 0, the length at 2 and the segment's offset at 4, and byte 1 is passed over.
Descriptor read_descriptor(const Bytes& f, size_t at) {
  Descriptor d{le16(f, at), le16(f, at + 2), ile32(f, at + 4), static_cast<int16_t>(le16(f, at + 8)),
               le16(f, at + 10), {}};
  for (int s = 0; s < d.segment_count && s < 20; ++s) {
    size_t p = at + 12 + static_cast<size_t>(s) * 6;
    d.segments.push_back({static_cast<char>(f[p]), le16(f, p + 2), le16(f, p + 4)});
  }
  return d;
}

// A descriptor that no key uses: zeros but the type letters 's'.
bool empty_descriptor(const Bytes& f, size_t at) {
  // The letters stand at the first byte of each 6-byte place: 12, 18 and so on up to 126. Any
  // other byte that is not zero means the descriptor is not empty.
  for (size_t i = 0; i < 132; ++i) {
    bool letter = i >= 12 && (i - 12) % 6 == 0;
    if (f[at + i] != (letter ? 's' : 0)) return false;
  }
  return true;
}

// Turns the plain key bytes into a readable value by the type letter. Types without a case here,
// 'f' and 'd' among them, give an empty text, so their line shows the bytes alone.
std::string segment_value(const Bytes& b, size_t at, const Segment& s) {
  switch (s.type) {
    case 's':
    case 'n': return spelled(text_in(b, at, s.length)) + (s.type == 'n' ? " (compared ignoring case)" : "");
    case 'L': case 'U': return std::to_string(le32(b, at));
    case 'i': case 'l': return std::to_string(ile32(b, at));
    case 'H': return std::to_string(le16(b, at));
    case 'h': return std::to_string(static_cast<int16_t>(le16(b, at)));
    case 'c': return std::to_string(b[at]);
    default: return "";
  }
}

// An unused slot of a node: pointer -1 and a zero key.
bool empty_slot(const Bytes& node, size_t at, size_t stride) {
  // `stride` is the whole slot: a 4-byte pointer and then the key. Both halves must be blank,
  // because a slot with a zero key can still hold a pointer worth showing.
  return ile32(node, at) == -1 && all_zero(node, at + 4, stride - 4);
}

// The key values a slot holds, one line per segment, then the record offset.
void dump_key(const Piece& node, size_t at, const Descriptor& d, const std::string& prefix) {
  // `p` moves through the key as the segments are printed and ends at the record offset stored
  // behind them. An 8-byte text segment and that offset make 12 key bytes, or 16 with the pointer
  // in front.
  size_t p = at;
  for (const Segment& s : d.segments) {
    size_t n = s.type == 's' || s.type == 'n' ? s.length : static_cast<size_t>(fixed_length(s.type));
    pair(node, p, n, prefix + "key '" + std::string(1, s.type) + "': " + segment_value(node.plain, p, s));
    p += n;
  }
  pair(node, p, 4, prefix + "key record offset " + std::to_string(ile32(node.plain, p)));
}

// A node is one scrambled piece, so it is unscrambled whole before anything in it is read. Its
// last three bytes describe the rest: the entry count at size - 3 and the type letter at size - 1.
// The slots are filled from the front.
void dump_node(const Bytes& f, size_t at, const Descriptor& d, bool scrambled) {
  Piece node = cut_piece(f, at, d.node_size, scrambled);
  size_t size = d.node_size;
  int count = le16(node.plain, size - 3);
  char type = static_cast<char>(node.plain[size - 1]);
  bool leaf = type == 'l';
  emit("\nNode at %zu (0x%zx), %s, %d %s [piece: %s]:\n\n", at, at, leaf ? "leaf" : "branch", count,
              count == 1 ? "entry" : "entries", piece_shape(size).c_str());
  piece_columns();
  size_t stride = static_cast<size_t>(d.key_length) + 4;
  int slot = 0;
  // The slot at index `count` is printed even when it is blank, because a node has one pointer
  // more than it has keys. With M = 4 and two entries, slots 0 to 2 are shown and slot 3 is left
  // to the summary below if it is blank.
  for (; slot < d.max_entries; ++slot) {
    size_t p = static_cast<size_t>(slot) * stride;
    if (slot > count && empty_slot(node.plain, p, stride)) break;
    std::string name = "slot " + std::to_string(slot) + ": ";
    int32_t pointer = ile32(node.plain, p);
    // In a leaf, the pointers of the entries are offsets into the data file, while the one after
    // the last entry is an offset in this index file. In a branch all of them lead to nodes.
    std::string target = pointer == -1          ? "-1 (none)"
                         : leaf && slot < count ? "record at " + std::to_string(pointer)
                                                : "node at " + std::to_string(pointer);
    pair(node, p, 4, name + "pointer " + target);
    // An entry's key is decoded whatever it holds. The extra slot is decoded too if it has a
    // pointer or leftover key bytes; a blank one is shown as "no key".
    if (slot < count || !empty_slot(node.plain, p, stride))
      dump_key(node, p + 4, d, std::string(name.size(), ' '));
    else
      pair(node, p + 4, stride - 4, std::string(name.size(), ' ') + "no key");
  }
  if (slot < d.max_entries) {
    size_t p = static_cast<size_t>(slot) * stride;
    size_t n = static_cast<size_t>(d.max_entries - slot) * stride;
    // The loop above stopped at the first blank slot, which says nothing about those behind it.
    // They are checked here, and if one holds anything the whole rest is printed as bytes instead
    // of being called unused.
    bool all_empty = true;
    for (int j = slot; j < d.max_entries; ++j)
      if (!empty_slot(node.plain, static_cast<size_t>(j) * stride, stride)) all_empty = false;
    if (all_empty)
      emit("  %06zx  %-23s  %-23s  slots %d..%d: unused (pointer ff ff ff ff, key zero)\n",
                  node.file_offset + p, ("(" + std::to_string(n) + " bytes)").c_str(), "", slot,
                  d.max_entries - 1);
    else
      pair(node, p, n, "slots " + std::to_string(slot) + ".." + std::to_string(d.max_entries - 1));
  }
  // Node sizes count 4 bytes a segment, slots 4 bytes a key: with more than
  // one segment the last slot ends before the entry count.
  size_t slots_end = static_cast<size_t>(d.max_entries) * stride;
  if (slots_end < size - 3)
    pair(node, slots_end, size - 3 - slots_end, "not used: between the last slot and the entry count");
  pair(node, size - 3, 2, "entry count " + std::to_string(count));
  pair(node, size - 1, 1, std::string("node type '") + type + "'");
}

// The descriptors tell how to read the nodes, so they are printed and collected first. Just those
// below the key count are collected, though a used-looking descriptor above it is still printed
// field by field.
void dump_index_file(const Bytes& f, bool scrambled) {
  emit("Signature, key count and key descriptors (never scrambled):\n\n");
  dump_signature(f);
  int keys = static_cast<int16_t>(le16(f, 4));
  field(f, 4, 2, "key count " + std::to_string(keys));
  std::vector<Descriptor> descriptors;
  for (int k = 0; k < 8; ++k) {
    size_t at = 6 + static_cast<size_t>(k) * 132;
    // Neighbouring empty descriptors are joined into one line. With one key, k = 1 extends `last`
    // to 7 and the line stands for 7 x 132 = 924 bytes. Setting k to `last` lets the loop's own
    // increment step past the group.
    if (k >= keys) {
      int last = k;
      while (last + 1 < 8 && empty_descriptor(f, 6 + static_cast<size_t>(last + 1) * 132)) ++last;
      if (empty_descriptor(f, at)) {
        emit("  %06zx  %-47s  descriptors %d..%d: unused (zero but the segment type letters 's')\n", at,
                    ("(" + std::to_string((last - k + 1) * 132) + " bytes)").c_str(), k, last);
        k = last;
        continue;
      }
    }
    Descriptor d = read_descriptor(f, at);
    std::string name = "key " + std::to_string(k) + ": ";
    std::string pad(name.size(), ' ');
    field(f, at, 2, name + "M = " + std::to_string(d.max_entries) + " entries a node");
    field(f, at + 2, 2, pad + "S = " + std::to_string(d.node_size) + " bytes a node");
    field(f, at + 4, 4, pad + "root node at " + std::to_string(d.root));
    field(f, at + 8, 2, pad + std::to_string(d.segment_count) + " segment(s)");
    field(f, at + 10, 2, pad + "K = " + std::to_string(d.key_length) + " bytes a key value");
    for (size_t s = 0; s < d.segments.size(); ++s) {
      const Segment& seg = d.segments[s];
      field(f, at + 12 + s * 6, 6,
            pad + "segment " + std::to_string(s) + ": '" + std::string(1, seg.type) + "', length " +
                std::to_string(seg.length) + ", at record offset " + std::to_string(seg.offset));
    }
    // The rest of the 132 bytes after the segments that are in use. One segment ends at 12 + 6 =
    // 18 and leaves 114 bytes.
    size_t unused = at + 12 + d.segments.size() * 6;
    field(f, unused, at + 132 - unused,
          pad + "segments " + std::to_string(d.segments.size()) + "..19 unused: 's' then five zeros each");
    if (k < keys) descriptors.push_back(d);
  }
  // The nodes are read below with a single descriptor and a single node size. With several keys in
  // one file, nothing in this walk would tell which descriptor a node belongs to.
  if (descriptors.size() != 1) throw std::runtime_error("the examples have index files of one key");
  const Descriptor& d = descriptors[0];
  // 4 signature bytes, 2 for the key count and 8 x 132 for the descriptors: 1062.
  size_t at = 1062;
  emit("\nNodes from offset 1062, %u bytes each, %s:\n", d.node_size,
              scrambled ? "each scrambled as one piece" : "not scrambled");
  // Goes through the nodes in file order, not down from the root, so a node is shown whether or
  // not a pointer leads to it. The root's offset in the descriptor tells which of them is the top
  // one.
  while (at + d.node_size <= f.size()) {
    dump_node(f, at, d, scrambled);
    at += d.node_size;
  }
}

// ---- 1. container file -----------------------------------------------------------

struct ZipEntry {
  std::string name;
  // The uncompressed contents; `method` tells how the archive keeps them.
  Bytes bytes;
  int method = 0;
};

// Collects the entries in archive order with their contents unpacked. The archive is opened for
// reading and closed with zip_discard on every path, so nothing is written back to it.
std::vector<ZipEntry> read_container(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) throw std::runtime_error("cannot open " + path);
  std::vector<ZipEntry> entries;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_uint64_t index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    // The raw flag asks for the name's bytes as stored, with no conversion to another encoding;
    // the dump is meant to show those very bytes. The pointer belongs to the archive, so the name
    // is copied into the entry before the archive is closed.
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (name == nullptr || zip_stat_index(archive, index, 0, &st) != 0) {
      zip_discard(archive);
      throw std::runtime_error("cannot read the entries of " + path);
    }
    ZipEntry entry{name, Bytes(st.size), st.comp_method};
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    // st.size is the uncompressed size. An error or a short read gives another number and fails
    // the comparison, and an empty entry passes with 0 == 0. The file is closed before the result
    // is looked at, so a failure does not leave it open.
    bool ok = file != nullptr &&
              zip_fread(file, entry.bytes.data(), entry.bytes.size()) == static_cast<zip_int64_t>(entry.bytes.size());
    if (file != nullptr) zip_fclose(file);
    if (!ok) {
      zip_discard(archive);
      throw std::runtime_error("cannot read an entry of " + path);
    }
    entries.push_back(std::move(entry));
  }
  zip_discard(archive);
  return entries;
}

// u32 count and the bytes of a text of the object-file entry.
std::string entry_text(const Bytes& e, size_t& at, const std::string& what) {
  // `at` belongs to the caller and is moved past the length and the text, so calls in a row read
  // texts in a row: "Pump" moves it by 4 + 4 = 8. An empty text prints its length line alone.
  uint32_t n = le32(e, at);
  field(e, at, 4, what + ": length " + std::to_string(n));
  // The length comes from the file, so it is checked before it is used to form an iterator.
  need(e, at + 4, n);
  std::string text(e.begin() + static_cast<std::ptrdiff_t>(at + 4), e.begin() + static_cast<std::ptrdiff_t>(at + 4 + n));
  if (n) field(e, at + 4, n, std::string(what.size() + 2, ' ') + spelled(text));
  at += 4 + n;
  return text;
}

// Bit i stands for names[i], so the order of the list is the meaning of the bits. With three
// names, 5 gives the first and the third. A bit beyond the list does not appear by name, but
// callers print the number beside it.
std::string flag_names(unsigned flags, const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    if (flags & (1u << i)) out += (out.empty() ? "" : ", ") + names[i];
  return out.empty() ? "none" : out;
}

// Nothing in the entry says where an object or slot begins; each one starts where the last ended.
// `at` therefore has to move by exactly the bytes of each part, and the optional parts have to be
// tested in the order in which they are stored.
void dump_object_file_entry(const Bytes& e) {
  field(e, 0, 4, "magic \"OBJF\"");
  field(e, 4, 4, "entry version " + std::to_string(le32(e, 4)));
  uint32_t objects = le32(e, 8);
  field(e, 8, 4, "object count " + std::to_string(objects));
  size_t at = 12;
  for (uint32_t o = 0; o < objects; ++o) {
    emit("\n");
    std::string name = entry_text(e, at, "object name");
    need(e, at, 1);
    unsigned flags = e[at];
    field(e, at, 1, "object flags " + std::to_string(flags) + ": " + flag_names(flags, {"object", "type text", "slot catalogue"}));
    ++at;
    // Bits 2 and 4 announce further bytes; bit 1 has none of its own, so it appears just in the
    // printed names.
    if (flags & 2) entry_text(e, at, "type text");
    if (flags & 4) {
      uint32_t slots = le32(e, at);
      field(e, at, 4, "slot count " + std::to_string(slots));
      at += 4;
      for (uint32_t s = 0; s < slots; ++s) {
        entry_text(e, at, "  slot name");
        need(e, at, 1);
        unsigned sflags = e[at];
        field(e, at, 1,
              "  slot flags " + std::to_string(sflags) + ": " +
                  flag_names(sflags, {"slot", "text", "kind", "number", "textWritten"}));
        ++at;
        // The same scheme one level down: bit 2 brings a text, bit 4 one byte of kind and bit 8 an
        // 8-byte number. Bits 1 and 16 bring no bytes.
        if (sflags & 2) entry_text(e, at, "  text");
        if (sflags & 4) {
          need(e, at, 1);
          field(e, at, 1, "  kind '" + std::string(1, static_cast<char>(e[at])) + "'");
          ++at;
        }
        if (sflags & 8) {
          field(e, at, 8, "  number " + number_text(lef64(e, at)));
          at += 8;
        }
      }
    }
  }
  // The counts and flags must use up the entry to its last byte. If the stored layout and this
  // reader drift apart, the example stops here rather than printing a plausible but wrong dump.
  if (at != e.size()) throw std::runtime_error("bytes left over in the object-file entry");
  emit("  %06zx  (end of the entry)\n", at);
}

void container_example() {
  heading("1. Container file plant.wfz (current store)");
  emit(
      "Made with _zq_ld_22(\"plant\"), _zq_ld_20(\"plant\", \"Machine\", \"\"),\n"
      "_zq_ld_12(\"plant\", \"Machine\", \"Power\", 7.5), _zq_ld_20(\"plant\", \"Pump\", \"Machine\"),\n"
      "_zq_ld_13(\"plant\", \"Pump\", \"Maker\", \"Acme\"), _zq_ld_13(\"plant\", \"Pump\", \"Ports\", \"in\\nout\"),\n"
      "then l_obj_commit(0).\n");
  ftRelease();
  // The calls run from left to right and stop at the first result that is not 1, so they are made
  // in the order the printed text lists. Keep that text and these calls in step, as nothing
  // compares them.
  if (_zq_ld_22("plant") != 1 || _zq_ld_20("plant", "Machine", "") != 1 ||
      _zq_ld_12("plant", "Machine", "Power", 7.5) != 1 || _zq_ld_20("plant", "Pump", "Machine") != 1 ||
      _zq_ld_13("plant", "Pump", "Maker", "Acme") != 1 || _zq_ld_13("plant", "Pump", "Ports", "in\nout") != 1 ||
      l_obj_commit(0) != 1)
    throw std::runtime_error("the current store refused the example, error " + std::to_string(_zq_ld_55()));
  // A second object file whose name needs escaping in its entry name.
  const char* odd = "\xC3\x96l 50%";
  if (_zq_ld_22(odd) != 1 || _zq_ld_20(odd, "Tank", "") != 1 || l_obj_commit(0) != 1)
    throw std::runtime_error("the current store refused the second example");
  ftRelease();

  // Read back from disk after the commit. The entries are picked by name below, so the sections
  // keep their order wherever the archive has them.
  std::vector<ZipEntry> entries = read_container("plant.wfz");
  subheading("ZIP entries of plant.wfz");
  for (const ZipEntry& entry : entries)
    emit("  %-16s %5zu bytes, %s\n", spelled(entry.name).c_str(), entry.bytes.size(),
                entry.method == ZIP_CM_DEFLATE ? "deflated" : entry.method == ZIP_CM_STORE ? "stored" : "other method");
  for (const ZipEntry& entry : entries) {
    if (entry.name == "$format") {
      subheading("Entry \"$format\"");
      field(entry.bytes, 0, entry.bytes.size(), spelled(entry.bytes, 0, entry.bytes.size()));
    }
  }
  for (const ZipEntry& entry : entries) {
    if (entry.name == "objects/plant") {
      subheading("Entry \"objects/plant\" (the object file plant)");
      dump_object_file_entry(entry.bytes);
    }
  }
  // The name reaches emit as an argument for %s, not as the format, so its percent sign needs no
  // doubling.
  subheading("Entry names: the object file \"\\xc3\\x96l 50%\" (\"\xC3\x96l 50%\" in UTF-8)");
  std::string odd_path = std::string(odd) + ".wfz";
  for (const ZipEntry& entry : read_container(odd_path)) emit("  entry %s\n", spelled(entry.name).c_str());
}

// ---- 2. legacy file set ------------------------------------------------------------

void object_record_fields(const Piece& d) {
  // The fixed part is 4 + 2 + 128 = 134 bytes, and the type text follows with its NUL.
  pair(d, 0, 4, "object number " + std::to_string(le32(d.plain, 0)));
  pair(d, 4, 2, "slot counter " + std::to_string(le16(d.plain, 4)));
  pair(d, 6, 128, "object name " + spelled(text_in(d.plain, 6, 128)) + ", NUL, zeros to 128 bytes");
  // 134 fixed bytes and the NUL are not part of the text. A record of 142 bytes has a type of 7
  // characters, such as "Machine"; one of 135 bytes has an empty type, and its field is the NUL
  // alone.
  size_t type_length = d.plain.size() - 135;
  pair(d, 134, type_length + 1, "type text " + spelled(text_in(d.plain, 134, type_length + 1)) + " and NUL");
}

// The number comes first and is printed for text slots too. The fixed part is 22 bytes; behind it
// lie the name and the value, whose places depend on the lengths at 14 and 16. at(18) throws on a
// record too short to hold a kind.
void slot_record_fields(const Piece& d) {
  const Bytes& b = d.plain;
  char kind = static_cast<char>(b.at(18));
  uint16_t name_length = le16(b, 14);
  uint16_t value_length = le16(b, 16);
  pair(d, 0, 8, "number " + number_text(lef64(b, 0)));
  pair(d, 8, 4, "owner: object number " + std::to_string(le32(b, 8)));
  pair(d, 12, 2, "slot number " + std::to_string(static_cast<int16_t>(le16(b, 12))));
  pair(d, 14, 2, "name length L = " + std::to_string(name_length));
  pair(d, 16, 2, "value length V = " + std::to_string(value_length));
  pair(d, 18, 1, std::string("kind '") + kind + "'");
  pair(d, 19, 3, "not used");
  pair(d, 22, name_length + 1u, "slot name " + spelled(b, 22, name_length) + " and NUL");
  // The value starts after the name and its NUL. For "Maker" that is 22 + 5 + 1 = 28; the 4 bytes
  // of "Acme" then end at 31 and the terminator is at 32. A record that ends with the name has no
  // value part, and the test below leaves it out.
  size_t at = 22 + name_length + 1u;
  if (at < b.size()) {
    pair(d, at, value_length, "value " + spelled(b, at, value_length));
    pair(d, at + value_length, 1, "terminator " + spelled(b, at + value_length, 1));
  }
}

// Not made of pieces: this member is read as plain bytes. 36 bytes of fixed fields come first,
// then a row of 4-byte object numbers.
void control_file(const Bytes& f) {
  field(f, 0, 24, "three f64, written as 0.0, not read");
  field(f, 24, 4, "version " + std::to_string(le32(f, 24)));
  field(f, 28, 4, "last object number given out " + std::to_string(le32(f, 28)));
  uint32_t free_count = le32(f, 32);
  field(f, 32, 4, "free count " + std::to_string(free_count));
  // The row can be longer than the free count. With a count of 2, the numbers at 36 and 40 are in
  // use, and those from 44 on are shown as not in use.
  for (size_t at = 36; at + 4 <= f.size(); at += 4)
    field(f, at, 4,
          (at - 36) / 4 < free_count ? "freed object number " + std::to_string(le32(f, at)) : "not in use");
}

void legacy_example() {
  heading("2. Legacy file set plant (plant.d01 to plant.d05)");
  emit(
      "Made with l_obj_initialize_old(), l_obj_create_old(\"plant\"),\n"
      "l_obj_create_object_old(\"plant\", \"Machine\", \"\"),\n"
      "l_obj_add_slot_value_n_old(\"plant\", \"Machine\", \"Power\", 7.5),\n"
      "l_obj_create_object_old(\"plant\", \"Pump\", \"Machine\"),\n"
      "l_obj_add_slot_value_c_old(\"plant\", \"Pump\", \"Maker\", \"Acme\"),\n"
      "l_obj_add_slot_value_x_old(\"plant\", \"Pump\", \"Ports\", \"in\\nout\"),\n"
      "then l_obj_terminate_old(). Both data files are scrambled; so are the nodes\n"
      "of both index files.\n");
  // The calls run in the order of the printed text, and the first that does not give 1 ends the
  // chain. Text and calls have to be changed together.
  if (l_obj_initialize_old() != 1 || l_obj_create_old("plant") != 1 ||
      l_obj_create_object_old("plant", "Machine", "") != 1 ||
      l_obj_add_slot_value_n_old("plant", "Machine", "Power", 7.5) != 1 ||
      l_obj_create_object_old("plant", "Pump", "Machine") != 1 ||
      l_obj_add_slot_value_c_old("plant", "Pump", "Maker", "Acme") != 1 ||
      l_obj_add_slot_value_x_old("plant", "Pump", "Ports", "in\nout") != 1) {
    // The status is read before the shutdown, which is itself a call into the store and could
    // leave a status of its own.
    int status = l_obj_get_error_number_old();
    l_obj_terminate_old();
    throw std::runtime_error("the legacy store refused the example, status " + std::to_string(status));
  }
  // The store is shut down before its files are read, so the dump shows the members as they are
  // left on disk.
  if (l_obj_terminate_old() != 1) throw std::runtime_error("the legacy store did not shut down");

  for (int member = 1; member <= 5; ++member) {
    std::string name = "plant.d0" + std::to_string(member);
    Bytes f = read_file(name);
    // Indexed by the member number, which starts at 1; the empty first entry keeps the index equal
    // to the digit in the file name.
    static const char* const roles[] = {"", "object records (engine data file)", "slot records (engine data file)",
                                        "object index (engine index file over plant.d01)",
                                        "slot index (engine index file over plant.d02)", "control file"};
    subheading(name + ": " + roles[member] + ", " + std::to_string(f.size()) + " bytes");
    // The record printer is chosen by member because the engine's file format says nothing of what
    // the data means: member 1 holds object records and member 2 slot records.
    switch (member) {
      case 1: dump_data_file(f, true, object_record_fields); break;
      case 2: dump_data_file(f, true, slot_record_fields); break;
      case 3:
      case 4: dump_index_file(f, true); break;
      default: control_file(f); break;
    }
  }
}

// ---- 3. engine data file, index and scrambling -----------------------------------

// One record of the example: id, then the name in 8 bytes, then a note.
Bytes part_record(uint32_t id, const char* name, const char* note) {
  // Starts from 12 zero bytes, puts the id low byte first at 0 and the name at 4, and appends the
  // note. The name must be at most 8 bytes long; replacing as many bytes as it has then keeps the
  // note at 12. (3, "pump", "2 spare") gives 12 + 7 = 19 bytes.
  std::string r(12, '\0');
  for (int i = 0; i < 4; ++i) r[static_cast<size_t>(i)] = static_cast<char>(id >> (8 * i));
  r.replace(4, std::strlen(name), name);
  r += note;
  return Bytes(r.begin(), r.end());
}

// Reads back what part_record laid out, so the two must agree on the offsets 4 and 12. A record of
// 12 bytes has no note and gets no line for one.
void part_fields(const Piece& d) {
  pair(d, 0, 4, "id " + std::to_string(le32(d.plain, 0)));
  pair(d, 4, 8, "name " + spelled(text_in(d.plain, 4, 8)) + ", zeros to 8 bytes");
  if (d.plain.size() > 12) pair(d, 12, d.plain.size() - 12, "note " + spelled(d.plain, 12, d.plain.size() - 12));
}

// The engine's results are errors when negative. Zero and above pass, as they can be numbers the
// caller goes on to use, such as that of an instance, a file or an index.
void check(int status, const char* what) {
  if (status < 0) throw std::runtime_error(std::string(what) + " failed with engine status " + std::to_string(status));
}

// Eight digits with leading zeros, so words line up and their bytes can be compared with the hex
// dumps: 7 prints as 00000007.
std::string word(uint32_t w) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIx32, w);
  return text;
}

// One TEA cycle of the first block of a piece, computed here from the
// documented rule and compared with the engine's own scrambling.
void scramble_step(const Bytes& plain_piece) {
  // The arithmetic is done here on its own, and the engine scrambles a copy of the same bytes for
  // comparison. The piece needs at least 8 bytes, since its first block is taken apart.
  const isam::ScrambleKey& key = isam::scramble_key();
  const uint32_t delta = 0x9E3779B9;
  Bytes block = slice(plain_piece, 0, 8);
  // The block is two little-endian words. For id 7 and the name "valve" the bytes are 07 00 00 00
  // 76 61 6c 76, so y = 00000007 and z = 766c6176.
  uint32_t y = le32(block, 0), z = le32(block, 4);
  emit("The 8 plain bytes %s are the words y = %s and z = %s.\n", hex(block, 0, 8).c_str(),
              word(y).c_str(), word(z).c_str());
  emit("Key words: k0 = %s, k1 = %s, k2 = %s, k3 = %s; sum = %s.\n\n", word(key.k0).c_str(),
              word(key.k1).c_str(), word(key.k2).c_str(), word(key.k3).c_str(), word(delta).c_str());
  // In the first TEA cycle the running sum equals delta, so delta stands in its place. The
  // additions and shifts are on unsigned 32-bit words and drop what overflows, which is part of
  // the rule.
  uint32_t a = (z << 4) + key.k0, b = z + delta, c = (z >> 5) + key.k1;
  uint32_t y1 = y + (a ^ b ^ c);
  emit("  (z << 4) + k0 = %s\n  z + sum       = %s\n  (z >> 5) + k1 = %s\n", word(a).c_str(), word(b).c_str(),
              word(c).c_str());
  emit("  y' = y + (%s ^ %s ^ %s) = %s + %s = %s\n\n", word(a).c_str(), word(b).c_str(), word(c).c_str(),
              word(y).c_str(), word(a ^ b ^ c).c_str(), word(y1).c_str());
  // The second half uses the new y, not the old one. Computed from the old y, z' would differ from
  // the engine's.
  uint32_t a2 = (y1 << 4) + key.k2, b2 = y1 + delta, c2 = (y1 >> 5) + key.k3;
  uint32_t z1 = z + (a2 ^ b2 ^ c2);
  emit("  (y' << 4) + k2 = %s\n  y' + sum       = %s\n  (y' >> 5) + k3 = %s\n", word(a2).c_str(),
              word(b2).c_str(), word(c2).c_str());
  emit("  z' = z + (%s ^ %s ^ %s) = %s + %s = %s\n\n", word(a2).c_str(), word(b2).c_str(), word(c2).c_str(),
              word(z).c_str(), word(a2 ^ b2 ^ c2).c_str(), word(z1).c_str());
  Bytes mine(8);
  for (int i = 0; i < 4; ++i) {
    mine[static_cast<size_t>(i)] = static_cast<unsigned char>(y1 >> (8 * i));
    mine[static_cast<size_t>(i) + 4] = static_cast<unsigned char>(z1 >> (8 * i));
  }
  // The engine is given the whole piece, not just the block, so that the same result also serves
  // to check the tail below.
  Bytes engine = plain_piece;
  isam_scramble(engine.data(), engine.size());
  emit("Stored little-endian: %s (%s)\n", hex(mine, 0, 8).c_str(),
              slice(engine, 0, 8) == mine ? "the bytes the engine wrote" : "DIFFERENT FROM THE ENGINE");
  // The 1 to 7 bytes after the last whole block. For the 12 bytes of "valve" the tail is 65 00 00
  // 00 in hex; XORed with 11, 22, 33 and 44 it becomes 74 22 33 44.
  size_t tail = plain_piece.size() % 8, from = plain_piece.size() - tail;
  if (tail) {
    emit("\nThe %zu-byte tail is XORed byte by byte:\n\n", tail);
    for (size_t i = 0; i < tail; ++i) {
      unsigned char p = plain_piece[from + i], x = static_cast<unsigned char>(17 * (i + 1));
      emit("  %02x ^ %02x (17 * %zu) = %02x%s\n", p, x, i + 1, static_cast<unsigned char>(p ^ x),
                  static_cast<unsigned char>(p ^ x) == engine[from + i] ? "" : "  DIFFERENT FROM THE ENGINE");
    }
  }
}

void engine_example() {
  heading("3. Engine data file parts.dat and index file parts.idx");
  emit(
      "Made with the engine directly: a data file of records of any length with two\n"
      "field definitions ('L' \"id\", 's' \"name\" of 8 bytes), scrambling on, and an\n"
      "index file of one key: segment 's', 8 bytes at record offset 4 (the name),\n"
      "node order 2 (M = 4 entries a node). Records are added as (7, \"valve\"),\n"
      "(3, \"pump\", note \"2 spare\") and (5, \"motor\"); then \"pump\" is found by\n"
      "its key and deleted.\n");
  // The instance number goes to the engine calls that follow, and it has to be given back on both
  // ways out of the try block.
  int inst = isam_open_instance();
  check(inst, "isam_open_instance");
  isam_open_for_update = 1;
  try {
    isam_field_def fields[2];
    // Clears the bytes behind the short names and the members not set here. The definitions go
    // into the file and the output must be the same on every run, so no leftover stack bytes may
    // get in.
    std::memset(fields, 0, sizeof fields);
    fields[0].type = 'L';
    std::memcpy(fields[0].caller_bytes, "id", 2);
    fields[1].type = 's';
    fields[1].size = 8;
    std::memcpy(fields[1].caller_bytes, "name", 4);
    int file = isam_create_data_file("parts.dat", -1, 2, fields, inst);
    check(file, "isam_create_data_file");
    // Switched on before the first record is added, so that all three are stored scrambled, as the
    // dump below takes them to be.
    isam_set_scramble(file, 1);
    isam_key_def key;
    std::memset(&key, 0, sizeof key);
    // The zeroed definition is filled for one key over 8 bytes of text at record offset 4, which
    // is where part_record puts the name. If that layout moves, the offset and length here must
    // move with it.
    key.node_order = 2;
    key.segment_types[0] = 's';
    key.segment_lengths[0] = 8;
    key.segment_offsets[0] = 4;
    key.segment_count = 1;
    key.cursor_flag = 'y';
    int slot = isam_create_index(file, "parts.idx", 1, &key, inst);
    check(slot, "isam_create_index");
    // Each record is copied into the loop variable because the elements of an initialiser list are
    // const and this gives a buffer that can be written to. The order of the list is the order of
    // adding.
    for (Bytes record : {part_record(7, "valve", ""), part_record(3, "pump", "2 spare"), part_record(5, "motor", "")})
      check(isam_add_record(file, record.data(), static_cast<int>(record.size()), 'n', inst), "isam_add_record");
    unsigned char buffer[64];
    // The key has the full segment width, filled up with zeros as in the stored records.
    unsigned char name[8] = {'p', 'u', 'm', 'p', 0, 0, 0, 0};
    int deleted = 0;
    // The search comes before the delete, which is given no key or record of its own and works on
    // the current record.
    check(isam_find_by_key(file, slot, 0, name, buffer, &deleted, inst), "isam_find_by_key");
    check(isam_delete_current(file, slot, 0, inst), "isam_delete_current");
    check(isam_close_file(file, inst), "isam_close_file");
  } catch (...) {
    // `file` is local to the try block and may not have been set when the failure came, so file
    // numbers 0 to 199 are tried and the results ignored. The work area and the instance are then
    // given back as on the normal path, and the first error goes on to main.
    for (int f = 0; f < 200; ++f) isam_close_file(f, inst);
    isam_release_work_area(inst);
    isam_close_instance(inst);
    throw;
  }
  isam_release_work_area(inst);
  isam_close_instance(inst);

  Bytes data = read_file("parts.dat");
  subheading("parts.dat, " + std::to_string(data.size()) + " bytes");
  dump_data_file(data, true, part_fields);
  Bytes index = read_file("parts.idx");
  subheading("parts.idx, " + std::to_string(index.size()) + " bytes");
  dump_index_file(index, true);

  subheading("The scramble step, worked: the data of record 1 of parts.dat");
  // The 24-byte header and two 38-byte field definitions put the first record at 100.
  size_t first = 24 + 2 * 38;
  Piece head = cut_piece(data, first, 3, true);
  // The data begins after the 3-byte head, at 103, and its length is taken from the plain head;
  // the stored one is still scrambled.
  Piece piece = cut_piece(data, first + 3, le16(head.plain, 1), true);
  scramble_step(piece.plain);
}

// ---- 4. object text ----------------------------------------------------------------

void show_current_object_file(const char* file) {
  // Lists the objects, then the type and the slots of each. Both lists come back as one text with
  // a name a line.
  char list[6144];
  if (_zq_ld_5(file, list, sizeof list) != 1) throw std::runtime_error("no objects loaded from the text");
  std::string objects = list;
  size_t start = 0;
  // Going on while start <= size and setting it to size + 1 after the last name ends the loop with
  // or without a final newline. The empty piece behind such a newline, or an empty list, is
  // skipped.
  while (start <= objects.size()) {
    size_t end = objects.find('\n', start);
    std::string object = objects.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? objects.size() + 1 : end + 1;
    if (object.empty()) continue;
    char type[6144];
    std::string type_text = l_obj_get_object_type(file, object.c_str(), type) == 1 ? spelled(type) : "none";
    emit("  object %s, type %s\n", spelled(object).c_str(), type_text.c_str());
    char slots[6144];
    // An object whose slots cannot be listed keeps its own line and the walk goes on to the next.
    if (_zq_ld_6(file, object.c_str(), slots, sizeof slots) != 1) continue;
    std::string names = slots;
    size_t s = 0;
    while (s <= names.size()) {
      size_t e = names.find('\n', s);
      std::string slot = names.substr(s, e == std::string::npos ? std::string::npos : e - s);
      s = e == std::string::npos ? names.size() + 1 : e + 1;
      if (slot.empty()) continue;
      // `kind` has room for one letter and its NUL and is printed as a string.
      char text[6144], kind[2];
      double number = 0;
      _zq_ld_8(file, object.c_str(), slot.c_str(), text, kind, &number, "");
      // Kind 'f' is shown from the number, any other from the text. The text is spelled with
      // escapes so that a value of several lines, such as that of Ports, stays on one line of
      // output.
      std::string value = kind[0] == 'f' ? number_text(number) : spelled(text);
      emit("    slot %-8s kind '%s'  %s\n", slot.c_str(), kind, value.c_str());
    }
  }
}

void text_example() {
  heading("4. Object text: pumps.txt");
  const std::string good =
      "/* A small plant. */\n"
      "object : Machine\n"
      "Power  : 7.5\n"
      "\n"
      "object : Pump\n"
      "type   : Machine\n"
      "Maker  : Acme, Ltd: Leeds\n"
      "Ports  : in,\n"
      "out\n";
  write_file("pumps.txt", good);
  emit("The text file, %zu bytes:\n\n", good.size());
  size_t start = 0;
  int line = 1;
  // The sample must end in '\n'. Then find succeeds in each round and start ends at the size;
  // without it, end + 1 would wrap to 0 and the loop would start over.
  while (start < good.size()) {
    size_t end = good.find('\n', start);
    emit("  %2d | %s\n", line++, good.substr(start, end - start).c_str());
    start = end + 1;
  }
  ftRelease();
  ObParser parser;
  int result = parser.TranslateOb("pumps.txt", "pumps");
  emit("\nObParser::TranslateOb(\"pumps.txt\", \"pumps\") gives %d; the object file pumps holds:\n\n", result);
  show_current_object_file("pumps");
  ftRelease();

  subheading("A text with a fault: bad.txt, and its report bad.obe");
  const std::string bad =
      "object : Pump\n"
      "Maker  : Acme\n"
      "Ports in\n";
  // The third line has no colon, which is the fault this example is about. As above, the text must
  // end in '\n' for the numbering loop.
  write_file("bad.txt", bad);
  start = 0;
  line = 1;
  while (start < bad.size()) {
    size_t end = bad.find('\n', start);
    emit("  %2d | %s\n", line++, bad.substr(start, end - start).c_str());
    start = end + 1;
  }
  ObParser faulty;
  result = faulty.TranslateOb("bad.txt", "bad");
  // Reads the report the translation is expected to leave in the working directory; if there is
  // none, read_file throws and the run fails.
  Bytes report = read_file("bad.obe");
  emit("\nObParser::TranslateOb(\"bad.txt\", \"bad\") gives %d; bad.obe, %zu bytes:\n\n", result,
              report.size());
  field(report, 0, report.size(), "");
  emit("\nas text:\n\n");
  std::string text(report.begin(), report.end());
  start = 0;
  // Unlike the samples above, this text is not a constant here, so the loop allows for a last line
  // without a newline. If the report does end in one, a final empty line "  |" is printed.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    emit("  |%s\n", text.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ftRelease();
}

// ---- scratch directory -------------------------------------------------------------

class ScratchDirectory {
 public:
  // Makes a new directory and moves the process into it, so the bare file names of the examples
  // land there. mkdtemp writes the chosen name over the XXXXXX, so it needs a writable buffer with
  // a NUL at the end.
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "objstore-doc-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path_ = name.data();
    // Taken before the change of directory, as it is where the destructor returns to.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  // Leaves the directory before removing it. The error_code forms do not throw on a file system
  // error, which matters because this also runs while an exception is on its way out of main's try
  // block.
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  // One object owns the directory; a copy would remove it a second time and change the working
  // directory again.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path path_, previous_;
};

// Library messages go to standard error, outside the compared output.
void to_stderr(const char* message, void*) { std::fprintf(stderr, "library message: %s\n", message); }

// Every fenced block that follows a line "<!-- dump_examples -->" in the
// document must appear in the expected output exactly, line for line.
int check_document(const std::string& document, const std::string& expected_path) {
  Bytes doc_bytes = read_file(document), expected_bytes = read_file(expected_path);
  std::string doc(doc_bytes.begin(), doc_bytes.end()), expected(expected_bytes.begin(), expected_bytes.end());
  const std::string marker = "<!-- dump_examples -->\n";
  int count = 0, line = 1;
  size_t at = 0;
  while ((at = doc.find(marker, at)) != std::string::npos) {
    // The marker counts just as a line of its own: it ends in '\n' itself, and here it must also
    // begin the document or follow a newline. One quoted inside a sentence is passed over.
    if (at != 0 && doc[at - 1] != '\n') {
      at += marker.size();
      continue;
    }
    ++count;
    // Newlines before the marker plus one: the line number for the messages.
    line = 1 + static_cast<int>(std::count(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    size_t open = at + marker.size();
    if (doc.compare(open, 3, "```") != 0) {
      std::fprintf(stderr, "%s:%d: the marker is not followed by a fenced block\n", document.c_str(), line);
      return 1;
    }
    // The newline that ends the opening fence line, so a language name after the backquotes does
    // no harm. The closing fence is searched for from this same newline, which lets an empty block
    // be found too.
    size_t body = doc.find('\n', open);
    size_t close = body == std::string::npos ? body : doc.find("\n```", body);
    if (close == std::string::npos) {
      std::fprintf(stderr, "%s:%d: the fenced block is not closed\n", document.c_str(), line);
      return 1;
    }
    // Runs from the line after the opening fence through the newline before the closing one. With
    // that newline included, the last pasted line must match to its end and cannot be just the
    // start of a longer one.
    std::string block = doc.substr(body + 1, close + 1 - (body + 1));
    if (expected.find(block) == std::string::npos) {
      std::fprintf(stderr, "%s:%d: this pasted dump is not part of %s:\n%s", document.c_str(), line,
                   expected_path.c_str(), block.c_str());
      return 1;
    }
    // Goes on from the closing fence, so text inside the block is not taken for another marker.
    at = close;
  }
  // A document without a single marked block fails, so losing the markers cannot turn the test
  // into one that checks nothing.
  if (count == 0) {
    std::fprintf(stderr, "%s: no pasted dump found\n", document.c_str());
    return 1;
  }
  std::printf("%d pasted dumps of %s match %s\n", count, document.c_str(), expected_path.c_str());
  return 0;
}

}  // namespace

// With no arguments it prints the dumps; with --check-document it compares a document with output
// saved earlier and makes no files. It returns 0 on success, 1 on a failure or mismatch and 2 on
// wrong usage.
int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--check-document") {
    try {
      return check_document(argv[2], argv[3]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "dump_examples: %s\n", e.what());
      return 1;
    }
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: dump_examples [--check-document DOCUMENT EXPECTED]\n");
    return 2;
  }
  try {
    m_set_message_handler(&to_stderr, nullptr);
    // Declared inside the try block, so the directory is left and removed on success and, after an
    // exception, before the handler runs. It must come before the examples, which use bare file
    // names.
    ScratchDirectory scratch;
    emit("# objstore file formats: worked examples\n\n");
    emit(
        "Printed by doc/examples/dump_examples, which makes each file with the library\n"
        "and reads its bytes back. Offsets are hexadecimal file offsets. Scrambled\n"
        "pieces show the stored bytes and the plain bytes the engine reads back, with\n"
        "the default key words of the build.\n");
    container_example();
    legacy_example();
    engine_example();
    text_example();
    ftRelease();
    m_set_message_handler(nullptr, nullptr);
  } catch (const std::exception& e) {
    ftRelease();
    // Pushes out the part of the dump already printed, so that it comes ahead of the error message
    // when both streams go to one place.
    std::fflush(stdout);
    std::fprintf(stderr, "dump_examples: %s\n", e.what());
    return 1;
  }
  return 0;
}
