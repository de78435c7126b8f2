// Headers at their limits, record lengths above the caller's buffer, and
// recovery of files whose tail is cut short or stale.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "engine_fixture.h"

using enginetest::EngineTest;
using enginetest::key_def;
using enginetest::le32;
using Bytes = std::vector<unsigned char>;

namespace {

// Stores v low byte first, the order of the header fields: 50984 becomes 28 C7 00 00 in hex. The
// at() call throws if the offset lies outside the bytes.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
}

// Builds small files and reads them back in file order. A failed ASSERT inside make() ends only
// make(), not the test that called it.
class Limits : public EngineTest {
 protected:
  // A scrambled variable-length file of `count` 8-byte records "r<n>", keyed on byte 1.
  void make(const char* path, int count, int record_length = -1) {
    int file = isam_create_data_file(path, record_length, 0, nullptr, instance_);
    ASSERT_GE(file, 0);
    // The flag has to be on before the first add, so that all records of the file are scrambled.
    isam_set_scramble(file, 1);
    for (int n = 0; n < count; ++n) {
      unsigned char record[8] = {'r', static_cast<unsigned char>(n), 0, 0, 0, 0, 0, 0};
      ASSERT_EQ(isam_add_record(file, record, 8, 'y', instance_), 0);
    }
    ASSERT_EQ(isam_close_file(file, instance_), 0);
  }
  // Second bytes of the records in file order of an open file.
  std::vector<int> file_order(int file) {
    std::vector<int> out;
    // Large enough for the longest record the engine takes, so damaged lengths cannot outgrow it.
    std::vector<unsigned char> record(65000);
    int deleted = 0;
    // Any status other than 0 ends the loop, so a read error shows up as a list that is too short.
    for (int s = isam_read_first(file, record.data(), &deleted, instance_); s == 0;
         s = isam_read_next(file, record.data(), &deleted, instance_))
      out.push_back(record[1]);
    return out;
  }
};

// Reads only the start of a file, which spares loading the sparse 2 GB one. A file shorter than
// count gives a shorter result.
Bytes read_prefix(const char* path, size_t count) {
  Bytes out(count);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

std::vector<int> upto(int count) {
  std::vector<int> out;
  for (int n = 0; n < count; ++n) out.push_back(n);
  return out;
}

}  // namespace

// The damaged file still opens; the refusal comes when a capacity of 64 is declared against a
// record length of 50984. The add that follows must be refused too and leave the file byte for
// byte as it was.
TEST_F(Limits, FixedLengthAboveTheDeclaredCapacityIsRefused) {
  make("f.dat", 2, 8);
  Bytes bytes = testsupport::read_bytes("f.dat");
  put32(bytes, 12, 50984);  // the header claims records far longer than the caller's buffer
  testsupport::write_bytes("f.dat", bytes);
  int file = isam_open_data_file("f.dat", instance_);
  ASSERT_EQ(file, 0);
  EXPECT_EQ(isam_set_record_capacity(file, 64, instance_), isam::kHeaderReadShort);
  unsigned char record[64] = {'r', 9};
  EXPECT_EQ(isam_add_record(file, record, 64, 'y', instance_), isam::kHeaderReadShort);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  EXPECT_EQ(testsupport::read_bytes("f.dat"), bytes);
  // A capacity that holds the records changes nothing for an intact file.
  make("g.dat", 2, 8);
  file = isam_open_data_file("g.dat", instance_);
  isam_set_scramble(file, 1);
  // A capacity equal to the record length of 8 is enough.
  EXPECT_EQ(isam_set_record_capacity(file, 8, instance_), 0);
  EXPECT_EQ(isam_add_record(file, record, 64, 'y', instance_), 0);
  EXPECT_EQ(file_order(file), (std::vector<int>{0, 1, 9}));
}

TEST_F(Limits, HeadersAtTheirLimitsAreRefusedWritingNothing) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool opens;       // the open succeeds; the add is then refused
  };
  // The header keeps the record count at 4, the deleted count at 8 and the end offset at 16. The
  // file has two records and 24 + 2 * 11 = 46 bytes, so a deleted count of 3 or an end offset of
  // 47 contradicts it at open. The other two values are consistent but leave no room: one more
  // record takes the count past the largest signed 32-bit number, and 11 more bytes take
  // 0x7FFFFFF8 to 0x80000003.
  const Case cases[] = {
      {"end offset beyond the file", [](Bytes& b) { put32(b, 16, static_cast<uint32_t>(b.size()) + 1); }, false},
      {"deleted count above the record count", [](Bytes& b) { put32(b, 8, 3); }, false},
      {"record count at its limit", [](Bytes& b) { put32(b, 4, 0x7FFFFFFF); }, true},
      {"end offset at its limit", [](Bytes& b) { put32(b, 16, 0x7FFFFFF8); }, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("h.dat");
    make("h.dat", 2);
    Bytes bytes = testsupport::read_bytes("h.dat");
    c.damage(bytes);
    testsupport::write_bytes("h.dat", bytes);
    // A sparse file as long as the end offset claims.
    if (le32(bytes, 16) > 1000000) {
      // truncate() lengthens the file with a hole, so the end offset no longer lies beyond the
      // file and the open gets past that check.
      ASSERT_EQ(truncate("h.dat", 0x7FFFFFF8), 0);
    }
    // Taken after the file was lengthened, as this is the size a refused add must leave.
    const auto size = std::filesystem::file_size("h.dat");
    int file = isam_open_data_file("h.dat", instance_);
    if (!c.opens) {
      EXPECT_EQ(file, isam::kHeaderReadShort) << c.name;
      continue;
    }
    ASSERT_EQ(file, 0) << c.name;
    unsigned char record[8] = {'r', 7};
    EXPECT_EQ(isam_add_record(file, record, 8, 'y', instance_), isam::kHeaderReadShort) << c.name;
    ASSERT_EQ(isam_close_file(file, instance_), 0);
    EXPECT_EQ(std::filesystem::file_size("h.dat"), size) << c.name;
    EXPECT_EQ(read_prefix("h.dat", bytes.size()), bytes) << c.name;
  }
  // The last case leaves the 2 GB sparse file behind; the earlier ones are removed at the top of
  // the loop.
  std::filesystem::remove("h.dat");
}

