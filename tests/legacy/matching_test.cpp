// Matching objects against descriptions.
#include "legacy_fixture.h"

using legacytest::LegacyTest;

namespace {

struct MatchTest : LegacyTest {
  void SetUp() override {
    LegacyTest::SetUp();
    ASSERT_EQ(l_obj_create_old("proj"), 1);
    ASSERT_EQ(l_obj_create_object_old("proj", "b1", "beam"), 1);
    ASSERT_EQ(l_obj_create_object_old("proj", "b2", "beam"), 1);
    ASSERT_EQ(l_obj_create_object_old("proj", "c1", "column"), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "b1", "grade", "S355"), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "b2", "grade", "S235"), 1);
    ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "b1", "length", 6), 1);
    ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "c1", "length", 3), 1);
    ASSERT_EQ(l_obj_add_slot_value_x_old("proj", "c1", "tags", "x\ny"), 1);
  }
  // The descriptions are taken by value because the empty string that ends the array is added
  // here. A failure comes back as text, such as "<status 1>", so one table column can hold either
  // outcome.
  std::string all(std::vector<const char*> descriptions) {
    descriptions.push_back("");
    char out[256];
    if (!l_obj_match_description_all_old("proj", descriptions.data(), out, sizeof out))
      return "<status " + std::to_string(status()) + ">";
    return out;
  }
};

}  // namespace

TEST_F(MatchTest, DescriptionsByKind) {
  struct Case {
    std::vector<const char*> descriptions;
    const char* matched;
  };
  // A number slot is compared as a number, hence 6.0 finds the 6 of b1. The tags of c1 are x and
  // y: a value part of y, x and z has both and matches, x alone lacks y and does not. A malformed
  // description gives the same status 1 as one that matches nothing.
  std::vector<Case> cases = {
      {{"type:beam"}, "b1\nb2"},
      {{" grade : S355 "}, "b1"},
      {{"grade:"}, "b1\nb2"},  // an empty value part: the slot is there
      {{"length:6.0"}, "b1"},
      {{"length:6", "grade:S355"}, "b1"},
      {{"length:six"}, "<status 1>"},
      {{"tags:y\nx\nz"}, "c1"},  // every element of the slot's list is in the value part
      {{"tags:x"}, "<status 1>"},
      {{"nocolon"}, "<status 1>"},
      {{":value"}, "<status 1>"},
      {{"grade:a:b"}, "<status 1>"},
      {{}, "b1\nb2\nc1"},
  };
  for (const Case& c : cases) EXPECT_EQ(all(c.descriptions), c.matched) << c.matched;
}

TEST_F(MatchTest, AmongCandidates) {
  const char* descriptions[] = {"length:", ""};
  char out[256];
  // The result keeps the candidates' order: c1 has a length, "none" is no object, b2 has no length
  // and b1 has one.
  ASSERT_EQ(l_obj_match_description_old("proj", "c1\nnone\nb2\nb1", 64, descriptions, out, sizeof out), 1);
  EXPECT_STREQ(out, "c1\nb1");
  // Empty candidates: all objects.
  ASSERT_EQ(l_obj_match_description_old("proj", "", 64, descriptions, out, sizeof out), 1);
  EXPECT_STREQ(out, "b1\nc1");
  const char* nothing[] = {"grade:S000", ""};
  EXPECT_EQ(l_obj_match_description_old("proj", "b1\nb2", 64, nothing, out, sizeof out), 0);
  EXPECT_EQ(status(), 1);
  // A failed match leaves an empty string in place of the earlier result.
  EXPECT_STREQ(out, "");
}
