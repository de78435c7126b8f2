// The catalogue classes: names, ownership rules and value parts.
#include <cstdlib>
#include <cstring>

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

}  // namespace
