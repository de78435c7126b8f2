#pragma once
// The on-disk format of a legacy file set, and the code that encodes and
// decodes its records, keys and control header.
//
// Member files of the file set with base path B:
//
//   file    kind                                      role
//   ------  ----------------------------------------  ---------------------
//   B.d01   engine data file, variable-length records  object records
//   B.d02   engine data file, variable-length records  slot records
//   B.d03   engine index file over B.d01               object index
//   B.d04   engine index file over B.d02               slot index
//   B.d05   plain file                                 control file
//
// Both data files are created and opened with block scrambling on. Numbers
// are little-endian. Other files beside them: B.b01 .. B.b05, copies the
// upgrade leaves on disk.
//
// Object record (record of B.d01), length 135 + T:
//
//   offset  width  field
//   ------  -----  -------------------------------------------------------
//   0       4      object number, u32, 1 or more, unique within the set
//   4       2      slot counter, u16: slot number given last; 0 at creation
//   6       128    object name, NUL-terminated, at most 127 characters
//   134     T + 1  type text (parent list), NUL-terminated, T 0..6143
//
// Slot record (record of B.d02), length 23 + L, plus V + 1 with a value:
//
//   offset  width  field
//   ------  -----  -------------------------------------------------------
//   0       8      number, f64: the value of kind 'f' (written as given for
//                  'c', as 0.0 for 'x'; read for 'f' only)
//   8       4      owner: object number, u32
//   12      2      slot number, i16 (0 unless the set numbers slots)
//   14      2      name length L, u16
//   16      2      value length V, u16 (kinds 'c' and 'x' only)
//   18      1      kind: 'f', 'c' or 'x'
//   19      3      not used (0)
//   22      L + 1  slot name and a NUL
//   23 + L  V + 1  value text and a terminator byte ('"' after a quoted 'c'
//                  text, else NUL); only for 'c' and 'x' with V above 0
//
// A slot record never exceeds 6166 bytes: L + V is at most 6142 with a value.
//
// Keys (both indexes allow duplicates; index files are opened with "y"):
//
//   index   segments
//   ------  ----------------------------------------------------------------
//   B.d03   's', 128 bytes at offset 6 (object name)
//   B.d04   'L' at offset 8 (owner), then 'n', 32 bytes at offset 22 (the
//           first 32 characters of the slot name, compared ignoring case)
//
// Control file B.d05:
//
//   offset  width  field
//   ------  -----  -------------------------------------------------------
//   0       8      clean-close mark, f64: 0.0 after a clean close; 1.0 from
//                  the first change of a session that opened the set for
//                  update until the last step of its clean close
//                  (legacy/clean_close_mark.h)
//   8       8      upgrade mark, f64: 0.0; 1.0 in a set of an older version
//                  while its upgrade at open runs, once the copies B.b0N of
//                  its originals are complete (legacy/clean_close_mark.h)
//   16      8      f64 written as 0.0, not read
//   24      4      version, u32: 7840 current; 7839 and 13909 upgraded at open
//   28      4      last object number given out, u32
//   32      4      free count, u32
//   36+4i   4      freed object number i (0 .. free count - 1), u32; a stack
//                  whose top is at 32 + 4 * free count; later entries mean
//                  nothing
//
// The header is written whenever the numbering changes (one positioned write
// of these 36 bytes), besides at close.
//
// A free count above the entries the file holds (a damaged header) is read as
// the number of entries it does hold: no other entry can be read, and
// freeing a number then writes right behind the last one instead of far past
// the end of the file.
//
// Older versions, as the upgrade reads them: 7839 has slot value texts right
// after the slot name (no NUL between them); 13909 in addition has unscrambled
// data files and every name and text stored transposed (obj_transpose_text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/isam.h"

