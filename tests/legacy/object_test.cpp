// Objects: create, delete, exists, list, walk, ancestors, type texts, names
// too long to hold.
#include "legacy_fixture.h"

using legacytest::LegacyTest;

namespace {

struct ObjectsTest : LegacyTest {
  void SetUp() override {
    LegacyTest::SetUp();
    ASSERT_EQ(l_obj_create_old("proj"), 1);
  }
  bool exists(const char* name) {
    // The request block is shared, so the lock is held from filling it until obj_submit() has
    // returned. The mutex is recursive, which lets the same thread lock it again further down.
    std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
    block().command = 3;
    std::strcpy(block().object_name, name);
    return legacy::obj_submit("proj") == 1;
  }
  std::vector<std::string> walk() {
    std::vector<std::string> names;
    char* name = nullptr;
    // A name handed out belongs to the caller and is freed after it is copied. When a call returns
    // 0 the pointer is not read.
    for (int ok = l_obj_get_first_object_old("proj", &name); ok; ok = l_obj_get_next_object_old("proj", &name)) {
      names.emplace_back(name);
      std::free(name);
    }
    return names;
  }
};

}  // namespace

TEST_F(ObjectsTest, CreateDeleteAndTheStatusesOfEach) {
  ASSERT_EQ(l_obj_create_object_old("proj", "a", ""), 1);
  EXPECT_EQ(l_obj_create_object_old("proj", "a", ""), 0);
  EXPECT_EQ(status(), 10);
  EXPECT_TRUE(exists("a"));
  EXPECT_FALSE(exists("A"));  // object names compare exactly
  EXPECT_EQ(l_obj_delete_object_old("proj", "zz"), 0);
  EXPECT_EQ(status(), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "a", "n", 1), 1);
  ASSERT_EQ(l_obj_delete_object_old("proj", "a"), 1);
  EXPECT_FALSE(exists("a"));
  // Its slots went with it; a new object of the same name starts empty.
  ASSERT_EQ(l_obj_create_object_old("proj", "a", ""), 1);
  // Status 3 says that the object exists without the slot, where 1 would say that there is no such
  // object.
  EXPECT_EQ(legacytest::get_value("proj", "a", "n").status, 3u);
  EXPECT_EQ(legacytest::slots_of("proj", "a"), "<status 3>");
}

