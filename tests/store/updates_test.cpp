// Changes of the current store: objects, types, slots and values.
#include <string>

#include "store/store_fixture.h"

namespace {

using storetest::StoreTest;

class Updates : public StoreTest {
 protected:
  // The base setup runs first because it makes the file "f" that the other calls work on.
  void SetUp() override {
    StoreTest::SetUp();
    _zq_ld_20("f", "o", "");
    zip_ = ftOpenZipFile("f");
    // Cleared after "o" is created, so that a 1 seen by a test comes from the test's own stores.
    zip_->SetDirtyflag(0);
  }
  FTZipFile* zip_ = nullptr;
};

// The kind follows from the text. A line feed inside it gives x, as when a second append turns "a"
// into two lines; an empty text, or one whose only line feed is its first character, gives c.
TEST_F(Updates, StoreFamilyKindsAndTexts) {
  _zq_ld_14("f", "o", "l", "a");
  _zq_ld_14("f", "o", "l", "b");
  auto list = read_all("o", "l");
  EXPECT_EQ(list.text, "a\nb");
  EXPECT_EQ(list.kind, "x");
  EXPECT_EQ(zip_->GetDirtyflag(), 1);

  struct Case {
    const char* text;
    const char* kind;
  };
  for (const Case& c : {Case{"plain", "c"}, Case{"two\nlines", "x"}, Case{"\nstarts with a line feed", "c"},
                        Case{"", "c"}}) {
    // The slot "t" is not deleted between passes, so each store must also put its text in place of
    // the one before.
    ASSERT_EQ(_zq_ld_13("f", "o", "t", c.text), 1);
    auto v = read_all("o", "t");
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.kind, c.kind);
    ASSERT_EQ(_zq_ld_17("f", "o", "t", c.text), 1);
    EXPECT_EQ(read_all("o", "t").kind, c.kind);
  }
}

