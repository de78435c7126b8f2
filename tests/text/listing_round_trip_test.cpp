// Listings that import back: a set listed (command 17) and the listing
// imported (command 15) gives the same objects, types and slots, and the
// same listing again; what cannot be listed so is refused, naming the object
// and the slot, and leaves no listing.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "text/legacy_text_fixture.h"
#include "tulvex32/services.h"

namespace legacytexttest {
namespace {

namespace fs = std::filesystem;
using testsupport::read_text;

// What a round trip must keep: per object the type and the slots by name,
// with kind, text and number (slot numbers are the listing's order).
SetSeen comparable(SetSeen set) {
  for (auto& [name, object] : set) {
    object.counter = 0;
    for (SlotSeen& slot : object.slots) {
      slot.slot_number = 0;
      // A text of kind 'c' that holds line feeds comes back as a list text.
      if (slot.kind == 'c' && slot.text.find('\n') != std::string::npos) slot.kind = 'x';
    }
    std::sort(object.slots.begin(), object.slots.end(),
              [](const SlotSeen& a, const SlotSeen& b) { return a.name < b.name; });
  }
  return set;
}

class ListingRoundTrip : public LegacyTextTest {
 protected:
  void SetUp() override {
    LegacyTextTest::SetUp();
    m_set_message_handler([](const char* m, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(m); },
                          &messages_);
  }
  void TearDown() override {
    m_set_message_handler(nullptr, nullptr);
    LegacyTextTest::TearDown();
  }

  // Lists `set`, imports the listing into a new set and lists that: both
  // sets and both listings must agree.
  void expect_round_trip(const char* set) {
    ASSERT_EQ(l_obj_write_objects_old(set, "listing1.txt", ""), 1) << status();
    ASSERT_EQ(l_obj_read_objects_old("again", "listing1.txt"), 1)
        << status() << "\n" << read_text("listing1.txt").substr(0, 500);
    ASSERT_EQ(l_obj_write_objects_old("again", "listing2.txt", ""), 1) << status();
    EXPECT_TRUE(read_text("listing2.txt") == read_text("listing1.txt"));
    EXPECT_EQ(comparable(read_set("again")), comparable(read_set(set))) << read_text("listing1.txt").substr(0, 500);
    EXPECT_EQ(messages_, std::vector<std::string>{});
  }

