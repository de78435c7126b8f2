#include "engine/index_format.h"

#include <cstring>

#include "engine/block_io.h"
#include "engine/prefetch.h"

namespace isam {

int segment_type_length(char type) {
  switch (type) {
    case 'c':
      return 1;
    case 'h':
    case 'H':
      return 2;
    case 'i':
    case 'l':
    case 'L':
    case 'U':
    case 'f':
      return 4;
    case 'd':
      return 8;
    case 's':
    case 'n':
      return 0;
    default:
      return -1;
  }
}

// All 20 segments are written whatever the segment count, so the 132 bytes are fully set: segment
// i starts at 12 + 6 * i, and the last one takes bytes 126 to 131.
void encode_descriptor(const KeyDescriptor& desc, unsigned char bytes[kDescriptorBytes]) {
  put16(bytes, desc.max_entries);
  put16(bytes + 2, desc.node_size);
  put32(bytes + 4, desc.root);
  put16(bytes + 8, static_cast<uint16_t>(desc.segment_count));
  put16(bytes + 10, desc.key_length);
  for (int i = 0; i < kMaxSegments; ++i) {
    unsigned char* s = bytes + 12 + 6 * i;
    s[0] = static_cast<unsigned char>(desc.segments[i].type);
    s[1] = desc.segments[i].reserved;
    put16(s + 2, desc.segments[i].length);
    put16(s + 4, desc.segments[i].offset);
  }
}

KeyDescriptor decode_descriptor(const unsigned char bytes[kDescriptorBytes]) {
  KeyDescriptor desc;
  desc.max_entries = get16(bytes);
  desc.node_size = get16(bytes + 2);
  desc.root = get32(bytes + 4);
  desc.segment_count = static_cast<int16_t>(get16(bytes + 8));
  desc.key_length = get16(bytes + 10);
  for (int i = 0; i < kMaxSegments; ++i) {
    const unsigned char* s = bytes + 12 + 6 * i;
    desc.segments[i].type = static_cast<char>(s[0]);
    desc.segments[i].reserved = s[1];
    desc.segments[i].length = get16(s + 2);
    desc.segments[i].offset = get16(s + 4);
  }
  return desc;
}

int check_descriptor(const KeyDescriptor& desc, int64_t file_size, int32_t record_capacity) {
  if (desc.segment_count < 1 || desc.segment_count > kMaxSegments) return kDescriptorReadShort;
  int64_t sum = 0;
  for (int i = 0; i < desc.segment_count; ++i) {
    const KeySegment& seg = desc.segments[i];
    int fixed = segment_type_length(seg.type);
    if (fixed < 0) return kDescriptorReadShort;
    if (fixed > 0 ? seg.length != fixed : (seg.length < 1 || seg.length > kMaxTextSegment))
      return kDescriptorReadShort;
    if (seg.offset > kMaxSegmentOffset) return kDescriptorReadShort;
    if (record_capacity > 0 && seg.offset + seg.length > record_capacity) return kDescriptorReadShort;
    sum += seg.length;
  }
  if (desc.key_length != sum + 4) return kDescriptorReadShort;
  if (desc.max_entries < 4) return kDescriptorReadShort;
  // The slots and the 3 closing bytes must fit in the node: one i segment gives K = 8, so M = 4
  // needs at least 4 * 12 + 3 = 51 bytes. A larger S is accepted, as keys of several segments have
  // one.
  if (desc.node_size > kMaxNodeSize ||
      desc.node_size < static_cast<int64_t>(desc.max_entries) * (desc.key_length + 4) + 3)
    return kDescriptorReadShort;
  if (desc.root < kFirstNodeOffset || desc.root + static_cast<int64_t>(desc.node_size) > file_size)
    return kDescriptorReadShort;
  return kOk;
}

// Writes to def only after every check, so a refused definition stays as it was. After success
// node_order holds M, not the order: a second call would take it for an order and double it.
int prepare_key_def(isam_key_def& def) {
  uint32_t order = def.node_order;
  if (order != 0 && (order < 2 || order > 32000)) return kBadNodeOrder;
  int count = def.segment_count;
  if (count < 1 || count > kMaxSegments) return kBadSegmentCount;
  int64_t sum = 0;
  uint16_t lengths[kMaxSegments];
  for (int i = 0; i < count; ++i) {
    int fixed = segment_type_length(def.segment_types[i]);
    if (fixed < 0) return kBadSegmentType;
    uint16_t length = def.segment_lengths[i];
    if (fixed == 0 && (length < 1 || length > kMaxTextSegment)) return kBadStringLength;
    if (fixed > 0) length = static_cast<uint16_t>(fixed);
    if (def.segment_offsets[i] > kMaxSegmentOffset) return kBadSegmentOffset;
    lengths[i] = length;
    sum += length;
  }
  char flag = def.cursor_flag;
  if (flag != 'y' && flag != 'Y' && flag != 'n' && flag != 'N') return kBadKeyFlag;
  // E counts 4 bytes per segment where K counts 4 once, so a node of several segments has unused
  // bytes between its last slot and the count. With two i segments E is 16 and K is 12.
  int64_t entry = sum + 4 * count;  // E
  int64_t max_entries;
  // One i segment: E = 8, 4093 / 12 = 341, rounded down to 340 entries and a node of 340 * 12 + 3
  // = 4083 bytes.
  if (order == 0) {
    max_entries = 4093 / (entry + 4);
    max_entries = max_entries / 2 * 2;
    if (max_entries < 4) max_entries = 4;
  } else {
    max_entries = 2 * static_cast<int64_t>(order);
  }
  if (max_entries * (entry + 4) + 3 > kMaxNodeSize) return kNodeTooLarge;
  def.node_order = static_cast<uint32_t>(max_entries);
  for (int i = 0; i < count; ++i) def.segment_lengths[i] = lengths[i];
  def.cursor_flag = (flag == 'Y' || flag == 'y') ? 'y' : 'n';
  return kOk;
}

int32_t slot_pointer(const unsigned char* node, int j, int key_length) { return get32(slot_at(node, j, key_length)); }

void set_slot_pointer(unsigned char* node, int j, int key_length, int32_t pointer) {
  put32(slot_at(node, j, key_length), pointer);
}

int node_count(const unsigned char* node, int node_size) { return get16(node + node_size - 3); }

void set_node_count(unsigned char* node, int node_size, int count) {
  put16(node + node_size - 3, static_cast<uint16_t>(count));
}

void init_node(unsigned char* node, const KeyDescriptor& desc, unsigned char type) {
  // Zeroing comes first, since it would wipe the -1 pointers; it also leaves the count at 0.
  std::memset(node, 0, desc.node_size);
  clear_slots(node, desc, 0);
  node[desc.node_size - 1] = type;
}

// The count bytes are left alone, so a caller that drops entries must set the count too.
void clear_slots(unsigned char* node, const KeyDescriptor& desc, int from) {
  for (int j = from; j < desc.max_entries; ++j) {
    unsigned char* slot = slot_at(node, j, desc.key_length);
    put32(slot, -1);
    std::memset(slot + 4, 0, desc.key_length);
  }
}

namespace {

enum Order { kSearchLess = -1, kEqual = 0, kSearchGreater = 1 };

template <typename T>
Order compare_values(const unsigned char* search, const unsigned char* entry) {
  T a, b;
  std::memcpy(&a, search, sizeof(T));
  std::memcpy(&b, entry, sizeof(T));
  if (a == b) return kEqual;
  return a < b ? kSearchLess : kSearchGreater;
}

// The test is strict, so a difference equal to the tolerance still orders the values. A NaN on
// either side fails both comparisons and gives kSearchGreater.
template <typename T>
Order compare_approximate(const unsigned char* search, const unsigned char* entry, T tolerance) {
  T a, b;
  std::memcpy(&a, search, sizeof(T));
  std::memcpy(&b, entry, sizeof(T));
  T difference = a > b ? a - b : b - a;
  if (difference < tolerance) return kEqual;
  return b > a ? kSearchLess : kSearchGreater;
}

// Bytes from 0x80 up become negative and sort before ASCII: 0xE9 counts as -23.
signed char lowered(unsigned char byte) {
  if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
  return static_cast<signed char>(byte);
}

// A mark in the top bit of the first zero byte of a word (counted from its
// lowest byte; bytes above that one may be marked as well), or 0 without one.
uint64_t zero_bytes(uint64_t word) { return (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull; }

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "text comparison reads words little-endian");

[[gnu::always_inline]] inline Order compare_text(const unsigned char* search, const unsigned char* entry, int length,
                                                bool fold) {
  int p = 0;
  if (!fold) {
    // Equal words are skipped; equal words that hold a zero byte end both
    // texts at the same place with all bytes before it equal.
    for (; p + 8 <= length; p += 8) {
      uint64_t a, b;
      std::memcpy(&a, search + p, 8);
      std::memcpy(&b, entry + p, 8);
      uint64_t zeros = zero_bytes(a);
      if (a == b) {
        if (zeros != 0) return kEqual;
        continue;
      }
      // The first byte that differs (words are read little-endian here), and
      // whether a zero byte, equal in both, ends the texts before it.
      int differs = __builtin_ctzll(a ^ b) / 8;
      if (zeros != 0 && __builtin_ctzll(zeros) / 8 < differs) return kEqual;
      signed char x = static_cast<signed char>(search[p + differs]);
      signed char y = static_cast<signed char>(entry[p + differs]);
      return x < y ? kSearchLess : kSearchGreater;
    }
  }
  for (; p < length; ++p) {
    signed char a = fold ? lowered(search[p]) : static_cast<signed char>(search[p]);
    signed char b = fold ? lowered(entry[p]) : static_cast<signed char>(entry[p]);
    if (a != b) return a < b ? kSearchLess : kSearchGreater;
    if (a == 0) return kEqual;
  }
  return kEqual;
}

[[gnu::always_inline]] inline Order compare_segment(const KeySegment& seg, const unsigned char* search,
                                                   const unsigned char* entry, double tolerance_d, float tolerance_f) {
  switch (seg.type) {
    case 'c':
      return compare_values<uint8_t>(search, entry);
    case 'h':
      return compare_values<int16_t>(search, entry);
    case 'H':
      return compare_values<uint16_t>(search, entry);
    case 'i':
    case 'l':
      return compare_values<int32_t>(search, entry);
    case 'L':
    case 'U':
      return compare_values<uint32_t>(search, entry);
    case 'f':
      return compare_approximate<float>(search, entry, tolerance_f);
    case 'd':
      return compare_approximate<double>(search, entry, tolerance_d);
    case 'n':
      return compare_text(search, entry, seg.length, true);
    default:
      return compare_text(search, entry, seg.length, false);
  }
}

}  // namespace

namespace {

struct Tolerance {
  double d = 0.9999999999;
  float f = 1.0f;
  explicit Tolerance(int digits) {
    for (int i = 0; i < digits; ++i) {
      d *= 0.1;
      f *= 0.1f;
    }
  }
};

// The search key against one entry: segments in order, then, when asked
// for, the record offsets (a higher offset comes first). Made for each way
// of giving the search key, so that the searches compare without asking.
template <bool kPacked, bool kWithOffset>
[[gnu::always_inline]] inline Order compare_entry_as(const KeyDescriptor& desc, const unsigned char* search,
                                                    const unsigned char* entry, int32_t search_offset,
                                                    const Tolerance& tolerance) {
  Order order = kEqual;
  int packed_at = 0;
  for (int s = 0; s < desc.segment_count && order == kEqual; ++s) {
    const KeySegment& seg = desc.segments[s];
    const unsigned char* value = search + (kPacked ? packed_at : seg.offset);
    order = compare_segment(seg, value, entry + packed_at, tolerance.d, tolerance.f);
    packed_at += seg.length;
  }
  if (kWithOffset && order == kEqual) {
    int32_t entry_offset = get32(entry + desc.key_length - 4);
    if (entry_offset > search_offset) order = kSearchGreater;
    else if (entry_offset < search_offset) order = kSearchLess;
  }
  return order;
}

Order compare_entry(const KeyDescriptor& desc, const unsigned char* search, const unsigned char* entry, bool packed,
                    bool with_offset, int32_t search_offset, const Tolerance& tolerance) {
  if (packed) {
    return with_offset ? compare_entry_as<true, true>(desc, search, entry, search_offset, tolerance)
                       : compare_entry_as<true, false>(desc, search, entry, search_offset, tolerance);
  }
  return with_offset ? compare_entry_as<false, true>(desc, search, entry, search_offset, tolerance)
                     : compare_entry_as<false, false>(desc, search, entry, search_offset, tolerance);
}

int search_offset_of(const KeyDescriptor& desc, const unsigned char* search, int32_t record_offset, char mode) {
  return mode == 'k' ? get32(search + desc.key_length - 4) : record_offset;
}

}  // namespace

int search_node(const KeyDescriptor& desc, const unsigned char* entries, const unsigned char* search,
                int32_t record_offset, int count, int* position, char mode, int tolerance_digits) {
  Tolerance tolerance(tolerance_digits);
  bool packed = mode == 's' || mode == 'k';
  bool with_offset = mode == 'k' || mode == 'd';
  int32_t search_offset = search_offset_of(desc, search, record_offset, mode);
  if (count <= 0) {
    // A node without entries: the search key goes before everything.
    *position = 0;
    return -1;
  }
  int stride = desc.key_length + 4;
  for (int j = 0; j < count; ++j) {
    const unsigned char* entry = entries + static_cast<int64_t>(j) * stride;
    Order order = compare_entry(desc, search, entry, packed, with_offset, search_offset, tolerance);
    if (order == kEqual) {
      *position = j;
      return 0;
    }
    if (order == kSearchLess) {
      *position = j;
      return -1;
    }
  }
  *position = count;
  return 1;
}

bool has_tolerant_segment(const KeyDescriptor& desc) {
  for (int s = 0; s < desc.segment_count; ++s)
    if (desc.segments[s].type == 'f' || desc.segments[s].type == 'd') return true;
  return false;
}

bool entries_ascend(const KeyDescriptor& desc, const unsigned char* entries, int count) {
  if (has_tolerant_segment(desc)) return false;
  Tolerance tolerance(0);
  int stride = desc.key_length + 4;
  for (int j = 0; j + 1 < count; ++j) {
    const unsigned char* entry = entries + static_cast<int64_t>(j) * stride;
    int32_t offset = get32(entry + desc.key_length - 4);
    if (compare_entry(desc, entry, entry + stride, true, true, offset, tolerance) == kSearchGreater) return false;
  }
  return true;
}

bool entries_in_order(const KeyDescriptor& desc, const unsigned char* a, const unsigned char* b) {
  if (has_tolerant_segment(desc)) return false;
  Tolerance tolerance(0);
  return compare_entry(desc, a, b, true, true, get32(a + desc.key_length - 4), tolerance) != kSearchGreater;
}

namespace {

// The halving of search_ascending_node, with `order_of` comparing the search
// key with an entry.
template <typename OrderOf>
int search_ascending(const unsigned char* entries, int stride, int count, int* position, OrderOf order_of) {
  // The first entry the search key is not greater than: the entry at which
  // the linear search stops, since "greater" holds for a run from the start.
  int low = 0, high = count;
  Order at_low = kSearchGreater;
  while (low < high) {
    int middle = low + (high - low) / 2;
    // The entries the next step compares, whichever way this one goes, are
    // fetched while this one compares: a node's entries are seldom in the
    // processor's cache.
    prefetch_line(entries + static_cast<int64_t>(low + (middle - low) / 2) * stride);
    prefetch_line(entries + static_cast<int64_t>(middle + 1 + (high - middle - 1) / 2) * stride);
    Order order = order_of(entries + static_cast<int64_t>(middle) * stride);
    if (order == kSearchGreater) {
      low = middle + 1;
    } else {
      high = middle;
      at_low = order;
    }
  }
  *position = low;
  if (low == count) return 1;
  return at_low == kEqual ? 0 : -1;
}

template <bool kPacked, bool kWithOffset>
int search_ascending_as(const KeyDescriptor& desc, const unsigned char* entries, const unsigned char* search,
                        int32_t search_offset, int count, int* position) {
  const int stride = desc.key_length + 4;
  const KeySegment& first = desc.segments[0];
  if (desc.segment_count == 1 && first.type == 's') {
    // One case-sensitive text (as the names of objects are kept): no loop
    // over segments and no choice of their type for every entry.
    const unsigned char* value = search + (kPacked ? 0 : first.offset);
    const int length = first.length;
    return search_ascending(entries, stride, count, position, [&](const unsigned char* entry) {
      Order order = compare_text(value, entry, length, false);
      if (kWithOffset && order == kEqual) {
        int32_t entry_offset = get32(entry + length);
        if (entry_offset > search_offset) order = kSearchGreater;
        else if (entry_offset < search_offset) order = kSearchLess;
      }
      return order;
    });
  }
  const Tolerance tolerance(0);
  return search_ascending(entries, stride, count, position, [&](const unsigned char* entry) {
    return compare_entry_as<kPacked, kWithOffset>(desc, search, entry, search_offset, tolerance);
  });
}

}  // namespace

int search_ascending_node(const KeyDescriptor& desc, const unsigned char* entries, const unsigned char* search,
                          int32_t record_offset, int count, int* position, char mode) {
  if (count <= 0) {
    *position = 0;
    return -1;
  }
  int32_t search_offset = search_offset_of(desc, search, record_offset, mode);
  switch (mode) {
    case 's':
      return search_ascending_as<true, false>(desc, entries, search, search_offset, count, position);
    case 'k':
      return search_ascending_as<true, true>(desc, entries, search, search_offset, count, position);
    case 'd':
      return search_ascending_as<false, true>(desc, entries, search, search_offset, count, position);
    default:
      return search_ascending_as<false, false>(desc, entries, search, search_offset, count, position);
  }
}

}  // namespace isam
