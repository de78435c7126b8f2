// The catalogue classes: names, ownership rules and value parts.
#include <cstdlib>
#include <cstring>
#include <string>

#include "store/store_fixture.h"
#include "tulvex32/catalogue.h"

namespace {

using storetest::StoreTest;

// Checks the catalogue's rules for names, texts and types, first on objects built directly and
// then through the store calls. Slot names ignore letter case while object names are exact, so
// "Pump" and "pump" are two objects but "Flow" and "FLOW" are one slot.
TEST(Catalogue, SlotNamesIgnoreCaseAndSortUnderscoreBeforeLetters) {
  ltstr less;
  EXPECT_FALSE(less("Flow", "FLOW"));
  EXPECT_FALSE(less("FLOW", "Flow"));
  EXPECT_TRUE(less("_a", "a"));
  EXPECT_TRUE(less("a_", "ab"));
  EXPECT_TRUE(less("B", "c"));
  hashfn hash;
  EXPECT_EQ(hash("Pump"), hash("PUMP"));
  // Each step multiplies by 65599 and adds the next lowered character: 97 * 65599 + 98 = 6363201.
  EXPECT_EQ(hash("ab"), static_cast<std::size_t>(97ull * 65599ull + 98ull));
  EXPECT_FALSE(eqcsstr()("Pump", "pump"));
}

TEST(Catalogue, ClassNamesTellTheCatalogueKind) {
  FTObjectMap objects(nullptr);
  FTObject object(&objects);
  for (auto [name, expected] : {std::pair<char*, const char*>{objects.ClassName(), "FTObjectMap"},
                                {object.GetSlotMap()->ClassName(), "FTSlotMap"}}) {
    EXPECT_STREQ(name, expected);
    // The caller owns the returned name and has to free it with std::free.
    std::free(name);
  }
}

TEST(Catalogue, TextAndTypeAppendRules) {
  FTSlotMap slots(nullptr);
  FTSlot slot(&slots);
  EXPECT_EQ(slot.textWritten, 0);
  slot.SetText("a", true);
  EXPECT_STREQ(slot.GetText(), "a");  // no text before: no line feed
  slot.SetText("", false);
  slot.SetText("a", true);
  EXPECT_STREQ(slot.GetText(), "\na");  // an empty text counts as a text
  EXPECT_EQ(slot.textWritten, 1);
  // A null text changes nothing, even when it is not an append.
  slot.SetText(nullptr, false);
  EXPECT_STREQ(slot.GetText(), "\na");
  EXPECT_EQ(slot.GetKind(), 0);
  EXPECT_EQ(slot.GetNumber(), 1e38);

  FTObjectMap objects(nullptr);
  FTObject object(&objects);
  EXPECT_EQ(object.GetType(), nullptr);
  object.SetType("AB", true);
  // Types are joined without a line feed, unlike texts.
  object.SetType("C", true);
  EXPECT_STREQ(object.GetType(), "ABC");
}

TEST_F(StoreTest, ObjectNamesAreExactAndSlotNamesAreNot) {
  ASSERT_EQ(_zq_ld_20("f", "Pump", ""), 1);
  ASSERT_EQ(_zq_ld_20("f", "pump", ""), 1);
  EXPECT_EQ(_zq_ld_55(), 0);  // a second object, not "already present"
  _zq_ld_12("f", "Pump", "Flow", 1);
  _zq_ld_12("f", "Pump", "FLOW", 2);
  EXPECT_EQ(_zq_ld_60("f", "Pump"), 1);
  // The write through "FLOW" reached the slot made as "Flow", so the later value 2 is read.
  EXPECT_EQ(read_all("Pump", "flow").number, 2);
  EXPECT_EQ(_zq_ld_60("f", "pump"), 0);
}

// An object made through the exports keeps its first slots and texts in one
// block with it; more slots and longer texts than that block holds, slots
// deleted, replaced and destroyed from outside, and the object deleted and
// made again, read back as written, before and after a reload.
TEST_F(StoreTest, ObjectsOutgrowingTheirBlockKeepEverySlotAndText) {
  std::string expected[20];
  const std::string types[] = {"Base", "Base\n" + std::string(100, 'T')};
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(_zq_ld_20("f", "Big", types[round].c_str()), 1);
    for (int i = 0; i < 20; ++i) {
      std::string slot = "s" + std::to_string(i);
      expected[i] = std::string(static_cast<std::size_t>(5 + 7 * i), static_cast<char>('a' + i));
      ASSERT_EQ(_zq_ld_13("f", "Big", slot.c_str(), expected[i].c_str()), 1);
      if (i % 3 == 0) {
        ASSERT_EQ(_zq_ld_14("f", "Big", slot.c_str(), "more"), 1);
        expected[i] += "\nmore";
      }
    }
    ASSERT_EQ(_zq_ld_24("f", "Big", "s2"), 1);
    ASSERT_EQ(_zq_ld_13("f", "Big", "s2", "again"), 1);
    expected[2] = "again";
    FTSlotMap* slots = ftGetSlotMap("f", "Big");
    ASSERT_NE(slots, nullptr);
    FTSlot* replaced = slots->NewSlot();
    ASSERT_NE(replaced, nullptr);
    ASSERT_TRUE(replaced->SetText("replaced", false));
    ASSERT_TRUE(slots->Put("S1", replaced));
    expected[1] = "replaced";
    delete slots->NewSlot();
    if (round == 0) {
      ASSERT_EQ(_zq_ld_25("f", "Big"), 1);
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(read_all("Big", "type").text, types[1]);
    EXPECT_EQ(_zq_ld_60("f", "Big"), 20);
    for (int i = 0; i < 20; ++i) {
      std::string slot = "S" + std::to_string(i);
      EXPECT_EQ(read_all("Big", slot.c_str()).text, expected[i]) << slot << " pass " << pass;
    }
    ASSERT_EQ(l_obj_commit(0), 1);
    ASSERT_EQ(l_obj_file_reload("f"), 1);
  }
}

}  // namespace
