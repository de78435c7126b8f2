// Slots: find over the 32-character key, write, add, replace, clear, delete,
// inheritance, listing and walks, and lengths the records cannot hold.
#include "legacy_fixture.h"

using legacytest::get_value;
using legacytest::LegacyTest;

namespace {

// Each test starts with a set "proj" holding one object "o" without types, changes slots through
// the l_obj calls and reads them back through get_value, slots_of or the request block. A refused
// call returns 0 and leaves its reason in status(): here 1 stands for an absent object, 3 for an
// absent slot, 8 for a slot that is already there and 5 for a length that does not fit. Tests that
// fill the block themselves hold request_mutex from the first field they set until they have read
// the answer.
struct SlotsTest : LegacyTest {
  void SetUp() override {
    LegacyTest::SetUp();
    ASSERT_EQ(l_obj_create_old("proj"), 1);
    ASSERT_EQ(l_obj_create_object_old("proj", "o", ""), 1);
  }
};

}  // namespace

TEST_F(SlotsTest, StatusesOfTheSlotCommands) {
  EXPECT_EQ(l_obj_create_slot_old("proj", "none", "s"), 0);
  EXPECT_EQ(status(), 1);
  ASSERT_EQ(l_obj_create_slot_old("proj", "o", "s"), 1);
  // Slot names compare without regard to case, so "S" meets the existing "s" and is refused.
  EXPECT_EQ(l_obj_create_slot_old("proj", "o", "S"), 0);
  EXPECT_EQ(status(), 8);
  EXPECT_EQ(l_obj_delete_slot_old("proj", "o", "t"), 0);
  EXPECT_EQ(status(), 3);
  EXPECT_EQ(l_obj_delete_slot_value_old("proj", "o", "t", "x"), 0);
  EXPECT_EQ(status(), 3);
  EXPECT_EQ(get_value("proj", "o", "t").status, 3u);
  EXPECT_EQ(get_value("proj", "none", "s").status, 1u);
  ASSERT_EQ(l_obj_delete_slot_old("proj", "o", "s"), 1);
  EXPECT_EQ(get_value("proj", "o", "s").status, 3u);
}

TEST_F(SlotsTest, ValuesByKind) {
  struct Case {
    const char* text;
    const char* stored;
    char kind;
  };
  // A quoted text loses its quotes; a lone quote is kept.
  for (Case c : {Case{"\"quoted\"", "quoted", 'c'}, Case{"\"", "\"", 'c'}, Case{"plain", "plain", 'c'},
                 Case{"\nlead", "\nlead", 'c'}, Case{"p\nq", "p\nq", 'x'}}) {
    // The rounds share slot "v", so each value also has to replace the one before. "\nlead" starts
    // with its newline and stays 'c', while "p\nq" has it inside and becomes 'x'.
    ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "o", "v", c.text), 1);
    auto v = get_value("proj", "o", "v");
    EXPECT_EQ(v.text, c.stored) << c.text;
    EXPECT_EQ(v.kind, c.kind) << c.text;
  }
  // A number replaces a text and the kind becomes 'f'.
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "o", "v", 7.25), 1);
  auto v = get_value("proj", "o", "v");
  EXPECT_EQ(v.kind, 'f');
  EXPECT_EQ(v.number, 7.25);
  // The value argument plays no part: the slot holds 7.25 and is cleared all the same. Clearing
  // keeps the slot, now as an empty text of kind 'c', where deleting it would give status 3.
  ASSERT_EQ(l_obj_delete_slot_value_old("proj", "o", "v", "ignored"), 1);
  v = get_value("proj", "o", "v");
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.kind, 'c');
  EXPECT_EQ(v.text, "");
  double n = 3;
  // Slot "w" does not exist yet, so the replace creates it. The number goes in by pointer and the
  // kind "f" selects it over the empty text.
  ASSERT_EQ(l_obj_replace_slot_value_old("proj", "o", "w", "", &n, "f"), 1);
  EXPECT_EQ(get_value("proj", "o", "w").number, 3);
}

