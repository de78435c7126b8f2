// Damaged and hostile files give negative statuses, never a crash, a hang or
// an access outside a buffer.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"

using enginetest::EngineTest;
using enginetest::key_def;
using enginetest::le32;
using Bytes = std::vector<unsigned char>;

namespace {

// A node is 39 bytes: four entries of 9 bytes, then a two-byte count at offset 36 and the type
// letter at 38. In a branch an entry begins with its four-byte child pointer.
constexpr int kNodeSize = 4 * 9 + 3;  // order 2 over one 'c' segment

// Stores the low byte first, so 0x7FFFFF00 becomes 00 FF FF 7F. at() throws if the position lies
// outside the file's bytes.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
}

// One way of spoiling an intact set: apply edits a copy of the named file, and status is what
// use() must then return.
struct Damage {
  const char* name;
  const char* file;  // "dat" or "idx"
  std::function<void(Bytes&)> apply;
  int status;
};

// Fixture that writes an intact set with build() and then, once a test has changed bytes in it,
// exercises it with use().
class Damaged : public EngineTest {
 protected:
  void build() {
    int file = isam_create_data_file("d.dat", -1, 0, nullptr, instance_);
    ASSERT_EQ(file, 0);
    isam_key_def def = key_def({{'c', 0, 1}}, 2);
    ASSERT_EQ(isam_create_index(file, "d.idx", 1, &def, instance_), 0);
    // The second byte, 0 to 29, is the key value. With at most four entries in a node, 30 keys
    // need at least eight leaves, so the root is a branch.
    for (int n = 0; n < 30; ++n) {
      unsigned char record[6] = {'r', static_cast<unsigned char>(n), 1, 2, 3, 4};
      ASSERT_EQ(isam_add_record(file, record, 6, 'y', instance_), 0);
    }
    // Closed before the tests read and alter the files' bytes.
    ASSERT_EQ(isam_close_file(file, instance_), 0);
  }
  // Opens the set and walks the key and the file; the first failure.
  int use(int capacity) {
    int file = isam_open_data_file("d.dat", instance_);
    if (file < 0) return file;
    // A capacity of 0 means that none is declared to the library.
    if (capacity > 0) isam_set_record_capacity(file, capacity, instance_);
    int slot = isam_open_index(file, "d.idx", "y", instance_);
    if (slot < 0) return slot;
    // Without a declared capacity the buffer must hold the longest record
    // the format allows.
    std::vector<unsigned char> buffer(capacity > 0 ? capacity : 65000);
    unsigned char* record = buffer.data();
    int deleted = 0;
    int status = isam_first_by_key(file, slot, 0, record, &deleted, instance_);
    // An intact walk ends at the 30th step. The guard stops a damaged tree that leads round in
    // circles from hanging the test.
    for (int guard = 0; status == 0 && guard < 100; ++guard)
      status = isam_next_by_key(file, slot, 0, record, &deleted, instance_);
    // Running out of keys is the proper end of the walk; other statuses are the result to report.
    if (status != isam::kEndOfKeys) return status;
    unsigned char key = 17;
    status = isam_find_by_key(file, slot, 0, &key, record, &deleted, instance_);
    if (status != 0) return status;
    // A second walk, in file order, reaches the records without the index. It ends at the first
    // status that is not 0.
    for (status = isam_read_first(file, record, &deleted, instance_); status == 0;)
      status = isam_read_next(file, record, &deleted, instance_);
    if (status != isam::kAtLastRecord) return status;
    // Key 99 is new, so the insertion also goes through the damaged structures. On an intact set
    // its 0 becomes the result of use().
    unsigned char extra[6] = {'r', 99, 0, 0, 0, 0};
    return isam_add_record(file, extra, 6, 'y', instance_);
  }
};

// The root's position is stored in four bytes at offset 10 of the index file.
uint32_t root(const Bytes& index) { return le32(index, 10); }

}  // namespace

