// The data length of the record read last, by every kind of read, and 0
// after a read that failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;

TEST_F(EngineTest, TheLengthOfTheRecordReadLastIsKnownPerDataFile) {
  int file = isam_create_data_file("d", -1, 0, nullptr, instance_);
  ASSERT_GE(file, 0);
  isam_key_def key = enginetest::key_def({{'s', 8, 0}});
  int slot = isam_create_index(file, "i", 1, &key, instance_);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(isam_record_length(file, instance_), 0);  // nothing read yet
  // Records of 30, 9 and 200 bytes, in key order "a", "b", "c".
  std::vector<std::pair<std::string, int>> records = {{"c", 200}, {"a", 30}, {"b", 9}};
  for (auto& [name, length] : records) {
    std::vector<unsigned char> record(static_cast<size_t>(length), 'x');
    std::memcpy(record.data(), name.c_str(), name.size() + 1);
    ASSERT_EQ(isam_add_record(file, record.data(), length, 'y', instance_), 0);
  }
  std::vector<unsigned char> buffer(256, 0xEE);
  int deleted = 0;
  ASSERT_EQ(isam_read_first(file, buffer.data(), &deleted, instance_), 0);
  EXPECT_EQ(isam_record_length(file, instance_), 200);
  ASSERT_EQ(isam_read_next(file, buffer.data(), &deleted, instance_), 0);
  EXPECT_EQ(isam_record_length(file, instance_), 30);
  ASSERT_EQ(isam_first_by_key(file, slot, 0, buffer.data(), &deleted, instance_), 0);
  EXPECT_EQ(isam_record_length(file, instance_), 30);
  ASSERT_EQ(isam_next_by_key(file, slot, 0, buffer.data(), &deleted, instance_), 0);
  EXPECT_EQ(isam_record_length(file, instance_), 9);
  unsigned char c[8] = {'c'};
  ASSERT_EQ(isam_find_by_key(file, slot, 0, c, buffer.data(), &deleted, instance_), 0);
  EXPECT_EQ(isam_record_length(file, instance_), 200);
  // A read refused for a record longer than the declared buffer.
  ASSERT_EQ(isam_set_record_capacity(file, 100, instance_), 0);
  EXPECT_EQ(isam_read_first(file, buffer.data(), &deleted, instance_), isam::kRecordHeaderShort);
  EXPECT_EQ(isam_record_length(file, instance_), 0);
  EXPECT_EQ(isam_record_length(file + 1, instance_), 0);  // not open
}

}  // namespace