TEST_F(SlotsTest, AddingAListExtendsAndReplacingDoesNot) {
  ASSERT_EQ(l_obj_add_slot_value_x_old("proj", "o", "l", "c"), 1);
  // The new lines go behind the old ones in the order given, without sorting: "c" and "a\nb" make
  // "c\na\nb".
  ASSERT_EQ(l_obj_add_slot_value_x_old("proj", "o", "l", "a\nb"), 1);
  EXPECT_EQ(get_value("proj", "o", "l").text, "c\na\nb");
  EXPECT_STREQ(block().value_text, "c\na\nb");  // the combined text is in the block
  // The _c form of a list replaces through command 26.
  ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "o", "l", "p\nq"), 1);
  EXPECT_EQ(get_value("proj", "o", "l").text, "p\nq");
  ASSERT_EQ(l_obj_replace_slot_value_x_old("proj", "o", "l", "z"), 1);
  EXPECT_EQ(get_value("proj", "o", "l").text, "z");
  // Deleted and added again before close: listed once.
  ASSERT_EQ(l_obj_delete_slot_old("proj", "o", "l"), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "o", "l", 1), 1);
  EXPECT_EQ(legacytest::slots_of("proj", "o"), "l");
}

TEST_F(SlotsTest, NamesCompareIgnoringCaseOverTheWholeName) {
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "o", "Width", 1), 1);
  EXPECT_EQ(get_value("proj", "o", "WIDTH").number, 1);
  // The three names share their first 32 characters, so the key alone cannot tell them apart. The
  // two suffixes are both 8 characters long, which makes the length, 40, equal as well; the text
  // after the key has to decide.
  std::string common(32, 'k');
  std::string first = common + "-first--", second = common + "-second-";
  ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "o", first.c_str(), "1"), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "o", second.c_str(), "2"), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "o", common.c_str(), "0"), 1);
  EXPECT_EQ(get_value("proj", "o", first.c_str()).text, "1");
  EXPECT_EQ(get_value("proj", "o", second.c_str()).text, "2");
  EXPECT_EQ(get_value("proj", "o", common.c_str()).text, "0");
  // A further name with the same key and length must be missed, not answered with the value of one
  // of its neighbours.
  EXPECT_EQ(get_value("proj", "o", (common + "-third--").c_str()).status, 3u);
  std::string upper = second;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(get_value("proj", "o", upper.c_str()).text, "2");
  // The replace has to pick the right one among records with equal keys; the value of the first
  // name shows that it was left alone.
  ASSERT_EQ(l_obj_replace_slot_value_c_old("proj", "o", second.c_str(), "two"), 1);
  EXPECT_EQ(get_value("proj", "o", first.c_str()).text, "1");
  EXPECT_EQ(get_value("proj", "o", second.c_str()).text, "two");
}

TEST_F(SlotsTest, InheritanceIsDepthFirstAndEndsOnCycles) {
  ASSERT_EQ(l_obj_create_object_old("proj", "obj", "P1\nP2"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "P1", "Q"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "P2", ""), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "Q", ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "P2", "s", "from P2"), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "Q", "s", "from Q"), 1);
  // The search goes from obj to P1 and on to Q before it looks at P2. A search level by level
  // would have given "from P2".
  EXPECT_EQ(get_value("proj", "obj", "s", true).text, "from Q");
  EXPECT_EQ(get_value("proj", "obj", "s", false).status, 3u);
  // A cycle of type lists: the search ends with 3.
  ASSERT_EQ(l_obj_create_object_old("proj", "X", "Y"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "Y", "Z\nX"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "Z", "Y\nZ"), 1);
  // X leads to Y, Y to Z and X, and Z to Y and itself, so the search keeps meeting objects it has
  // already seen.
  EXPECT_EQ(get_value("proj", "X", "s", true).status, 3u);
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "Z", "s", 9), 1);
  // The same cycle must not hide a slot that is there: X reaches Z through Y.
  EXPECT_EQ(get_value("proj", "X", "s", true).number, 9);
}

