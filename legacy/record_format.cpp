// Encoding and decoding of object records, slot records, keys and the
// control header (formats in legacy/record_format.h).
#include "legacy/record_format.h"

#include <algorithm>
#include <cstring>

#include "legacy/request_block.h"

namespace legacy {

namespace {

// Put together byte by byte, so neither the alignment of `p` nor the byte order of the machine
// matters: A0 1E 00 00 gives 7840. The casts come before the shifts because a promoted int could
// overflow at << 24.
uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

namespace {

// Zeroes the buffer after the record; the record's length cut to the buffer.
size_t seal(unsigned char* record, int length, size_t capacity) {
  size_t stored = length > 0 ? std::min(static_cast<size_t>(length), capacity) : 0;
  std::memset(record + stored, 0, capacity - stored);
  return stored;
}

}  // namespace

bool seal_object_record(unsigned char* record, int length) {
  size_t stored = seal(record, length, kObjectRecordSize);
  bool whole = stored >= kObjectRecordFixed &&
               std::memchr(record + kObjectNameOffset, 0, kObjectNameSize) != nullptr &&
               std::memchr(record + kTypeTextOffset, 0, stored - kTypeTextOffset) != nullptr;
  // Whatever the record holds, its texts end inside the buffer.
  record[kTypeTextOffset - 1] = 0;
  record[kObjectRecordSize - 1] = 0;
  return whole;
}
uint32_t object_number(const unsigned char* record) { return get32(record); }
uint16_t object_slot_counter(const unsigned char* record) { return get16(record + 4); }
const char* object_name(const unsigned char* record) {
  return reinterpret_cast<const char*>(record + kObjectNameOffset);
}
const char* object_type_text(const unsigned char* record) {
  return reinterpret_cast<const char*>(record + kTypeTextOffset);
}
int object_record_length(const unsigned char* record) {
  return static_cast<int>(kObjectRecordFixed + std::strlen(object_type_text(record)));
}

void fill_object_record(unsigned char* record, uint32_t number, uint16_t counter, std::string_view name,
                        std::string_view type_text) {
  put32(record, number);
  put16(record + 4, counter);
  // The object index covers all 128 bytes of the field, and object_key pads with zeros; leftovers
  // behind the name would make the stored key differ from the one searched for.
  std::memset(record + kObjectNameOffset, 0, kObjectNameSize);
  std::memcpy(record + kObjectNameOffset, name.data(), std::min(name.size(), kObjectNameSize - 1));
  set_object_type_text(record, type_text);
}

void set_object_type_text(unsigned char* record, std::string_view type_text) {
  size_t length = std::min(type_text.size(), kMaxText);
  // memmove, because the text may be a part of the same record. At the limit of 6143 characters
  // the NUL lands on the last byte of the buffer.
  std::memmove(record + kTypeTextOffset, type_text.data(), length);
  record[kTypeTextOffset + length] = 0;
}

SlotHeader read_slot_header(const unsigned char* record) {
  SlotHeader h;
  // Copied as raw bytes in the machine's own order, unlike the integers below, so the
  // little-endian file format holds for this field only on a little-endian machine.
  std::memcpy(&h.number, record, 8);
  h.owner = get32(record + 8);
  h.slot_number = static_cast<int16_t>(get16(record + 12));
  h.name_length = get16(record + 14);
  h.value_length = get16(record + 16);
  h.kind = static_cast<char>(record[18]);
  return h;
}

std::string_view slot_record_name(const unsigned char* record) {
  // The stored length is limited to 6166 - 23 = 6143, so a damaged one cannot lead out of the
  // buffer.
  size_t length = std::min<size_t>(get16(record + 14), kSlotRecordSize - kSlotRecordFixed);
  return {reinterpret_cast<const char*>(record + kSlotNameOffset), length};
}

std::string_view slot_record_value(const unsigned char* record) {
  size_t start = kSlotRecordFixed + slot_record_name(record).size();
  // Counts from the name as cut above. With a name of 6143 characters `start` is 6166 and the
  // value is empty; the inner min keeps the subtraction from wrapping below zero. The kind is not
  // looked at, so the caller has to know that there is a value.
  size_t length = std::min<size_t>(get16(record + 16), kSlotRecordSize - std::min(start, kSlotRecordSize));
  return {reinterpret_cast<const char*>(record + start), length};
}

// With L = 4 and V = 3, kind 'c' gives 23 + 4 + 3 + 1 = 31, while kind 'f' gives 27 whatever its
// value length says.
size_t slot_record_length(const SlotHeader& header) {
  size_t length = kSlotRecordFixed + header.name_length;
  if ((header.kind == 'c' || header.kind == 'x') && header.value_length > 0) length += header.value_length + 1u;
  return length;
}

bool slot_record_is_whole(unsigned char* record, int length) {
  size_t stored = seal(record, length, kSlotRecordSize);
  if (stored < kSlotRecordFixed) return false;
  SlotHeader header = read_slot_header(record);
  // The name's NUL is looked at only where it lies inside the record.
  if (kSlotRecordFixed + header.name_length > stored || record[kSlotNameOffset + header.name_length] != '\0')
    return false;
  // The value's terminator may lie after the record: records rewritten from
  // older versions end with the value itself.
  bool has_value = (header.kind == 'c' || header.kind == 'x') && header.value_length > 0;
  return kSlotRecordFixed + header.name_length + (has_value ? header.value_length : 0u) <= stored;
}

// The stored lengths come from `name` and `value`; name_length and value_length in `header` are
// ignored. Both must fit 16 bits.
int encode_slot_record(unsigned char* record, const SlotHeader& header, std::string_view name, std::string_view value,
                       char terminator) {
  std::memcpy(record, &header.number, 8);
  put32(record + 8, header.owner);
  put16(record + 12, static_cast<uint16_t>(header.slot_number));
  put16(record + 14, static_cast<uint16_t>(name.size()));
  put16(record + 16, static_cast<uint16_t>(value.size()));
  record[18] = static_cast<unsigned char>(header.kind);
  record[19] = record[20] = record[21] = 0;
  std::memcpy(record + kSlotNameOffset, name.data(), name.size());
  record[kSlotNameOffset + name.size()] = 0;
  size_t length = kSlotRecordFixed + name.size();
  // An empty value writes no terminator either, which matches the length slot_record_length
  // computes for V = 0.
  if (!value.empty()) {
    std::memcpy(record + length, value.data(), value.size());
    record[length + value.size()] = static_cast<unsigned char>(terminator);
    length += value.size() + 1;
  }
  return static_cast<int>(length);
}

void object_key(std::string_view name, unsigned char (&key)[kObjectKeySize]) {
  std::memset(key, 0, sizeof key);
  std::memcpy(key, name.data(), std::min(name.size(), kObjectKeySize - 1));
}

void slot_key(uint32_t owner, std::string_view name, unsigned char (&key)[kSlotKeySize]) {
  std::memset(key, 0, sizeof key);
  put32(key, owner);
  // Only 32 characters take part and no NUL follows a full field, so two slot names that differ
  // from character 33 on share one key. A search by key must compare the whole name afterwards.
  std::memcpy(key + 4, name.data(), std::min(name.size(), kSlotKeyNameLength));
}

// Has to agree with object_key and the record layout: one segment over the complete name field.
isam_key_def object_key_def() {
  isam_key_def def;
  std::memset(&def, 0, sizeof def);
  def.segment_types[0] = 's';
  def.segment_lengths[0] = kObjectKeySize;
  def.segment_offsets[0] = kObjectNameOffset;
  def.segment_count = 1;
  def.cursor_flag = 'y';
  return def;
}

isam_key_def slot_key_def() {
  isam_key_def def;
  std::memset(&def, 0, sizeof def);
  // The owner is the leading segment, which groups all slots of an object in the index;
  // delete_slots_of depends on that to know where to stop.
  def.segment_types[0] = 'L';
  def.segment_offsets[0] = 8;
  def.segment_types[1] = 'n';
  def.segment_lengths[1] = kSlotKeyNameLength;
  def.segment_offsets[1] = kSlotNameOffset;
  def.segment_count = 2;
  def.cursor_flag = 'y';
  return def;
}

void encode_control_header(const ControlHeader& header, unsigned char (&bytes)[kControlHeaderSize]) {
  // Also produces the three zero numbers in bytes 0 to 23. The freed object numbers behind the
  // header are not part of `bytes`.
  std::memset(bytes, 0, sizeof bytes);
  put32(bytes + 24, header.version);
  put32(bytes + 28, header.last_object_number);
  put32(bytes + 32, header.free_count);
}

// Decodes only: the version and the free count are returned as stored, without a check.
ControlHeader decode_control_header(const unsigned char (&bytes)[kControlHeaderSize]) {
  return {get32(bytes + 24), get32(bytes + 28), get32(bytes + 32)};
}

void obj_transpose_text(std::string& text) {
  size_t n = text.size();
  if (n < 2) return;
  size_t h = n / 2;
  // The split depends only on the length, which does not change, so a second call restores the
  // text. For "abcde" h is 2: "abc" turns into "cba" and "de" into "ed", giving "cbaed". With two
  // characters the second part is empty.
  std::reverse(text.begin(), text.begin() + static_cast<long>(h + 1));
  std::reverse(text.begin() + static_cast<long>(h + 1), text.end());
}

// Each line is transposed by itself so that the line feeds keep their places: "abc\nde" becomes
// "bac\ned". A line feed at the end survives, followed by an empty last line.
void transpose_lines(std::string& text) {
  size_t start = 0;
  std::string out;
  out.reserve(text.size());
  while (true) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    obj_transpose_text(line);
    out += line;
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  text = std::move(out);
}

}  // namespace legacy
