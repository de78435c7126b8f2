#pragma once
// Index files: up to 8 B-tree keys over the records of one data file.
//
// Index file (little-endian):
//
//   offset  size   content
//   ------  -----  ----------------------------------------------------------
//   0       4      signature (engine/block_io.h)
//   4       2      key count, i16, 1..8 (written at creation as a 4-byte
//                  number that the descriptor area then partly covers)
//   6       1056   8 key descriptors of 132 bytes; those from the key count
//                  on are empty: all zero but the 20 type letters, 's'
//   1062    ...    nodes of all keys, each of its key's node size
//
// Key descriptor (132 bytes):
//
//   offset  type        field
//   ------  ----------  ------------------------------------------------------
//   0       u16         M, maximum entries per node
//   2       u16         S, node size in bytes
//   4       i32         file offset of the key's root node
//   8       i16         segment count, 1..20
//   10      u16         key length K = sum of segment lengths + 4
//   12      20 x 6      segments: type letter, reserved byte 0, length u16,
//                       offset of the segment's value in the record u16
//
// Segment types: c u8; h i16; H u16; i l i32; L U u32; f float and d double
// (equal within 10^-3, see key comparison); s text of 1..256 bytes compared
// as signed chars up to a zero byte; n the same after lowering ASCII letters.
//
// Key value (K bytes): the segment values cut from the record and packed in
// segment order, then the i32 record offset of the record in the data file.
//
// Node (S bytes), scrambled as one piece when the data file's flag is set:
//
//   offset             size   content
//   -----------------  -----  ----------------------------------------------
//   j * (K + 4)        4 + K  slot j (0..M-1): i32 pointer, then key value j
//   S - 3              2      entry count, u16
//   S - 1              1      node type: 'l' leaf, 'b' branch
//
// Entries 0..count-1 ascend by segments, and among equal segments by
// descending record offset. In a leaf the pointer of slot j is the record
// offset of entry j. In a branch the pointer of slot j leads to the child
// whose keys are <= entry j and > entry j-1, entry j being a copy of the
// highest key below it; the pointer of slot count leads to the keys above the
// last entry, or is -1. A new node has every pointer -1 and zero keys.
//
// Node size from a definition: E = sum of segment lengths + 4 * segment count;
// with order 0, M = 4093 / (E + 4) rounded down to even, at least 4; else
// M = 2 * order. S = M * (E + 4) + 3 <= 65500.
#include <cstdint>

#include "engine/isam.h"

namespace isam {

inline constexpr int kMaxKeys = 8;
inline constexpr int kMaxSegments = 20;
inline constexpr int kDescriptorBytes = 132;
inline constexpr int32_t kKeyCountOffset = 4;
inline constexpr int32_t kDescriptorAreaOffset = 6;
inline constexpr int kDescriptorAreaBytes = kMaxKeys * kDescriptorBytes;  // 1056
inline constexpr int32_t kFirstNodeOffset = 1062;
inline constexpr int kMaxNodeSize = 65500;
inline constexpr int kMaxSegmentOffset = 65500;
inline constexpr int kMaxTextSegment = 256;
inline constexpr unsigned char kLeaf = 'l';
inline constexpr unsigned char kBranch = 'b';

struct KeySegment {
  char type = 's';
  unsigned char reserved = 0;
  uint16_t length = 0;
  uint16_t offset = 0;
};

struct KeyDescriptor {
  uint16_t max_entries = 0;  // M
  uint16_t node_size = 0;    // S
  int32_t root = 0;
  int16_t segment_count = 0;
  uint16_t key_length = 0;   // K
  KeySegment segments[kMaxSegments];
};

// The value length of a fixed segment type, 0 for the texts s and n, -1 for
// a letter that is no segment type.
int segment_type_length(char type);

void encode_descriptor(const KeyDescriptor& desc, unsigned char bytes[kDescriptorBytes]);
KeyDescriptor decode_descriptor(const unsigned char bytes[kDescriptorBytes]);
// 0, or -1020 when the descriptor cannot describe a key of a file of
// `file_size` bytes whose records fit `record_capacity` (0 = unchecked).
int check_descriptor(const KeyDescriptor& desc, int64_t file_size, int32_t record_capacity);

// Checks a key definition and completes it in place (order -> M, lengths of
// fixed types, lowered cursor flag). 0 or -53, -58, -56, -55, -59, -65, -64.
int prepare_key_def(isam_key_def& def);

// Node accessors; K is the key length.
inline unsigned char* slot_at(unsigned char* node, int j, int key_length) {
  return node + static_cast<int64_t>(j) * (key_length + 4);
}
inline const unsigned char* slot_at(const unsigned char* node, int j, int key_length) {
  return node + static_cast<int64_t>(j) * (key_length + 4);
}
int32_t slot_pointer(const unsigned char* node, int j, int key_length);
void set_slot_pointer(unsigned char* node, int j, int key_length, int32_t pointer);
int node_count(const unsigned char* node, int node_size);
void set_node_count(unsigned char* node, int node_size, int count);
inline unsigned char node_type(const unsigned char* node, int node_size) { return node[node_size - 1]; }
// Every slot pointer -1, keys zero, count 0, the given type.
void init_node(unsigned char* node, const KeyDescriptor& desc, unsigned char type);
// Resets slots from..M-1 to empty slots.
void clear_slots(unsigned char* node, const KeyDescriptor& desc, int from);

// Node search (modes s, k, c, d): 0 with the equal entry's position, -1 with
// the first greater one, 1 with position = count when the search key is
// greater than every entry; a node without entries gives -1 with position 0.
// `entries` is the node plus 4.
int search_node(const KeyDescriptor& desc, const unsigned char* entries, const unsigned char* search,
                int32_t record_offset, int count, int* position, char mode, int tolerance_digits);

}  // namespace isam