TEST_F(SlotsTest, ListingAndWalksGoInKeyOrder) {
  for (const char* s : {"b", "A", "c"}) ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "o", s, s), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "other", ""), 1);
  // In key order "a0" would stand between "A" and "b", so a listing or walk that strayed out of
  // "o" would show it.
  ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "other", "a0", "x"), 1);
  EXPECT_EQ(legacytest::slots_of("proj", "o"), "A\nb\nc");
  std::vector<std::string> walked;
  char name[6144];
  // The loop ends when next returns 0; the status 3 checked below tells that this was the end of
  // the slots and not another failure.
  for (int ok = l_obj_get_first_slot_old("proj", "o", name); ok; ok = l_obj_get_next_slot_old("proj", "o", name))
    walked.emplace_back(name);
  EXPECT_EQ(walked, (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(status(), 3);
  ASSERT_EQ(l_obj_get_first_slot_quick_old("proj", "o"), 1);
  EXPECT_STREQ(block().slot_name, "A");
  // First and next with values.
  {
    std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
    // Command 29 delivers the first slot with its value and 30 the one after it. The second
    // request sets just the command, so the walk goes on from where the first one stood.
    block().command = 29;
    std::strcpy(block().object_name, "o");
    ASSERT_EQ(legacy::obj_submit("proj"), 1);
    EXPECT_STREQ(block().value_text, "A");
    block().command = 30;
    ASSERT_EQ(legacy::obj_submit("proj"), 1);
    EXPECT_STREQ(block().slot_name, "b");
    EXPECT_STREQ(block().value_text, "b");
    EXPECT_EQ(block().value_type, 'c');
  }
  // A slot list that does not fit ends with the last whole name.
  std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
  // The whole list "A\nb\nc" needs 6 bytes with its terminator; 4 bytes hold exactly "A\nb" and
  // the terminator.
  char small[4];
  block().command = 9;
  std::strcpy(block().object_name, "o");
  block().result_text = small;
  legacy::request_context().result_capacity = sizeof small;
  ASSERT_EQ(legacy::obj_submit("proj"), 1);
  EXPECT_STREQ(small, "A\nb");
  // The buffer is local to this test, so the block must not keep pointing to it after the test
  // returns.
  block().result_text = nullptr;
}

TEST_F(SlotsTest, LengthsTheRecordCannotHoldAreRefusedBeforeAnythingIsDeleted) {
  ASSERT_EQ(l_obj_add_slot_value_x_old("proj", "o", "s", "old"), 1);
  std::string name(100, 'n');
  ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "o", name.c_str(), "old"), 1);
  // 23 + 100 + 6043 + 1 = 6167 bytes: one more than a slot record holds.
  std::string value(6043, 'v');
  EXPECT_EQ(l_obj_replace_slot_value_c_old("proj", "o", name.c_str(), value.c_str()), 0);
  EXPECT_EQ(status(), 5);
  EXPECT_EQ(get_value("proj", "o", name.c_str()).text, "old");
  // One character less gives 23 + 100 + 6042 + 1 = 6166 bytes, the most that a slot record holds.
  value.pop_back();
  ASSERT_EQ(l_obj_replace_slot_value_c_old("proj", "o", name.c_str(), value.c_str()), 1);
  EXPECT_EQ(get_value("proj", "o", name.c_str()).text, value);
  // Extending a list past 6143 characters.
  EXPECT_EQ(l_obj_add_slot_value_x_old("proj", "o", "s", std::string(6140, 'w').c_str()), 0);
  EXPECT_EQ(status(), 5);
  EXPECT_EQ(get_value("proj", "o", "s").text, "old");
  // Texts longer than the block holds.
  EXPECT_EQ(l_obj_add_slot_value_c_old("proj", "o", "s", std::string(6144, 'w').c_str()), 0);
  EXPECT_EQ(status(), 5);
  EXPECT_EQ(l_obj_add_slot_value_n_old("proj", "o", std::string(6144, 's').c_str(), 1), 0);
  EXPECT_EQ(status(), 5);
  EXPECT_EQ(get_value("proj", "o", "s").text, "old");
  // The values are read again after a restart, so that they come from what was stored and not from
  // what was still in memory.
  restart();
  EXPECT_EQ(get_value("proj", "o", "s").text, "old");
  EXPECT_EQ(get_value("proj", "o", name.c_str()).text, value);
}

TEST_F(SlotsTest, SetsThatNumberTheirSlotsListInNumberOrder) {
  char path[512];
  ASSERT_TRUE(legacy::obj_resolve_path("proj", path));
  // This is set on the open set before its first slot is written, so that "z", "m" and "a" get the
  // numbers 1, 2 and 3 in the order they are added.
  OFSGetFile(path, 0)->ordered_slots = 1;
  for (const char* s : {"z", "m", "a"}) ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "o", s, s), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "o", "m", "again"), 1);  // keeps its number
  EXPECT_EQ(legacytest::slots_of("proj", "o"), "z\nm\na");
  restart();
  std::map<std::string, int> numbers;
  for (auto& s : legacytest::live_slots((std::filesystem::current_path() / "proj").string()))
    numbers[s.name] = s.slot_number;
  EXPECT_EQ(numbers, (std::map<std::string, int>{{"a", 3}, {"m", 2}, {"z", 1}}));
  // Writing "m" a second time took no new number, so the counter stands at 3 and not at 4.
  EXPECT_EQ(legacytest::live_objects((std::filesystem::current_path() / "proj").string()).at(0).counter, 3);
}
