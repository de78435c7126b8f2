// The engine's files byte for byte, read back with an independent reader.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.h"

using enginetest::EngineTest;
using enginetest::key_def;
using enginetest::le16;
using enginetest::le32;
using enginetest::reference_unscramble;
using Bytes = std::vector<unsigned char>;

namespace {

// Copies n bytes from offset at without a range check, so the tests assert the file size before
// they slice.
Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n)); }

Bytes plain(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Writes records of 5 and 10 bytes behind two field descriptors, closes the file and checks its
// raw bytes. Five bytes hold no full 8-byte TEA block and ten hold one plus a tail, so both ways
// of scrambling are covered.
TEST_F(EngineTest, DataFileLayoutWithScrambledRecords) {
  isam_field_def fields[2];
  std::memset(fields, 0, sizeof fields);
  fields[0].type = 'd';
  fields[1].type = 'x';
  fields[1].size = 77;
  std::memcpy(fields[1].caller_bytes, "name", 4);
  int file = isam_create_data_file("a.d01", -1, 2, fields, instance_);
  ASSERT_EQ(file, 0);
  // The engine completes the caller's array: the zero size of the 'd' field comes back as 8, while
  // the 77 given for 'x' stays.
  EXPECT_EQ(int32_t{fields[0].size}, 8);
  EXPECT_EQ(int32_t{fields[1].size}, 77);
  isam_set_scramble(file, 1);
  char one[] = "hello";
  char two[] = "0123456789";
  ASSERT_EQ(isam_add_record(file, one, 5, 'y', instance_), 0);
  ASSERT_EQ(isam_add_record(file, two, 10, 'y', instance_), 0);
  EXPECT_STREQ(two, "0123456789");  // unscrambled again after the write
  ASSERT_EQ(isam_close_file(file, instance_), 0);

  Bytes f = testsupport::read_bytes("a.d01");
  // Records begin after the 24-byte header and two field descriptors of 38 bytes each, 24 + 76 =
  // 100.
  const size_t first = 24 + 76;
  // A record costs a 3-byte header plus its data, here 3 + 5 = 8 and 3 + 10 = 13, which makes 121
  // bytes in all.
  ASSERT_EQ(f.size(), first + 8 + 13);
  EXPECT_EQ(slice(f, 0, 4), (Bytes{0x20, 'K', 'W', 'B'}));
  EXPECT_EQ(le32(f, 4), 2u);                      // records
  EXPECT_EQ(le32(f, 8), 0u);                      // deleted
  EXPECT_EQ(le32(f, 12), 0xFFFFFFFFu);            // variable length
  EXPECT_EQ(le32(f, 16), first + 8 + 13);         // end offset
  EXPECT_EQ(le32(f, 20), 76u);                    // field area
  EXPECT_EQ(f[24], 'd');
  // Within a descriptor the type is byte 0, the caller's bytes start at 1 and the size sits at 34.
  // The second descriptor starts at 24 + 38 = 62.
  EXPECT_EQ(le32(f, 24 + 34), 8u);
  EXPECT_EQ(f[62], 'x');
  EXPECT_EQ(slice(f, 63, 4), plain("name"));
  EXPECT_EQ(le32(f, 62 + 34), 77u);
  // Record 1: a 3-byte header piece, then a 5-byte piece (tail XOR only).
  EXPECT_EQ(slice(f, first, 3), (Bytes{0x20 ^ 17, 5 ^ 34, 0 ^ 51}));
  Bytes data = slice(f, first + 3, 5);
  // Byte i is XORed with 17 * (i + 1), so the five masks are 17, 34, 51, 68 and 85.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(data[i], static_cast<unsigned char>(one[i] ^ (17 * (i + 1))));
  // Record 2: header, then one TEA block and a 2-byte tail.
  Bytes head = slice(f, first + 8, 3);
  // Header and data are unscrambled in separate calls because the masks start afresh with each
  // piece. The header decodes to a blank as the mark and the length 10, low byte first.
  reference_unscramble(head.data(), 3);
  EXPECT_EQ(head, (Bytes{' ', 10, 0}));
  data = slice(f, first + 11, 10);
  reference_unscramble(data.data(), 10);
  EXPECT_EQ(data, plain("0123456789"));
}

TEST_F(EngineTest, IndexFileLayoutDescriptorAndRootLeaf) {
  int file = isam_create_data_file("s.d02", -1, 0, nullptr, instance_);
  ASSERT_EQ(file, 0);
  isam_set_scramble(file, 1);
  isam_key_def def = key_def({{'L', 0, 8}, {'n', 32, 22}});
  ASSERT_EQ(isam_create_index(file, "s.d04", 1, &def, instance_), 0);
  // The create call writes the values it settled on back into def. The 'L' length went in as 0 and
  // returns as 4.
  EXPECT_EQ(uint32_t{def.node_order}, 84u);
  EXPECT_EQ(uint16_t{def.segment_lengths[0]}, 4);
  // Two records with equal owners and names that differ only in case.
  unsigned char a[64] = {}, b[64] = {};  // the key reaches byte 54
  a[8] = 7;
  b[8] = 7;
  std::memcpy(a + 22, "Width", 6);
  std::memcpy(b + 22, "width", 6);
  ASSERT_EQ(isam_add_record(file, a, 30, 'y', instance_), 0);
  ASSERT_EQ(isam_add_record(file, b, 30, 'y', instance_), 0);
  ASSERT_EQ(isam_close_file(file, instance_), 0);

  Bytes f = testsupport::read_bytes("s.d04");
  // A stored key is the 4-byte 'L' segment, the 32-byte 'n' segment and a 4-byte record offset,
  // hence K = 40. The root node at 1062 directly follows a 6-byte head and eight key descriptors
  // of 132 bytes.
  const int S = 4035, K = 40;
  ASSERT_EQ(f.size(), 1062u + S);
  EXPECT_EQ(slice(f, 0, 4), (Bytes{0x20, 'K', 'W', 'B'}));
  EXPECT_EQ(le16(f, 4), 1u);
  EXPECT_EQ(le16(f, 6), 84u);
  EXPECT_EQ(le16(f, 8), S);
  EXPECT_EQ(le32(f, 10), 1062u);
  EXPECT_EQ(le16(f, 14), 2u);
  EXPECT_EQ(le16(f, 16), K);
  // A segment takes 6 bytes: the type, a zero byte, then length and offset as 16-bit values, low
  // byte first.
  EXPECT_EQ(slice(f, 18, 12), (Bytes{'L', 0, 4, 0, 8, 0, 'n', 0, 32, 0, 22, 0}));
  for (int seg = 2; seg < 20; ++seg) EXPECT_EQ(slice(f, 18 + 6 * seg, 6), (Bytes{'s', 0, 0, 0, 0, 0})) << seg;
  for (int key = 1; key < 8; ++key) {
    // An unused key descriptor is zero except for the type 's' in its twenty segments, which start
    // after 12 bytes of other fields: 12 + 20 * 6 = 132.
    Bytes empty(132, 0);
    for (int seg = 0; seg < 20; ++seg) empty[12 + 6 * seg] = 's';
    EXPECT_EQ(slice(f, 6 + 132 * key, 132), empty) << key;
  }
  enginetest::NodeView root = enginetest::read_node_bytes(f, 1062, S, K, true);
  EXPECT_EQ(root.type, 'l');
  ASSERT_EQ(root.count, 2);
  // Equal segments: the higher record offset first. Records sit at 24 and 57.
  EXPECT_EQ(root.pointers[0], 57);
  EXPECT_EQ(root.pointers[1], 24);
  EXPECT_EQ(le32(root.keys[0], 0), 7u);
  EXPECT_EQ(slice(root.keys[0], 4, 6), plain(std::string("width", 6)));
  // The record offset closes the key, which keeps two keys with equal segments distinct.
  EXPECT_EQ(le32(root.keys[0], K - 4), 57u);
  EXPECT_EQ(le32(root.keys[1], K - 4), 24u);
}

TEST_F(EngineTest, KeyDefinitionsAreCheckedAndCompleted) {
  struct Case {
    isam_key_def def;
    int status;
    uint32_t max_entries;
  };
  // A requested order is doubled, as the 3 that becomes 6 below shows. An order of 200 therefore
  // means 400 entries of at least 256 bytes, more than 100,000 bytes for one node.
  isam_key_def huge = key_def({{'s', 256, 0}}, 200);
  Case cases[] = {
      {key_def({{'s', 128, 6}}), 0, 30},
      {key_def({{'L', 0, 8}, {'n', 32, 22}}), 0, 84},
      {key_def({{'d', 0, 0}}, 3), 0, 6},
      {key_def({{'c', 0, 0}}, 1), isam::kBadNodeOrder, 0},
      {key_def({{'c', 0, 0}}, 32001), isam::kBadNodeOrder, 0},
      {huge, isam::kNodeTooLarge, 0},
      {key_def({{'x', 0, 0}}), isam::kBadSegmentType, 0},
      {key_def({{'s', 0, 0}}), isam::kBadStringLength, 0},
      {key_def({{'n', 257, 0}}), isam::kBadStringLength, 0},
      {key_def({}), isam::kBadSegmentCount, 0},
      {key_def({{'i', 0, 65501}}), isam::kBadSegmentOffset, 0},
      {key_def({{'i', 0, 0}}, 0, 'x'), isam::kBadKeyFlag, 0},
  };
  int file = isam_create_data_file("k.dat", -1, 0, nullptr, instance_);
  ASSERT_EQ(file, 0);
  // Taken by reference and not const, because a successful create fills in c.def and the node
  // order is read from there.
  for (Case& c : cases) {
    int slot = isam_create_index(file, "k.idx", 1, &c.def, instance_);
    if (c.status == 0) {
      ASSERT_EQ(slot, 0);
      EXPECT_EQ(uint32_t{c.def.node_order}, c.max_entries);
      // Close, delete and reopen, so that the next case finds slot 0 and the name k.idx free
      // again.
      ASSERT_EQ(isam_close_file(file, instance_), 0);
      std::remove("k.idx");
      ASSERT_EQ(isam_open_data_file("k.dat", instance_), file);
    } else {
      EXPECT_EQ(slot, c.status);
      EXPECT_FALSE(std::filesystem::exists("k.idx"));
    }
  }
  // One key more than the eight descriptors in the head of an index file.
  isam_key_def nine[9];
  for (auto& d : nine) d = key_def({{'i', 0, 0}});
  EXPECT_EQ(isam_create_index(file, "k.idx", 9, nine, instance_), isam::kTooManyKeys);
}

TEST_F(EngineTest, LongRecordsAreCutIntoTwoPieces) {
  int file = isam_create_data_file("big.dat", -1, 0, nullptr, instance_);
  isam_set_scramble(file, 1);
  std::vector<unsigned char> record(32501);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(isam_add_record(file, record.data(), 32501, 'y', instance_), 0);
  std::vector<unsigned char> back(32501);
  int deleted = -1;
  ASSERT_EQ(isam_read_first(file, back.data(), &deleted, instance_), 0);
  EXPECT_EQ(back, record);
  EXPECT_EQ(deleted, 0);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  Bytes f = testsupport::read_bytes("big.dat");
  // One 3-byte header serves both pieces, so the cut at 32500 does not show in the file size.
  ASSERT_EQ(f.size(), 24u + 3 + 32501);
  // The last byte is a piece of its own: XORed with 17, not TEA-scrambled.
  EXPECT_EQ(f.back(), static_cast<unsigned char>(record.back() ^ 17));
  Bytes first = slice(f, 27, 32500);
  // These 32500 bytes are 4062 whole TEA blocks and a 4-byte tail, unscrambled as one piece.
  reference_unscramble(first.data(), first.size());
  EXPECT_EQ(first, Bytes(record.begin(), record.begin() + 32500));
  unsigned char too_long[1] = {0};
  file = isam_open_data_file("big.dat", instance_);
  // A one-byte buffer will do here only because a bad length has to be refused before the record
  // is touched.
  EXPECT_EQ(isam_add_record(file, too_long, 65001, 'y', instance_), isam::kBadWriteLength);
  EXPECT_EQ(isam_add_record(file, too_long, 0, 'y', instance_), isam::kBadWriteLength);
}
