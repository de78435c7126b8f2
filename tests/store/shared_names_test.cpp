// Slot names that many objects of an object file hold alike are kept once;
// a change to one object's slot never shows in another's, whether the object
// file was made through the exports or loaded.
#include <gtest/gtest.h>

#include <string>

#include "store_fixture.h"

namespace storetest {
namespace {

class SharedPieces : public StoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SharedPieces, AChangeToOneObjectLeavesTheOthersAsTheyWere) {
  const char* const names[] = {"A", "B", "C", "D"};
  for (const char* o : names) {
    ASSERT_EQ(_zq_ld_20("f", o, ""), 1);
    ASSERT_EQ(_zq_ld_13("f", o, "Material", "Steel S235"), 1);
    ASSERT_EQ(_zq_ld_13("f", o, "Ports", "In\nOut"), 1);
    ASSERT_EQ(_zq_ld_12("f", o, "Mass", 2.5), 1);
  }
  ASSERT_EQ(_zq_ld_13("f", "D", "Mass", "7"), 1);  // a text beside the number
  ASSERT_EQ(_zq_ld_12("f", "D", "Mass", 3.5), 1);
  if (GetParam()) {
    ASSERT_EQ(l_obj_commit(0), 1);
    ASSERT_EQ(l_obj_file_reload("f"), 1);
  }
  ASSERT_EQ(_zq_ld_13("f", "A", "Material", "Brass"), 1);
  ASSERT_EQ(_zq_ld_14("f", "B", "Ports", "Drain"), 1);
  ASSERT_EQ(_zq_ld_24("f", "C", "Material"), 1);
  char text[6144];
  ASSERT_EQ(_zq_ld_10("f", "D", "Mass", text, ""), 1);  // rewrites D's text as "   4"
  ASSERT_EQ(_zq_ld_25("f", "B"), 1);
  ASSERT_EQ(_zq_ld_20("f", "E", ""), 1);
  ASSERT_EQ(_zq_ld_13("f", "E", "MATERIAL", "Steel S235"), 1);
  EXPECT_EQ(read_all("A", "material").text, "Brass");
  EXPECT_EQ(read_all("C", "Material").result, 0);
  EXPECT_EQ(read_all("D", "Material").text, "Steel S235");
  EXPECT_EQ(read_all("D", "Mass").text, "   4");
  EXPECT_EQ(read_all("A", "Ports").text, "In\nOut");
  EXPECT_EQ(read_all("D", "Ports").text, "In\nOut");
  EXPECT_EQ(read_all("E", "Material").text, "Steel S235");
  char list[6144];
  ASSERT_EQ(_zq_ld_6("f", "E", list, sizeof list), 1);
  EXPECT_STREQ(list, "MATERIAL");  // the spelling it was made with
  ASSERT_EQ(_zq_ld_6("f", "D", list, sizeof list), 1);
  EXPECT_STREQ(list, "Mass\nMaterial\nPorts");
  // Written and read again, each object has what it had.
  ASSERT_EQ(l_obj_commit(0), 1);
  ASSERT_EQ(l_obj_file_reload("f"), 1);
  EXPECT_EQ(read_all("A", "Material").text, "Brass");
  EXPECT_EQ(read_all("D", "Material").text, "Steel S235");
  EXPECT_EQ(read_all("E", "Material").text, "Steel S235");
  EXPECT_EQ(_zq_ld_27("f", "B"), 0);
  ftClearFile("f");
  EXPECT_EQ(_zq_ld_27("f", "A"), 0);
}

INSTANTIATE_TEST_SUITE_P(MadeAndLoaded, SharedPieces, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Loaded" : "Made"; });

}  // namespace
}  // namespace storetest