TEST_F(ObjectsTest, ListingAndWalkingPassOverDeletedObjects) {
  char list[64] = "junk";
  EXPECT_EQ(l_obj_get_objects_old("proj", list, sizeof list), 0);
  EXPECT_EQ(status(), 1);
  EXPECT_STREQ(list, "");
  // A marker value that is never dereferenced, to show that a failed call does not write its
  // result.
  char* untouched = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(l_obj_get_first_object_old("proj", &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<char*>(0x1));
  for (const char* n : {"one", "two", "three", "four"}) ASSERT_EQ(l_obj_create_object_old("proj", n, ""), 1);
  l_obj_delete_object_old("proj", "two");
  ASSERT_EQ(l_obj_get_objects_old("proj", list, sizeof list), 1);
  EXPECT_STREQ(list, "one\nthree\nfour");
  EXPECT_EQ(walk(), (std::vector<std::string>{"one", "three", "four"}));
  // A result that does not fit ends with the last whole name that fits.
  char small[12];
  std::memset(small, 'Z', sizeof small);
  // "one", a newline and "three" take 9 characters, 10 with the terminator, so they just fit and
  // "four" does not. The Z after them shows that the size given, not the array's, is the limit.
  ASSERT_EQ(l_obj_get_objects_old("proj", small, 10), 1);
  EXPECT_STREQ(small, "one\nthree");
  EXPECT_EQ(small[10], 'Z');
  // "one" needs 4 bytes with its terminator.
  EXPECT_EQ(l_obj_get_objects_old("proj", small, 3), 0);  // not even the first name fits
  EXPECT_EQ(status(), 1);
  EXPECT_STREQ(small, "");
}

TEST_F(ObjectsTest, AncestorsEndOnCycles) {
  ASSERT_EQ(l_obj_create_object_old("proj", "A", "B"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "B", "A\nC"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "C", "D"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "lone", ""), 1);
  char out[6144];
  // A leads to B, B to A and C, and C to D. A is listed because B names it, but its parents are
  // not listed a second time, which ends the cycle.
  ASSERT_EQ(l_obj_get_parents_old("proj", "A", out), 1);
  EXPECT_STREQ(out, "B\nA\nC\nD");  // breadth first; D names no object
  // An object without parents gives 3, an unknown object 1.
  EXPECT_EQ(l_obj_get_parents_old("proj", "lone", out), 0);
  EXPECT_EQ(status(), 3);
  EXPECT_EQ(l_obj_get_parents_old("proj", "none", out), 0);
  EXPECT_EQ(status(), 1);
}

TEST_F(ObjectsTest, TypeTextIsTheSlotType) {
  ASSERT_EQ(l_obj_create_object_old("proj", "o", "p"), 1);
  // The slot name is matched without regard to case. The added value makes the text two lines of
  // kind 'x'; the replacement below makes it one line of kind 'c'.
  ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "o", "TYPE", "q"), 1);  // appends
  auto v = legacytest::get_value("proj", "o", "type");
  EXPECT_EQ(v.text, "p\nq");
  EXPECT_EQ(v.kind, 'x');
  ASSERT_EQ(l_obj_replace_slot_value_c_old("proj", "o", "type", "r"), 1);
  v = legacytest::get_value("proj", "o", "type");
  EXPECT_EQ(v.text, "r");
  EXPECT_EQ(v.kind, 'c');
  EXPECT_EQ(l_obj_create_slot_old("proj", "o", "type"), 1);  // nothing done
  EXPECT_EQ(l_obj_delete_slot_old("proj", "o", "type"), 1);
  ASSERT_EQ(l_obj_delete_slot_value_old("proj", "o", "type", nullptr), 1);
  EXPECT_EQ(legacytest::get_value("proj", "o", "type").status, 3u);
  EXPECT_EQ(legacytest::slots_of("proj", "o"), "<status 3>");
  restart();
  auto objects = legacytest::live_objects((std::filesystem::current_path() / "proj").string());
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].type, "");
  EXPECT_EQ(objects[0].length, 135u);
}

TEST_F(ObjectsTest, TooLongInputsChangeNothing) {
  std::string name127(127, 'n');
  std::string name128 = name127 + "x";
  ASSERT_EQ(l_obj_create_object_old("proj", name127.c_str(), ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", name127.c_str(), "n", 1), 1);
  // A longer name never reaches the object named by its first 127 characters.
  EXPECT_EQ(l_obj_create_object_old("proj", name128.c_str(), ""), 0);
  // Creating refuses the long name with 9; the calls that look an object up answer 1, as for an
  // unknown name.
  EXPECT_EQ(status(), 9);
  EXPECT_EQ(l_obj_delete_object_old("proj", name128.c_str()), 0);
  EXPECT_EQ(status(), 1);
  EXPECT_EQ(l_obj_add_slot_value_n_old("proj", name128.c_str(), "n", 2), 0);
  EXPECT_EQ(status(), 1);
  EXPECT_EQ(legacytest::get_value("proj", name127.c_str(), "n").number, 1);
  // A type text that would pass 6143 characters leaves the old one.
  std::string type(6000, 't');
  ASSERT_EQ(l_obj_replace_slot_value_c_old("proj", name127.c_str(), "type", type.c_str()), 1);
  // 6000 + 1 newline + 200 = 6201 characters, over the limit of 6143; the replacement below is
  // over by one at 6144.
  EXPECT_EQ(l_obj_add_slot_value_c_old("proj", name127.c_str(), "type", std::string(200, 'u').c_str()), 0);
  EXPECT_EQ(status(), 4);
  EXPECT_EQ(l_obj_replace_slot_value_c_old("proj", name127.c_str(), "type", std::string(6144, 'u').c_str()), 0);
  EXPECT_EQ(status(), 4);
  EXPECT_EQ(legacytest::get_value("proj", name127.c_str(), "type").text, type);
}