namespace legacy {

inline constexpr uint32_t kCurrentVersion = 7840;
inline constexpr uint32_t kVersion7839 = 7839;
inline constexpr uint32_t kVersion13909 = 13909;
inline constexpr size_t kControlHeaderSize = 36;
inline constexpr size_t kObjectNameOffset = 6;
inline constexpr size_t kTypeTextOffset = 134;
inline constexpr size_t kObjectRecordFixed = 135;
inline constexpr size_t kSlotNameOffset = 22;
inline constexpr size_t kSlotRecordFixed = 23;
inline constexpr size_t kSlotKeyNameLength = 32;
inline constexpr size_t kObjectKeySize = 128;
inline constexpr size_t kSlotKeySize = 4 + kSlotKeyNameLength;
inline constexpr size_t kMaxText = 6143;

// ---- object records -------------------------------------------------------

// Records read from a data file. `length` is the record's stored data
// length (isam_record_length of the data file it was read from); the buffer
// is the kind's record buffer (6278 bytes for objects, 6166 for slots).
// Sealing zeroes every byte of the buffer after the record, so that no text
// read from it runs past the record's end into what an earlier read left
// there: a read never depends on the reads before it.
//
// An object record is whole when it holds at least the fixed part of 135
// bytes, its name ends within its 128 bytes and its type text ends (a NUL)
// within the record. A record that is not whole is damage: it is never
// delivered as an object. True when whole.
bool seal_object_record(unsigned char* record, int length);
uint32_t object_number(const unsigned char* record);
uint16_t object_slot_counter(const unsigned char* record);
const char* object_name(const unsigned char* record);
const char* object_type_text(const unsigned char* record);
// The record length for the type text now in the record: 135 + T.
int object_record_length(const unsigned char* record);
// Fills number, counter, name (bytes after its NUL zeroed) and type text.
// The caller has checked name <= 127 and type text <= 6143 characters.
void fill_object_record(unsigned char* record, uint32_t number, uint16_t counter, std::string_view name,
                        std::string_view type_text);
void set_object_type_text(unsigned char* record, std::string_view type_text);

// ---- slot records ---------------------------------------------------------

struct SlotHeader {
  double number = 0;
  uint32_t owner = 0;
  int16_t slot_number = 0;
  uint16_t name_length = 0;
  uint16_t value_length = 0;
  char kind = 0;
};
SlotHeader read_slot_header(const unsigned char* record);
// The name (its first L characters), cut to stay inside the record buffer.
std::string_view slot_record_name(const unsigned char* record);
// The V characters after the name's NUL (kinds 'c' and 'x'), cut likewise.
std::string_view slot_record_value(const unsigned char* record);
// The length of a slot record as its fields give it: 23 + L, plus V + 1 for
// kinds 'c' and 'x' with V above 0.
size_t slot_record_length(const SlotHeader& header);
// Seals a slot record read from a data file (as seal_object_record) and
// tells whether it is whole: at least the fixed part of 23 bytes, a name of
// L characters ended by its NUL within the record, and for kinds 'c' and 'x'
// with V above 0 the value within the record (records rewritten from older
// versions end with it; the terminator then lies after them). A record
// that claims more is damage: its name or value would run into bytes that
// are not part of it. It is never delivered as a slot.
bool slot_record_is_whole(unsigned char* record, int length);
// Writes header, name, NUL and for V above 0 the value and its terminator;
// returns the record length. The caller has checked that it fits.
int encode_slot_record(unsigned char* record, const SlotHeader& header, std::string_view name, std::string_view value,
                       char terminator);

// ---- keys -----------------------------------------------------------------

void object_key(std::string_view name, unsigned char (&key)[kObjectKeySize]);
void slot_key(uint32_t owner, std::string_view name, unsigned char (&key)[kSlotKeySize]);
isam_key_def object_key_def();
isam_key_def slot_key_def();

// ---- control header -------------------------------------------------------

struct ControlHeader {
  uint32_t version = kCurrentVersion;
  uint32_t last_object_number = 0;
  uint32_t free_count = 0;
};
void encode_control_header(const ControlHeader& header, unsigned char (&bytes)[kControlHeaderSize]);
ControlHeader decode_control_header(const unsigned char (&bytes)[kControlHeaderSize]);

// ---- transposition of texts of version 13909 -----------------------------

// Reverses the first n/2 + 1 characters and the rest, each in place; texts
// of 0 or 1 characters stay. Its own inverse: "abcdef" <-> "dcbafe".
void obj_transpose_text(std::string& text);
// The same for each line of a list text, line feeds kept.
void transpose_lines(std::string& text);

}  // namespace legacy