TEST_F(Damaged, EachDamageGivesItsStatus) {
  // The intact entry is the control. Bytes 25 and 26 of the data file hold the first record's
  // length, low byte first: E8 03 is 1000 and 60 EA is 60000, both past the end of this small
  // file. 0xFFFFFFFB is -5 as a signed number, and the cycle makes the root its own first child.
  const Damage cases[] = {
      {"intact", "idx", [](Bytes&) {}, 0},
      {"leaf count above its maximum", "idx",
       [](Bytes& b) {
         uint32_t leaf = le32(b, root(b));  // the root is a branch; its first child
         // Follows first children until the type letter is no longer 'b'; the depth limit keeps
         // the search finite.
         for (int depth = 0; depth < 10 && b[leaf + kNodeSize - 1] == 'b'; ++depth) leaf = le32(b, leaf);
         // The low byte of the count: 200 entries in a node with room for four.
         b[leaf + kNodeSize - 3] = 200;
       },
       isam::kNodeReadShort},
      {"unknown node type", "idx", [](Bytes& b) { b[1062 + kNodeSize - 1] = 'x'; }, isam::kNodeReadShort},
      {"branch without entries", "idx", [](Bytes& b) { b[root(b) + kNodeSize - 3] = 0; }, isam::kNodeReadShort},
      {"child pointer outside the file", "idx", [](Bytes& b) { put32(b, root(b), 0x7FFFFF00); },
       isam::kNodeSeekRead},
      {"child pointer into the descriptors", "idx", [](Bytes& b) { put32(b, root(b), 100); }, isam::kNodeSeekRead},
      {"cycle deeper than the path stack", "idx", [](Bytes& b) { put32(b, root(b), root(b)); },
       isam::kBranchWithoutChild},
      {"node size too small for its entries", "idx", [](Bytes& b) { b[8] = 20; b[9] = 0; },
       isam::kDescriptorReadShort},
      {"segment count 25", "idx", [](Bytes& b) { b[14] = 25; }, isam::kDescriptorReadShort},
      {"segment offset 65535", "idx", [](Bytes& b) { b[22] = 0xFF; b[23] = 0xFF; }, isam::kDescriptorReadShort},
      {"key length inconsistent", "idx", [](Bytes& b) { b[16] = 200; }, isam::kDescriptorReadShort},
      {"root beyond the file", "idx", [](Bytes& b) { put32(b, 10, 999999); }, isam::kDescriptorReadShort},
      {"key count 9", "idx", [](Bytes& b) { b[4] = 9; }, isam::kKeyCountReadShort},
      {"index cut short", "idx", [](Bytes& b) { b.resize(1000); }, isam::kDescriptorReadShort},
      {"index signature", "idx", [](Bytes& b) { b[1] = 'k'; }, isam::kBadSignatureLetters},
      {"record length past the end of the file", "dat", [](Bytes& b) { b[25] = 0xE8; b[26] = 0x03; },
       isam::kRecordReadShort},
      {"long record length past the end of the file", "dat", [](Bytes& b) { b[25] = 0x60; b[26] = 0xEA; },
       isam::kRecordFirstPieceReadShort},
      {"record length zero", "dat", [](Bytes& b) { b[25] = 0; b[26] = 0; }, isam::kRecordHeaderShort},
      {"record length above the format's limit", "dat", [](Bytes& b) { b[25] = 0xFF; b[26] = 0xFF; },
       isam::kRecordHeaderShort},
      {"negative field area", "dat", [](Bytes& b) { put32(b, 20, 0xFFFFFFFB); }, isam::kHeaderReadShort},
      {"end offset before the records", "dat", [](Bytes& b) { put32(b, 16, 3); }, isam::kHeaderReadShort},
      {"data file cut inside its header", "dat", [](Bytes& b) { b.resize(10); }, isam::kHeaderReadShort},
  };
  build();
  // An ASSERT that fails in build() returns only from build(), so the test must ask before going
  // on.
  ASSERT_FALSE(HasFatalFailure());
  const Bytes data = testsupport::read_bytes("d.dat");
  const Bytes index = testsupport::read_bytes("d.idx");
  for (const Damage& c : cases) {
    Bytes damaged = std::string(c.file) == "dat" ? data : index;
    c.apply(damaged);
    // Both files are written anew for each case, because use() may have added a record to them.
    testsupport::write_bytes("d.dat", std::string(c.file) == "dat" ? damaged : data);
    testsupport::write_bytes("d.idx", std::string(c.file) == "idx" ? damaged : index);
    EXPECT_EQ(use(0), c.status) << c.name;
    // use() returns early without closing its file. Closing each possible number, whatever the
    // status, frees the files and lets the next case start afresh.
    for (int file = 0; file < 200; ++file) isam_close_file(file, instance_);
  }
}

