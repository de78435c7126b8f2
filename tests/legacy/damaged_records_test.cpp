// Slot records whose lengths run past the record: a value read and a slot
// walk report them instead of delivering the bytes behind them.
#include <cstring>
#include <filesystem>

#include "legacy/legacy_fixture.h"

namespace {

using legacytest::LegacyTest;

TEST_F(LegacyTest, ASlotRecordLongerThanItsRecordIsReportedNotRead) {
  legacytest::write_old_set("damaged", 7840,
                            {{1, "A", "", {{"Good", 'c', "yes", 0}}}, {2, "B", "A", {{"Other", 'f', "", 2}}}},
                            /*damage_slot=*/true);
  ASSERT_FALSE(HasFatalFailure());
  legacytest::Value direct = legacytest::get_value("damaged", "A", "Good");
  EXPECT_EQ(direct.ok, 0);
  EXPECT_EQ(direct.status, 35u);
  legacytest::Value inherited = legacytest::get_value("damaged", "B", "Good", /*inherit=*/true);
  EXPECT_EQ(inherited.status, 35u);

  EXPECT_EQ(l_obj_get_first_slot_value_old("damaged", "A"), 0);
  EXPECT_EQ(status(), 35);
  EXPECT_EQ(l_obj_get_next_slot_value_old("damaged", "A"), 0);
  EXPECT_EQ(status(), 3);  // the walk goes on past the damaged record
  // A number slot has no value text to run past its record.
  EXPECT_EQ(legacytest::get_value("damaged", "B", "Other").status, 0u);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

void make_three_objects(const char* base) {
  ASSERT_EQ(l_obj_create_old(base), 1);
  for (const char* name : {"A", "B", "C"}) ASSERT_EQ(l_obj_create_object_old(base, name, ""), 1);
}

// A control header whose free count claims far more entries than the file
// holds: freeing a number writes behind the entries there are, not gigabytes
// further on.
TEST_F(LegacyTest, AFreeCountBeyondTheControlFileIsReadAsTheEntriesItHolds) {
  make_three_objects("damaged");
  restart();
  auto control = testsupport::read_bytes("damaged.d05");
  ASSERT_EQ(control.size(), 36u);
  const uint32_t huge = 1795162117u;
  std::memcpy(control.data() + 32, &huge, 4);
  testsupport::write_bytes("damaged.d05", control);

  ASSERT_EQ(l_obj_delete_object_old("damaged", "A"), 0);  // no slots: status 3, deleted all the same
  EXPECT_EQ(status(), 3);
  EXPECT_LE(fs::file_size("damaged.d05"), 40u);
  ASSERT_EQ(l_obj_create_object_old("damaged", "D", ""), 1);  // takes the freed number 1 again
  restart();
  legacytest::Control after = legacytest::read_control(fs::absolute("damaged").string());
  EXPECT_EQ(after.free, 0u);
  EXPECT_EQ(after.last, 3u);
  EXPECT_EQ(l_obj_exists_old("damaged", "D"), 1);
}

// A record that cannot be read keeps the data file from being compacted at
// close, so its index is not removed and the set still opens.
TEST_F(LegacyTest, ADamagedRecordKeepsItsSetOpenableAfterAClose) {
  make_three_objects("damaged");
  restart();
  // Object records of 135 bytes each follow the 24-byte header; the third
  // one's length (scrambled with 34 and 51) is made to claim 7000 bytes.
  auto data = testsupport::read_bytes("damaged.d01");
  const size_t third = 24 + 2 * (3 + 135);
  data[third + 1] = static_cast<unsigned char>((7000 & 0xFF) ^ 34);
  data[third + 2] = static_cast<unsigned char>((7000 >> 8) ^ 51);
  testsupport::write_bytes("damaged.d01", data);

  l_obj_delete_object_old("damaged", "A");  // marks the set for compaction
  EXPECT_EQ(l_obj_exists_old("damaged", "A"), 0);
  l_obj_terminate_old();
  ASSERT_EQ(l_obj_initialize_old(), 1);
  EXPECT_TRUE(fs::exists("damaged.d03"));
  EXPECT_TRUE(fs::exists("damaged.d04"));
  EXPECT_EQ(l_obj_exists_old("damaged", "B"), 1);
  EXPECT_EQ(l_obj_exists_old("damaged", "A"), 0);
}

}  // namespace
