/*
 * Checks the scrambled form of data and the block transfers built on it. Whole blocks of 8 bytes
 * are compared with a separate reference and one hand-worked value, and the tail bytes with a
 * plain XOR rule. The transfer tests then write and read real files through descriptors, looking
 * at byte counts, the caller's buffer and the status for each kind of bad signature.
 */
#include <fcntl.h>
#include <unistd.h>

#include <numeric>
#include <vector>

#include "engine/block_io.h"
#include "engine/scramble.h"
#include "engine_fixture.h"

using enginetest::reference_unscramble;

// Three bytes make no whole block, so the tail rule alone applies: 0x20 ^ 17 is 0x31, 0x05 ^ 34 is
// 0x27 and 0 ^ 51 is 0x33.
TEST(Scramble, TailBytesAreXoredWithMultiplesOf17) {
  std::vector<unsigned char> header = {0x20, 0x05, 0x00};
  isam_scramble(header.data(), header.size());
  EXPECT_EQ(header, (std::vector<unsigned char>{0x20 ^ 17, 0x05 ^ 34, 0x00 ^ 51}));
  isam_unscramble(header.data(), header.size());
  EXPECT_EQ(header, (std::vector<unsigned char>{0x20, 0x05, 0x00}));
}

TEST(Scramble, PiecesOfEveryLengthRoundTripAndMatchTheReference) {
  // The lengths lie around the block size: 7 is all tail, 8 has no tail, and 32500 is 4062 blocks
  // and a tail of 4.
  for (size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 100u, 32500u}) {
    std::vector<unsigned char> plain(length);
    std::iota(plain.begin(), plain.end(), static_cast<unsigned char>(length));
    std::vector<unsigned char> bytes = plain;
    isam_scramble(bytes.data(), bytes.size());
    if (length >= 8) {
      EXPECT_NE(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
                std::vector<unsigned char>(plain.begin(), plain.begin() + 8));
    }
    // The tail after the last whole block is only XORed.
    size_t blocks = length / 8 * 8;
    for (size_t i = blocks; i < length; ++i)
      EXPECT_EQ(bytes[i], plain[i] ^ static_cast<unsigned char>(17 * (i - blocks + 1))) << length;
    // A round trip alone would also pass if both directions shared one mistake, hence the
    // reference.
    std::vector<unsigned char> reference = bytes;
    reference_unscramble(reference.data(), reference.size());
    EXPECT_EQ(reference, plain) << length;
    isam_unscramble(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, plain) << length;
  }
}

TEST(Scramble, KnownBlockWithTheDefaultKey) {
  // y = 1, z = 2 through one cycle, worked out by hand from the formulas.
  const uint32_t k0 = 0x3A1C5E7B, k1 = 0x9D2F4C81, k2 = 0x5B7E0A36, k3 = 0xC4D19F52, d = 0x9E3779B9;
  uint32_t y = 1, z = 2;
  y += ((z << 4) + k0) ^ (z + d) ^ ((z >> 5) + k1);
  // z is mixed with the new y, 0x39046BA2, so these two lines can't change places.
  z += ((y << 4) + k2) ^ (y + d) ^ ((y >> 5) + k3);
  unsigned char block[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  isam_scramble(block, 8);
  EXPECT_EQ(enginetest::le32(std::vector<unsigned char>(block, block + 8), 0), y);
  EXPECT_EQ(enginetest::le32(std::vector<unsigned char>(block, block + 8), 4), z);
}

class BlockIo : public testsupport::InScratchDir {};

TEST_F(BlockIo, ScrambledWriteLeavesTheCallersBufferAndAShortReadIsReported) {
  int fd = open("blocks", O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> data(20);
  std::iota(data.begin(), data.end(), 1);
  std::vector<unsigned char> before = data;
  EXPECT_EQ(isam_write_block(fd, data.data(), 20, 1), 20);
  EXPECT_EQ(data, before);
  std::vector<unsigned char> stored = testsupport::read_bytes("blocks");
  reference_unscramble(stored.data(), stored.size());
  EXPECT_EQ(stored, before);
  ASSERT_TRUE(isam::seek_to(fd, 4));
  std::vector<unsigned char> back(20, 0);
  // From offset 4 only 16 of the 20 bytes are left. The contents are not compared, since blocks
  // counted from there don't match those written.
  EXPECT_EQ(isam_read_block(fd, back.data(), 20, 1), 16);
  close(fd);
}

TEST_F(BlockIo, SignatureChecks) {
  struct Case {
    std::vector<unsigned char> bytes;
    int status;
  };
  const Case cases[] = {
      {{0x20, 'K', 'W', 'B'}, 0},
      {{0x21, 'K', 'W', 'B'}, isam::kBadSignatureRevision},
      {{0x30, 'K', 'W', 'B'}, isam::kBadSignatureVersion},
      {{0x80, 'K', 'W', 'B'}, isam::kBadSignatureVersion},
      {{0x20, 'K', 'w', 'B'}, isam::kBadSignatureLetters},
      {{0x20, 'K'}, isam::kSignatureReadShort},
  };
  for (const Case& c : cases) {
    testsupport::write_bytes("sig", c.bytes);
    int fd = open("sig", O_RDONLY);
    EXPECT_EQ(isam::check_signature(fd), c.status);
    close(fd);
  }
}