  std::vector<std::string> messages_;
};

TEST_F(ListingRoundTrip, TextsThatDidNotComeBackNowDo) {
  // Each: a text whose import the listing once could not give back (a line
  // of 6,143 characters, an empty later element of a slot text or a type, a
  // text stored as "q", a list text of one element, slots sharing the key's
  // 32 first characters).
  const fs::path fixtures = fs::path(__FILE__).parent_path() / "fixtures" / "listing_round_trip";
  std::vector<fs::path> texts;
  for (const auto& entry : fs::directory_iterator(fixtures)) texts.push_back(entry.path());
  std::sort(texts.begin(), texts.end());
  ASSERT_EQ(texts.size(), 6u);
  for (const fs::path& text : texts) {
    SCOPED_TRACE(text.filename().string());
    ASSERT_EQ(l_obj_read_objects_old("f", text.c_str()), 1) << status();
    expect_round_trip("f");
  }
}

TEST_F(ListingRoundTrip, ValuesTheUsualLayoutCannotCarryAreEscapedOnlyWhereNeeded) {
  struct Case {
    const char* what;
    char kind;
    std::string value;
    std::string listed;  // the slot's part of the listing
  };
  const std::string sep = ",\n                       ";
  const Case cases[] = {
      {"plain text", 'c', "M12 bolt", " : M12 bolt"},
      {"number text", 'c', "42", " : \"42\""},
      // Given quoted twice: the store takes one pair off.
      {"text quoted whole", 'c', "\"\"q\"\"", " : \"\"q\"\""},
      {"blanks at the ends", 'c', " padded ", " : \" padded \""},
      {"trailing comma", 'c', "a,", " : \"a,\""},
      {"later element with a trailing comma", 'x', "a\nb,", " : \"a\"" + sep + "\"b,\""},
      {"earlier element with a trailing comma", 'x', "a,\nb", " : a," + sep + "b"},
      {"empty middle element", 'x', "a\n\nb", " : \"a\"" + sep + "\"\"" + sep + "\"b\""},
      {"one double quote as an element", 'x', "a\n\"\"\"", " : \"a\"" + sep + "\"\"\""},
      {"list of one element", 'x', "only", " : \"\"" + sep + "\"only\""},
      {"a colon in the first element", 'c', "a: b", " : a: b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(l_obj_create_old("f"), 1);
    ASSERT_EQ(l_obj_create_object_old("f", "A", ""), 1);
    if (c.kind == 'x')
      ASSERT_EQ(l_obj_add_slot_value_x_old("f", "A", "s", c.value.c_str()), 1);
    else
      ASSERT_EQ(l_obj_add_slot_value_c_old("f", "A", "s", c.value.c_str()), 1);
    expect_round_trip("f");
    EXPECT_EQ(read_text("listing1.txt"), "\n\nObject: A\n        s" + c.listed);
  }
}

TEST_F(ListingRoundTrip, ALineTooLongForTheIndentationIsWrittenCompact) {
  ASSERT_EQ(l_obj_create_old("f"), 1);
  // Lines of exactly 6143 characters.
  ASSERT_EQ(l_obj_create_object_old("f", "A", std::string(6138, 't').c_str()), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("f", "A", "v", std::string(6141, 'v').c_str()), 1);
  expect_round_trip("f");
  EXPECT_TRUE(read_text("listing1.txt") ==
              "\n\nObject: A\nType:" + std::string(6138, 't') + "\nv:" + std::string(6141, 'v'));
}

TEST_F(ListingRoundTrip, WhatCannotBeListedSoIsRefusedNamingTheObjectAndSlot) {
  struct Case {
    const char* what;
    const char* object;
    const char* type;
    const char* slot;
    std::string value;  // a text; "inf" stores an infinite number
    const char* named;  // the part of the message naming the object and slot
  };
  const Case cases[] = {
      {"comment mark", "A", "", "s", "a/*b", "object \"A\", slot \"s\""},
      {"colon in a later element", "A", "", "s", "a\nb:c", "object \"A\", slot \"s\""},
      {"slot named like a keyword", "A", "", "Object", "v", "object \"A\", slot \"Object\""},
      {"text with an empty first element", "A", "", "s", "\nb", "object \"A\", slot \"s\""},
      {"byte 26", "A", "", "s", "a\x1a", "object \"A\", slot \"s\""},
      // A text that reads as a number needs its quotes, and they do not fit.
      {"number text too long to quote", "A", "", "n", std::string(6141, '0'), "object \"A\", slot \"n\""},
      {"infinite number", "A", "", "n", "inf", "object \"A\", slot \"n\""},
      {"type with an empty first element", "A", "\nB", "s", "v", "object \"A\", slot \"type\""},
      {"object name ending in a comma", "A,", "", "s", "v", "object \"A,\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    ASSERT_EQ(l_obj_create_old("f"), 1);
    ASSERT_EQ(l_obj_create_object_old("f", "Before", ""), 1);
    ASSERT_EQ(l_obj_create_object_old("f", c.object, c.type), 1);
    if (c.value == "inf")
      ASSERT_EQ(l_obj_add_slot_value_n_old("f", c.object, c.slot, INFINITY), 1);
    else
      ASSERT_EQ(l_obj_add_slot_value_c_old("f", c.object, c.slot, c.value.c_str()), 1);
    EXPECT_EQ(l_obj_write_objects_old("f", "listing.txt", ""), 0);
    EXPECT_EQ(status(), 48);
    EXPECT_FALSE(exists("listing.txt"));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(c.named), std::string::npos) << messages_[0];
    EXPECT_NE(messages_[0].find("so that it reads back"), std::string::npos) << messages_[0];
  }
}

}  // namespace
}  // namespace legacytexttest