// Here the caller names the kind. Kind q with a text is refused, yet the slot is there afterwards
// with kind q, and among these cases the replace accepts only f, x and c.
TEST_F(Updates, ValueOfAGivenKind) {
  double n = 3.5;
  struct Case {
    const char* kind;
    const char* text;
    int store_result;
    int replace_result;
    char stored_kind;
  };
  const Case cases[] = {
      {"f", "ignored", 1, 1, 'f'}, {"x", "a", 1, 1, 'x'}, {"c", "b", 1, 1, 'c'},
      {"q", "", 1, 0, 'q'},        {"q", "text", 0, 0, 'q'}, {"", "", 1, 0, '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("kind '") + c.kind + "' text '" + c.text + "'");
    // Deleting first makes each store start from an absent slot; an x store would otherwise append
    // to a value left there.
    _zq_ld_24("f", "o", "v");
    EXPECT_EQ(_zq_ld_15("f", "o", "v", c.text, &n, c.kind), c.store_result);
    auto v = read_all("o", "v");
    // Going through c_str() ends the string at a zero byte, so the case stored as '\0' compares as
    // an empty kind.
    EXPECT_EQ(v.kind, std::string(1, c.stored_kind).c_str());
    EXPECT_EQ(_zq_ld_19("f", "o", "v", c.text, &n, c.kind), c.replace_result);
  }
  _zq_ld_24("f", "o", "v");
  _zq_ld_15("f", "o", "v", "", &n, "f");
  EXPECT_EQ(read_all("o", "v").number, 3.5);
  _zq_ld_15("f", "o", "v", "a", nullptr, "x");
  _zq_ld_15("f", "o", "v", "b", nullptr, "x");
  EXPECT_EQ(read_all("o", "v").text, "a\nb");  // the store appends
  _zq_ld_19("f", "o", "v", "c", nullptr, "x");
  EXPECT_EQ(read_all("o", "v").text, "c");  // the replace does not
  EXPECT_EQ(_zq_ld_19("f", "o", "absent", "c", nullptr, "x"), 0);
  EXPECT_EQ(_zq_ld_55(), 3);
}

// The slot name type is matched regardless of letter case and leads text stores to the object's
// type instead of a slot.
TEST_F(Updates, TypeSlotGoesToTheTypeText) {
  _zq_ld_13("f", "o", "type", "A");
  _zq_ld_14("f", "o", "Type", "B");
  char text[6144];
  ASSERT_EQ(l_obj_get_object_type("f", "o", text), 1);
  EXPECT_STREQ(text, "AB");  // appended without separator
  _zq_ld_17("f", "o", "TYPE", "C");
  l_obj_get_object_type("f", "o", text);
  EXPECT_STREQ(text, "C");
  // A null text changes no type text, present or absent.
  EXPECT_EQ(_zq_ld_17("f", "o", "type", nullptr), 1);
  EXPECT_EQ(l_obj_replace_object_type("f", "o", nullptr), 1);
  l_obj_get_object_type("f", "o", text);
  EXPECT_STREQ(text, "C");
  _zq_ld_20("f", "untyped", "");
  EXPECT_EQ(l_obj_add_object_type("f", "untyped", nullptr), 1);
  // The null text was accepted with 1 but made no type, so there is still none to get.
  EXPECT_EQ(l_obj_get_object_type("f", "untyped", text), 0);
  EXPECT_EQ(_zq_ld_60("f", "o"), 0);
  // A number store makes an ordinary slot named type; reads still see the type.
  _zq_ld_12("f", "o", "type", 9);
  EXPECT_EQ(_zq_ld_60("f", "o"), 1);
  EXPECT_EQ(read_all("o", "type").text, "C");
  EXPECT_EQ(l_obj_add_object_type("f", "nobody", "x"), 0);
  EXPECT_EQ(_zq_ld_55(), 1);
  EXPECT_EQ(l_obj_replace_object_type("nofile", "o", "x"), 0);
  EXPECT_EQ(_zq_ld_55(), 26);
}

// A result of 1 can come with a nonzero code: creating a present object leaves code 10, deleting
// an absent slot code 3 and removing an absent object code 1. A caller who must tell these apart
// has to read the code.
TEST_F(Updates, ObjectsAndSlotsComeAndGoWithTheirCodes) {
  EXPECT_EQ(_zq_ld_20("f", "o", "changed"), 1);
  EXPECT_EQ(_zq_ld_55(), 10);
  char text[6144];
  EXPECT_EQ(l_obj_get_object_type("f", "o", text), 0);  // the type stayed absent
  EXPECT_EQ(_zq_ld_20("nofile", "o", ""), 0);
  EXPECT_EQ(_zq_ld_55(), 9);

  EXPECT_EQ(_zq_ld_43("f", "o", "s"), 1);
  // Slot names that differ only in case are the same name, so "S" meets the slot "s" and gives
  // code 5.
  EXPECT_EQ(_zq_ld_43("f", "o", "S"), 0);
  EXPECT_EQ(_zq_ld_55(), 5);
  EXPECT_EQ(_zq_ld_21("f", "o", nullptr), 0);
  EXPECT_EQ(_zq_ld_55(), 31);
  EXPECT_EQ(_zq_ld_21("f", "o", "s"), 1);  // a present slot keeps its value
  EXPECT_EQ(read_all("o", "s").kind, "c");

  EXPECT_EQ(_zq_ld_24("f", "o", "missing"), 1);
  EXPECT_EQ(_zq_ld_55(), 3);
  EXPECT_EQ(_zq_ld_23("f", "o", "missing"), 1);
  EXPECT_EQ(_zq_ld_55(), 3);
  EXPECT_EQ(_zq_ld_24("f", "o", "s"), 1);
  EXPECT_EQ(l_obj_get_slot("f", "o", "s"), 0);
  EXPECT_EQ(_zq_ld_12("f", "nobody", "s", 1), 0);
  EXPECT_EQ(_zq_ld_55(), 1);

  EXPECT_EQ(_zq_ld_25("f", "nobody"), 1);
  EXPECT_EQ(_zq_ld_55(), 1);
  EXPECT_EQ(_zq_ld_25("f", "o"), 1);
  EXPECT_EQ(_zq_ld_27("f", "o"), 0);
  EXPECT_EQ(_zq_ld_25("nofile", "o"), 0);
  EXPECT_EQ(_zq_ld_55(), 26);
}

}  // namespace
