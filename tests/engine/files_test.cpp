// Data files and records; create, open, build, compact, recover.
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/instance.h"
#include "engine_fixture.h"

using enginetest::EngineTest;
using enginetest::key_def;
using enginetest::le32;

namespace {

class Files : public EngineTest {
 protected:
  // A variable-length file of records "r<n>" padded to 8 bytes, keyed on byte 1.
  int make(int count, bool with_index = true) {
    int file = isam_create_data_file("f.dat", -1, 0, nullptr, instance_);
    // File number 0 is expected, so make has to be called while the instance has no other file
    // open.
    EXPECT_EQ(file, 0);
    // The flag belongs to the open file number and has to be set before the first record is
    // written; the tests set it again after each open.
    isam_set_scramble(file, 1);
    if (with_index) {
      isam_key_def def = key_def({{'c', 0, 1}}, 2);
      EXPECT_EQ(isam_create_index(file, "f.idx", 1, &def, instance_), 0);
    }
    for (int n = 0; n < count; ++n) add(file, n);
    return file;
  }
  // ASSERT_EQ needs a function returning void. A failure ends add but not its caller, which goes
  // on with the next record.
  void add(int file, int n) {
    unsigned char record[8] = {'r', static_cast<unsigned char>(n), 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(isam_add_record(file, record, 8, 'y', instance_), 0);
  }
  // Gives byte 1 of each record in file order, deleted records included, with their flags in the
  // parallel vector. It stops at the first nonzero status, so a failed read shows up as a shorter
  // list.
  std::vector<int> file_order(int file, std::vector<int>* deleted_flags = nullptr) {
    std::vector<int> out;
    unsigned char record[8];
    int deleted = 0;
    for (int s = isam_read_first(file, record, &deleted, instance_); s == 0;
         s = isam_read_next(file, record, &deleted, instance_)) {
      out.push_back(record[1]);
      if (deleted_flags) deleted_flags->push_back(deleted);
    }
    return out;
  }
  // Looks in key 0 of index slot 0, so the file needs f.idx open there. The find makes the record
  // current for the delete.
  void delete_key(int file, unsigned char value) {
    unsigned char record[8];
    int deleted = 0;
    ASSERT_EQ(isam_find_by_key(file, 0, 0, &value, record, &deleted, instance_), 0);
    ASSERT_EQ(isam_delete_current(file, 0, 0, instance_), 0);
  }
};

}  // namespace

TEST_F(Files, CreateRefusesExistingPathsAndBadLengths) {
  testsupport::write_text("taken", "keep");
  EXPECT_EQ(isam_create_data_file("taken", -1, 0, nullptr, instance_), isam::kDataFileExists);
  EXPECT_EQ(testsupport::read_text("taken"), "keep");
  // The limits around fixed lengths: 0 and 65500 are refused and 65499 is the longest taken, while
  // -1 asks for variable length.
  EXPECT_EQ(isam_create_data_file("a", 0, 0, nullptr, instance_), isam::kBadRecordLength);
  EXPECT_EQ(isam_create_data_file("a", 65500, 0, nullptr, instance_), isam::kBadRecordLength);
  EXPECT_EQ(isam_create_data_file("a", 65499, 0, nullptr, instance_), 0);
  EXPECT_EQ(isam_create_data_file("b", -1, 1711, nullptr, instance_), isam::kFieldAreaTooLong);
  // The refusal comes without leaving a file behind.
  EXPECT_FALSE(std::filesystem::exists("b"));
  EXPECT_EQ(isam_open_data_file("missing", instance_), isam::kDataFileMissing);
  // File number 0 is open here, as "a" with length 65499, so the status is about the missing index
  // and not about the data file.
  EXPECT_EQ(isam_open_index(0, "missing", "y", instance_), isam::kIndexFileMissing);
  EXPECT_EQ(isam_recover_data_file("missing", nullptr, 0, instance_), isam::kRecoverFileMissing);
}

TEST_F(Files, FixedLengthRecordsTakeTheFileLength) {
  int file = isam_create_data_file("fixed", 100, 0, nullptr, instance_);
  std::vector<unsigned char> record(100, 'q');
  // Only 40 bytes are announced, but the file stores its fixed 100 and takes them from the
  // caller's buffer, which must therefore hold all 100.
  ASSERT_EQ(isam_add_record(file, record.data(), 40, 'y', instance_), 0);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  auto bytes = testsupport::read_bytes("fixed");
  // A header of 24 bytes, then one record: a mark byte, a 2-byte length and 100 bytes of data.
  ASSERT_EQ(bytes.size(), 24u + 103);
  EXPECT_EQ(bytes[24], ' ');
  EXPECT_EQ(enginetest::le16(bytes, 25), 100);
  EXPECT_EQ(bytes.back(), 'q');
}

TEST_F(Files, FileOrderReadingAndDeleteMarks) {
  int file = make(0);
  unsigned char record[8];
  int deleted = 0;
  // After create there is no current record; after open record 1 is current.
  EXPECT_EQ(isam_read_next(file, record, &deleted, instance_), isam::kNoFileCursor);
  for (int n = 0; n < 5; ++n) add(file, n);
  delete_key(file, 2);
  // The deleted record stays current, so a second delete meets its mark.
  EXPECT_EQ(isam_delete_current(file, 0, 0, instance_), isam::kAlreadyDeleted);
  std::vector<int> flags;
  EXPECT_EQ(file_order(file, &flags), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(flags, (std::vector<int>{0, 0, 1, 0, 0}));
  EXPECT_EQ(isam_read_next(file, record, &deleted, instance_), isam::kAtLastRecord);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  auto bytes = testsupport::read_bytes("f.dat");
  // The count at offset 4 still includes the deleted record; offset 8 counts the deleted ones.
  EXPECT_EQ(le32(bytes, 4), 5u);
  EXPECT_EQ(le32(bytes, 8), 1u);
  // A live mark is a space, and the first byte of a scrambled tail is XORed with 17: 0x20 ^ 0x11 =
  // 0x31.
  EXPECT_EQ(bytes[24], 0x31);            // live, scrambled
  // Each record takes 3 + 8 = 11 bytes, so the third one, key 2, starts at 24 + 22 = 46.
  EXPECT_EQ(bytes[24 + 2 * 11], 0x75);   // 'd' ^ 17
  file = isam_open_data_file("f.dat", instance_);
  isam_set_scramble(file, 1);
  // With record 1 current after the open, the next one is the second record, whose key is 1.
  ASSERT_EQ(isam_read_next(file, record, &deleted, instance_), 0);
  EXPECT_EQ(record[1], 1);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  // Signature and header read the same without the flag; records do not.
  file = isam_open_data_file("f.dat", instance_);
  ASSERT_EQ(file, 0);
  EXPECT_EQ(isam::instance_at(instance_)->files[file].header.record_count, 5);
  // Matches the 8-byte buffer, ahead of a read that meets record headers still scrambled.
  ASSERT_EQ(isam_set_record_capacity(file, 8, instance_), 0);
  // Only the sign is checked, not which status the unreadable record gives.
  EXPECT_LT(isam_read_first(file, record, &deleted, instance_), 0);
}

TEST_F(Files, DuplicateCheckRefusesEqualKeysOnlyWhenAsked) {
  int file = make(3);
  unsigned char record[8] = {'r', 1, 0, 0, 0, 0, 0, 0};
  // Key 1 is already there. With 'n' the add is refused before anything is stored, so the count
  // below stays at 3.
  EXPECT_EQ(isam_add_record(file, record, 8, 'n', instance_), isam::kDuplicateKey);
  EXPECT_EQ(file_order(file).size(), 3u);
  // The flag is taken in upper case as well, and the file then holds two records with key 1.
  EXPECT_EQ(isam_add_record(file, record, 8, 'Y', instance_), 0);
  EXPECT_EQ(file_order(file).size(), 4u);
}

TEST_F(Files, FirstByKeyOnAnEmptyFileAndBuildOnAnEmptyFile) {
  int file = make(0);
  unsigned char record[8];
  int deleted = 0;
  EXPECT_EQ(isam_first_by_key(file, 0, 0, record, &deleted, instance_), isam::kNoRecordsForKey);
  isam_key_def def = key_def({{'c', 0, 0}});
  // A build needs records to read, unlike a create, and it must not leave an empty b.idx behind.
  EXPECT_EQ(isam_build_index(file, "b.idx", 1, &def, record, instance_), isam::kNoRecords);
  EXPECT_FALSE(std::filesystem::exists("b.idx"));
}

TEST_F(Files, BuildGivesDeletedRecordsKeysToo) {
  int file = make(6);
  delete_key(file, 2);
  unsigned char record[8];
  isam_key_def def = key_def({{'c', 0, 1}}, 2);
  int slot = isam_build_index(file, "b.idx", 1, &def, record, instance_);
  // f.idx holds slot 0, so the built index gets slot 1.
  ASSERT_EQ(slot, 1);
  std::vector<int> walked;
  int deleted = 0;
  for (int s = isam_last_by_key(file, slot, 0, record, &deleted, instance_); s == 0;
       s = isam_previous_by_key(file, slot, 0, record, &deleted, instance_))
    walked.push_back(record[1] * 10 + deleted);
  // Each entry is key * 10 + deleted flag, so 21 is key 2 marked deleted: its key is in the new
  // index and the flag tells the caller.
  EXPECT_EQ(walked, (std::vector<int>{50, 40, 30, 21, 10, 0}));
}

TEST_F(Files, IndexWithASlightlyLargerNodeThanTheLastOneWorks) {
  int file = make(0, false);
  // Text keys of 4 and 5 bytes: nodes of 4083 and 4085 bytes.
  isam_key_def four = key_def({{'s', 4, 0}}), five = key_def({{'s', 5, 0}});
  // The file was made without f.idx, so these two take slots 0 and 1. The node sizes are 340 * 12
  // + 3 = 4083 and 314 * 13 + 3 = 4085: space that just fits the first index is 2 bytes short for
  // the second.
  ASSERT_EQ(isam_create_index(file, "four.idx", 1, &four, instance_), 0);
  ASSERT_EQ(isam_create_index(file, "five.idx", 1, &five, instance_), 1);
  for (int n = 0; n < 3; ++n) add(file, n);
  unsigned char record[8];
  int deleted = 0;
  ASSERT_EQ(isam_last_by_key(file, 1, 0, record, &deleted, instance_), 0);
  EXPECT_EQ(record[1], 2);
}

TEST_F(Files, SixthIndexIsRefusedAndCloseClosesEverything) {
  int file = make(2);
  isam_key_def def = key_def({{'c', 0, 1}});
  // f.idx already has slot 0, so these four fill the limit of five indexes.
  for (int slot = 1; slot < 5; ++slot) {
    std::string path = "x" + std::to_string(slot);
    ASSERT_EQ(isam_create_index(file, path.c_str(), 1, &def, instance_), slot);
  }
  EXPECT_EQ(isam_create_index(file, "x5", 1, &def, instance_), isam::kTooManyIndexes);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  // The entry of a closed file number must not keep its old indexes, or the next file opened under
  // it would start with slots taken.
  EXPECT_EQ(isam::instance_at(instance_)->files[file].index_count, 0);
  file = isam_open_data_file("f.dat", instance_);
  isam_set_scramble(file, 1);
  // Slots follow the order of opening. The temporary path string lives until the end of the whole
  // assertion, so its c_str() stays valid during the call.
  for (int slot = 0; slot < 5; ++slot)
    ASSERT_EQ(isam_open_index(file, slot == 0 ? "f.idx" : ("x" + std::to_string(slot)).c_str(), "y", instance_),
              slot);
  EXPECT_EQ(isam_open_index(file, "f.idx", "y", instance_), isam::kTooManyIndexes);
  EXPECT_EQ(isam_close_file(file, instance_), 0);
}

TEST_F(Files, CompactionSqueezesDeletedRecordsAndRebuildsKeys) {
  int file = make(6);
  int removed = -1;
  unsigned char record[8];
  // With nothing deleted, compaction reports that by a status of its own instead of 0.
  EXPECT_EQ(isam_compact_data_file(file, record, &removed, instance_), isam::kNoDeletedRecords);
  delete_key(file, 1);
  delete_key(file, 4);
  ASSERT_EQ(isam_compact_data_file(file, record, &removed, instance_), 0);
  EXPECT_EQ(removed, 2);
  // The file stays open and readable after the compaction, and the remaining records keep their
  // order.
  EXPECT_EQ(file_order(file), (std::vector<int>{0, 2, 3, 5}));
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  EXPECT_EQ(std::filesystem::file_size("f.dat"), 24u + 4 * 11);
  file = isam_open_data_file("f.dat", instance_);
  isam_set_scramble(file, 1);
  // Opening f.idx again shows that the rebuilt keys reached the disk; they must lead to the
  // records at their new places.
  ASSERT_EQ(isam_open_index(file, "f.idx", "y", instance_), 0);
  std::vector<int> walked;
  int deleted = 0;
  for (int s = isam_first_by_key(file, 0, 0, record, &deleted, instance_); s == 0;
       s = isam_next_by_key(file, 0, 0, record, &deleted, instance_))
    walked.push_back(record[1]);
  EXPECT_EQ(walked, (std::vector<int>{0, 2, 3, 5}));
}

TEST_F(Files, CompactingEveryRecordLeavesEmptyRoots) {
  int file = make(3);
  for (unsigned char v = 0; v < 3; ++v) delete_key(file, v);
  unsigned char record[8];
  int removed = 0;
  ASSERT_EQ(isam_compact_data_file(file, record, &removed, instance_), 0);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  auto bytes = testsupport::read_bytes("f.dat");
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(le32(bytes, 4), 0u);
  // Offset 16 holds the end of the data, which with no records is the end of the 24-byte header.
  EXPECT_EQ(le32(bytes, 16), 24u);
  auto index = testsupport::read_bytes("f.idx");
  // Offset 10 of the index file gives the place of the root. A 1-byte key takes 5 bytes in a node,
  // and with its 4-byte pointer 9, so a node of this order has 4 * 9 + 3 = 39 bytes.
  enginetest::NodeView root = enginetest::read_node_bytes(index, le32(index, 10), 4 * 9 + 3, 5, true);
  EXPECT_EQ(root.type, 'l');
  EXPECT_EQ(root.count, 0);
}

TEST_F(Files, RecoverRecountsTheHeader) {
  int file = make(12, false);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  auto bytes = testsupport::read_bytes("f.dat");
  // Changing the low byte is enough, as both counts are below 256 and both end offsets, 156 before
  // and 134 now, fit in one byte.
  bytes[4] = 10;            // record count 10 while 12 are present
  bytes[16] = 24 + 10 * 11;  // end offset after the tenth
  testsupport::write_bytes("f.dat", bytes);
  unsigned char record[8];
  file = isam_recover_data_file("f.dat", record, sizeof record, instance_);
  ASSERT_EQ(file, 0);
  // Nobody set the flag for this number after the close: the recovery found out by itself that the
  // file is scrambled.
  EXPECT_EQ(isam_get_scramble(file), 1);
  EXPECT_EQ(file_order(file).size(), 12u);
  // Goes after the twelfth record. Had the end offset of 134 been kept, it would have overwritten
  // the eleventh.
  add(file, 12);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  bytes = testsupport::read_bytes("f.dat");
  EXPECT_EQ(le32(bytes, 4), 13u);
  EXPECT_EQ(le32(bytes, 12), 0xFFFFFFFFu);  // variable length stays
  EXPECT_EQ(bytes.size(), 24u + 13 * 11);
  file = isam_create_data_file("fixed", 8, 0, nullptr, instance_);
  isam_set_scramble(file, 1);
  add(file, 1);
  add(file, 2);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  file = isam_recover_data_file("fixed", record, sizeof record, instance_);
  ASSERT_GE(file, 0);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  // A fixed length survives the recovery too and does not turn into a variable one.
  EXPECT_EQ(le32(testsupport::read_bytes("fixed"), 12), 8u);
}

TEST_F(Files, FailedRecoverLeavesTheNumberUnscrambled) {
  // As long as a file header, so it is the content and not the size that gets refused.
  testsupport::write_bytes("bad.dat", std::vector<unsigned char>(24, 0));  // no signature
  unsigned char record[8];
  EXPECT_EQ(isam_recover_data_file("bad.dat", record, sizeof record, instance_), isam::kBadSignatureVersion);
  EXPECT_EQ(isam_get_scramble(0), 0);
  // A plain file opened under that number reads as stored.
  int file = isam_create_data_file("plain.dat", -1, 0, nullptr, instance_);
  ASSERT_EQ(file, 0);
  add(file, 7);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  // Fails again under number 0, which plain.dat gets next. A scramble flag left behind would
  // garble the plain record, and key 7 would not come back.
  EXPECT_EQ(isam_recover_data_file("bad.dat", record, sizeof record, instance_), isam::kBadSignatureVersion);
  file = isam_open_data_file("plain.dat", instance_);
  ASSERT_EQ(file, 0);
  int deleted = 0;
  ASSERT_EQ(isam_read_first(file, record, &deleted, instance_), 0);
  EXPECT_EQ(record[1], 7);
}