TEST_F(Damaged, RecordLongerThanTheDeclaredBufferIsRefused) {
  build();
  ASSERT_FALSE(HasFatalFailure());
  Bytes data = testsupport::read_bytes("d.dat");
  data[25] = 100;  // first record (key 0) claims 100 bytes; buffers hold 16
  testsupport::write_bytes("d.dat", data);
  // The thirty records take up more than 100 bytes, so the end of the file is not what refuses
  // this one; only the declared capacity of 16 can.
  EXPECT_EQ(use(16), isam::kRecordHeaderShort);
}

TEST_F(Damaged, AFailedDescentDropsTheCursor) {
  build();
  ASSERT_FALSE(HasFatalFailure());
  // The last leaf claims 65535 entries; the first one is intact.
  Bytes index = testsupport::read_bytes("d.idx");
  uint32_t leaf = root(index);
  for (int depth = 0; depth < 10 && index[leaf + kNodeSize - 1] == 'b'; ++depth) {
    int count = index[leaf + kNodeSize - 3] | index[leaf + kNodeSize - 2] << 8;
    // A branch with count entries has one more child pointer after them: with a count of 2 it lies
    // at offset 18. Following it leads to the last leaf.
    leaf = le32(index, leaf + static_cast<size_t>(count) * 9);
  }
  index[leaf + kNodeSize - 3] = 0xFF;
  index[leaf + kNodeSize - 2] = 0xFF;
  testsupport::write_bytes("d.idx", index);
  int file = isam_open_data_file("d.dat", instance_);
  ASSERT_EQ(file, 0);
  ASSERT_EQ(isam_open_index(file, "d.idx", "y", instance_), 0);
  unsigned char record[16];
  int deleted = 0;
  unsigned char key = 0;
  // Sets the cursor in the intact first leaf, so there is a position for the failed search to
  // drop.
  ASSERT_EQ(isam_find_by_key(file, 0, 0, &key, record, &deleted, instance_), 0);
  key = 29;
  EXPECT_EQ(isam_find_by_key(file, 0, 0, &key, record, &deleted, instance_), isam::kNodeReadShort);
  // The damaged leaf is what the current node buffer holds now; walking on
  // from it would read entries far past the node.
  for (int step = 0; step < 20; ++step) {
    EXPECT_EQ(isam_next_by_key(file, 0, 0, record, &deleted, instance_), isam::kNoCursor);
    EXPECT_EQ(isam_previous_by_key(file, 0, 0, record, &deleted, instance_), isam::kNoCursor);
  }
  // Going to the last key reaches the damaged leaf by another route, and must leave no cursor
  // either.
  EXPECT_EQ(isam_last_by_key(file, 0, 0, record, &deleted, instance_), isam::kNodeReadShort);
  EXPECT_EQ(isam_next_by_key(file, 0, 0, record, &deleted, instance_), isam::kNoCursor);
  // The failures do not spoil the open index: the first leaf can still be reached, and it gives
  // the record with key 0.
  EXPECT_EQ(isam_first_by_key(file, 0, 0, record, &deleted, instance_), 0);
  EXPECT_EQ(record[1], 0);
}