TEST_F(Limits, DeleteRefusesACountThatWouldPassTheRecordCount) {
  int file = isam_create_data_file("d.dat", -1, 0, nullptr, instance_);
  isam_key_def def = key_def({{'c', 0, 1}}, 2);
  ASSERT_EQ(isam_create_index(file, "d.idx", 1, &def, instance_), 0);
  for (unsigned char n = 0; n < 3; ++n) {
    unsigned char record[4] = {'r', n, 0, 0};
    ASSERT_EQ(isam_add_record(file, record, 4, 'y', instance_), 0);
  }
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  Bytes bytes = testsupport::read_bytes("d.dat");
  // With 3 of 3 records counted as deleted, one more delete would make the count 4.
  put32(bytes, 8, 3);  // every record counted deleted, none marked
  testsupport::write_bytes("d.dat", bytes);
  file = isam_open_data_file("d.dat", instance_);
  ASSERT_EQ(file, 0);
  ASSERT_EQ(isam_open_index(file, "d.idx", "y", instance_), 0);
  unsigned char key = 1, record[4];
  int deleted = 0;
  // The find makes record 1 the current one of key 0, which is the record the delete then works
  // on.
  ASSERT_EQ(isam_find_by_key(file, 0, 0, &key, record, &deleted, instance_), 0);
  EXPECT_EQ(isam_delete_current(file, 0, 0, instance_), isam::kHeaderReadShort);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  // The refusal has to come before the record is marked, or the data file would differ here.
  EXPECT_EQ(testsupport::read_bytes("d.dat"), bytes);
}

TEST_F(Limits, RecoverStopsAtTheLastWholeRecord) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    int records;  // whole records left
  };
  // A record is 3 header bytes and 8 data bytes, so record n starts at 24 + 11 * n and six records
  // end at 90.
  const size_t first = 24, stride = 11;
  // Headers are scrambled by XOR alone, so flipping a stored bit flips the same bit of the length.
  // In the fourth case 8 ^ 0x40 = 72, and record 3 at 57 would end at 132, past the 90 bytes. In
  // the fifth the length becomes 9, one more than the buffer holds. The 0x31 of the second case is
  // a good mark, 0x20 ^ 17, with too few bytes after it. The stale bytes decode to length 8, so
  // only their mark gives them away.
  const Case cases[] = {
      {"last record cut short", [](Bytes& b) { b.resize(b.size() - 3); }, 5},
      {"two bytes of a record header", [](Bytes& b) { b.push_back(0x31); b.push_back(8); }, 6},
      {"stale bytes with a bad mark", [](Bytes& b) { b.insert(b.end(), {0x00, 0x2A, 0x33, 1, 2, 3, 4}); }, 6},
      {"record running past the end", [&](Bytes& b) { b[first + 3 * stride + 1] ^= 0x40; }, 3},
      {"record longer than the buffer", [&](Bytes& b) { b[first + 4 * stride + 1] ^= (8 ^ 9); b.push_back(0); }, 4},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("r.dat");
    make("r.dat", 6);
    Bytes bytes = testsupport::read_bytes("r.dat");
    c.damage(bytes);
    testsupport::write_bytes("r.dat", bytes);
    unsigned char record[8];
    int file = isam_recover_data_file("r.dat", record, sizeof record, instance_);
    ASSERT_EQ(file, 0) << c.name;
    // The recovered file is read without a call to isam_set_scramble, so recovery itself must
    // leave the flag right for these records.
    EXPECT_EQ(file_order(file), upto(c.records)) << c.name;
    unsigned char added[8] = {'r', 50, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(isam_add_record(file, added, 8, 'y', instance_), 0) << c.name;
    ASSERT_EQ(isam_close_file(file, instance_), 0);
    Bytes after = testsupport::read_bytes("r.dat");
    EXPECT_EQ(le32(after, 4), static_cast<uint32_t>(c.records + 1)) << c.name;
    // The added record goes straight after the last whole one and not behind the damaged tail.
    // With 3 records left the end is 24 + 4 * 11 = 68.
    EXPECT_EQ(le32(after, 16), first + (c.records + 1) * stride) << c.name;
    file = isam_open_data_file("r.dat", instance_);
    ASSERT_EQ(file, 0) << c.name;
    isam_set_scramble(file, 1);
    std::vector<int> expected = upto(c.records);
    expected.push_back(50);
    EXPECT_EQ(file_order(file), expected) << c.name;
    ASSERT_EQ(isam_close_file(file, instance_), 0);
  }
}

TEST_F(Limits, RecoverRefusesAFixedLengthAboveTheBuffer) {
  make("e.dat", 0, 100);
  unsigned char record[8];
  EXPECT_EQ(isam_recover_data_file("e.dat", record, sizeof record, instance_), isam::kHeaderReadShort);
  // make() had switched the flag on for its file; a refused recovery must not leave it on for
  // number 0.
  EXPECT_EQ(isam_get_scramble(0), 0);
}
