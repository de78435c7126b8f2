// Slot records whose lengths run past the record: a value read and a slot
// walk report them instead of delivering the bytes behind them.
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
