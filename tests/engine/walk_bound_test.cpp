// A walk by key over a damaged tree whose pointers lead back to nodes met
// before ends, with -1033, within the entries its index file can hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/isam.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The slot files of a legacy set whose slot index goes round.
fs::path fixture(const char* file) {
  return fs::path(__FILE__).parent_path().parent_path() / "legacy" / "fixtures" / "index-walk-goes-round" / file;
}

class WalkBoundTest : public testsupport::InScratchDir {};

TEST_F(WalkBoundTest, AWalkByKeyThatWouldGoRoundEndsAndSaysSo) {
  for (const char* file : {"s.d02", "s.d04"}) fs::copy_file(fixture(file), file);
  int instance = isam_open_instance();
  ASSERT_GE(instance, 0);
  int data = isam_open_data_file("s.d02", instance);
  ASSERT_GE(data, 0);
  isam_set_scramble(data, 1);
  ASSERT_EQ(isam_set_record_capacity(data, 6166, instance), 0);
  int index = isam_open_index(data, "s.d04", "y", instance);
  ASSERT_GE(index, 0);
  // Entries the file can hold: its nodes (4035 bytes, 84 entries) after the
  // 1062-byte head.
  const long most = static_cast<long>((fs::file_size("s.d04") - 1062) / 4035 + 1) * 84;
  std::vector<unsigned char> buffer(6166);
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "next" : "previous");
    int deleted = 0;
    int status = forward ? isam_first_by_key(data, index, 0, buffer.data(), &deleted, instance)
                         : isam_last_by_key(data, index, 0, buffer.data(), &deleted, instance);
    long steps = 0;
    while (status == 0 || status == isam::kRecordHeaderSeek || status == isam::kRecordHeaderShort) {
      ASSERT_LE(++steps, most + 1);
      status = forward ? isam_next_by_key(data, index, 0, buffer.data(), &deleted, instance)
                       : isam_previous_by_key(data, index, 0, buffer.data(), &deleted, instance);
    }
    if (!forward) continue;  // backwards the damaged records end it first
    EXPECT_EQ(status, isam::kKeyWalkGoesRound);
    // The cursor went with the walk.
    EXPECT_EQ(isam_next_by_key(data, index, 0, buffer.data(), &deleted, instance), isam::kNoCursor);
  }
  isam_close_file(data, instance);
  isam_release_work_area(instance);
  isam_close_instance(instance);
}

}  // namespace
