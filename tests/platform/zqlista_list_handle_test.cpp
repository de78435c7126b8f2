// List handles and slot-name order.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zqlista/zqlista.h"

namespace {

// Tests list handles and the slot-name order they sort by. make_list builds a list in an owning
// pointer that deletes it at the end of its scope, and items_of reads the content back, so tests
// can check both a call's result and what it left behind. Some tests use two lists as names and
// values; these belong together by position alone, so each insert or delete has to hit the same
// position in both.
struct ListDeleter {
  void operator()(ZqList2* list) const { list2_delete(list); }
};
using List = std::unique_ptr<ZqList2, ListDeleter>;

// Items are appended as given, not sorted, so a list meant for the sorted calls must be passed in
// slot-name order.
List make_list(const std::vector<std::string>& items = {}) {
  List list(list2_create());
  for (const auto& item : items) EXPECT_EQ(list2_append_to_end(list.get(), item.c_str(), 0), 1);
  return list;
}

std::vector<std::string> items_of(const ZqList2* list) {
  std::vector<std::string> items;
  // The walk stops at the first null, which list2_get_item returns for an index past the end.
  for (int i = 0; const char* item = list2_get_item(list, i, nullptr); ++i) items.emplace_back(item);
  return items;
}

// Reduces a comparison to -1, 0 or 1, so the tests rely on its sign and not on its size.
int sign(int value) { return (value > 0) - (value < 0); }

// The underscore lies between the upper-case and lower-case letters in ASCII. Lowering first puts
// it before every letter: "Z" (0x5a) would sort before "_" (0x5f), but as "z" (0x7a) it sorts
// after it.
TEST(ZqlistaSlotNameOrder, LowersLettersBeforeComparing) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"Width", "WIDTH", 0}, {"_", "a", -1},  {"Z", "_", 1},     {"a_b", "ab", -1},
      {"a", "ab", -1},       {"", "a", -1},   {"b", "A", 1},     {"\xe9", "z", 1},  // bytes compare unsigned
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(zq_slot_name_compare(c.a, c.b)), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(zq_slot_name_compare(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(ZqlistaListHandle, AddSortedPlacesEqualItemsAfterAndReturnsPosition) {
  const struct {
    const char* item;
    int position;
  } inserts[] = {{"beta", 0}, {"Alpha", 0}, {"_x", 0}, {"alpha", 2}, {"ALPHA", 3}, {"a_b", 1}, {"ab", 2}};
  List list = make_list();
  // Each position holds for the moment of the insert. With _x, Alpha and beta present, "alpha"
  // goes behind its equal at 2 and "ALPHA" behind both at 3; "a_b" then enters at 1 and pushes
  // that group back.
  for (const auto& insert : inserts) EXPECT_EQ(list2_add_sorted(list.get(), insert.item, 0), insert.position) << insert.item;
  EXPECT_EQ(items_of(list.get()), (std::vector<std::string>{"_x", "a_b", "ab", "Alpha", "alpha", "ALPHA", "beta"}));
}

TEST(ZqlistaListHandle, AddItemAtSortedPositionKeepsParallelValuesInStep) {
  const struct {
    const char* name;
    const char* value;
  } pairs[] = {{"width", "1"}, {"_id", "2"}, {"Color", "3"}, {"WIDTH", "4"}, {"alpha", "5"}};
  List names = make_list();
  List values = make_list();
  for (const auto& pair : pairs) {
    // The position found in the name list is reused for the value list. "_id" enters before
    // "width" at 0, so its value "2" must also go in front of "1". A failure gives -1, which is no
    // position to insert at, hence the ASSERT.
    const int position = list2_add_sorted(names.get(), pair.name, 0);
    ASSERT_GE(position, 0);
    ASSERT_EQ(list2_add_item(values.get(), pair.value, position, 0), 1);
  }
  EXPECT_EQ(items_of(names.get()), (std::vector<std::string>{"_id", "alpha", "Color", "width", "WIDTH"}));
  EXPECT_EQ(items_of(values.get()), (std::vector<std::string>{"2", "5", "3", "1", "4"}));
}

TEST(ZqlistaListHandle, AddItemInsertsWithinBoundsOnly) {
  const struct {
    int position;
    int result;
    std::vector<std::string> after;
  } cases[] = {
      {0, 1, {"new", "a", "b"}}, {1, 1, {"a", "new", "b"}}, {2, 1, {"a", "b", "new"}},
      {3, 0, {"a", "b"}},        {-1, 0, {"a", "b"}},
  };
  // Position 2 equals the length and still inserts, at the end. 3 and -1 are refused and leave the
  // list as it was.
  for (const auto& c : cases) {
    List list = make_list({"a", "b"});
    EXPECT_EQ(list2_add_item(list.get(), "new", c.position, 0), c.result) << c.position;
    EXPECT_EQ(items_of(list.get()), c.after) << c.position;
  }
}

TEST(ZqlistaListHandle, GetItemPastEitherEndIsNull) {
  List list = make_list({"a", "b"});
  // Starting from 7 shows that the call itself writes the 0, both for a hit and for a miss.
  int ignored = 7;
  EXPECT_STREQ(list2_get_item(list.get(), 1, &ignored), "b");
  EXPECT_EQ(ignored, 0);
  for (const int index : {2, 100, -1}) {
    ignored = 7;
    EXPECT_EQ(list2_get_item(list.get(), index, &ignored), nullptr) << index;
    EXPECT_EQ(ignored, 0);
  }
  EXPECT_EQ(list2_length(list.get()), 2);
}

TEST(ZqlistaListHandle, HoldsCopiesAndCopiesAreIndependent) {
  char item[] = "first";
  List list = make_list();
  ASSERT_EQ(list2_append_to_end(list.get(), item, 0), 1);
  // Changing the caller's buffer after the append shows that the list keeps its own text.
  item[0] = 'X';
  List copy(list2_copy(list.get()));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(list2_append_to_end(list.get(), "second", 0), 1);
  ASSERT_EQ(list2_add_item(copy.get(), "zero", 0, 0), 1);
  // The original is deleted before the copy is read, so the copy cannot depend on its storage.
  list.reset();
  EXPECT_EQ(items_of(copy.get()), (std::vector<std::string>{"zero", "first"}));
  EXPECT_EQ(list2_copy(nullptr), nullptr);
}

TEST(ZqlistaListHandle, ReverseTurnsOrderAround) {
  const std::vector<std::vector<std::string>> cases = {{}, {"a"}, {"a", "b"}, {"a", "b", "c"}};
  for (const auto& items : cases) {
    List list = make_list(items);
    EXPECT_EQ(list2_reverse(list.get()), 1);
    EXPECT_EQ(items_of(list.get()), std::vector<std::string>(items.rbegin(), items.rend()));
  }
}

TEST(ZqlistaListHandle, SlotValuesReplaceByExactNameAndDeleteInStep) {
  List names = make_list();
  List values = make_list();
  const struct {
    const char* name;
    const char* value;
  } adds[] = {{"width", "1"}, {"Height", "2"}, {"_id", "3"}, {"WIDTH", "4"}, {"width", "5"}};
  // Sorting ignores letter case but replacing needs the exact name: "WIDTH" becomes a new slot
  // behind "width", while the second "width" changes "1" to "5" in place.
  for (const auto& add : adds) EXPECT_EQ(list2_add_slot_value(names.get(), values.get(), add.name, add.value, 0), 1);
  EXPECT_EQ(items_of(names.get()), (std::vector<std::string>{"_id", "Height", "width", "WIDTH"}));
  EXPECT_EQ(items_of(values.get()), (std::vector<std::string>{"3", "2", "5", "4"}));

  int ignored = 7;
  EXPECT_STREQ(list2_get_slot_value(names.get(), values.get(), "WIDTH", &ignored), "4");
  EXPECT_EQ(ignored, 0);
  // "Width" sorts equal to both stored spellings but matches neither exactly, so it has no value.
  EXPECT_EQ(list2_get_slot_value(names.get(), values.get(), "Width", nullptr), nullptr);

  EXPECT_EQ(list2_delete_slot(names.get(), values.get(), "Height"), 1);
  EXPECT_EQ(list2_delete_slot(names.get(), values.get(), "Height"), 0);
  EXPECT_EQ(list2_delete_slot(names.get(), values.get(), "height"), 0);
  EXPECT_EQ(items_of(names.get()), (std::vector<std::string>{"_id", "width", "WIDTH"}));
  EXPECT_EQ(items_of(values.get()), (std::vector<std::string>{"3", "5", "4"}));
}

TEST(ZqlistaListHandle, SlotValueOfNameWithoutValueIsRefused) {
  // A value list shorter than its name list: the unmatched name has no value.
  List names = make_list({"a", "b"});
  List values = make_list({"1"});
  EXPECT_STREQ(list2_get_slot_value(names.get(), values.get(), "a", nullptr), "1");
  EXPECT_EQ(list2_get_slot_value(names.get(), values.get(), "b", nullptr), nullptr);
  // "b" stands at position 1, where the value list has nothing to replace, and "c" would go to 2,
  // past the end of the values. Both calls must leave both lists unchanged.
  EXPECT_EQ(list2_add_slot_value(names.get(), values.get(), "b", "2", 0), 0);
  EXPECT_EQ(list2_add_slot_value(names.get(), values.get(), "c", "3", 0), 0);
  EXPECT_EQ(items_of(names.get()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(items_of(values.get()), (std::vector<std::string>{"1"}));
}

TEST(ZqlistaListHandle, NullArgumentsGiveFailureResults) {
  List list = make_list({"a"});
  EXPECT_EQ(list2_append_to_end(nullptr, "a", 0), 0);
  EXPECT_EQ(list2_append_to_end(list.get(), nullptr, 0), 0);
  // Failure is -1 here because 0 is a valid position.
  EXPECT_EQ(list2_add_sorted(list.get(), nullptr, 0), -1);
  EXPECT_EQ(list2_add_item(list.get(), nullptr, 0, 0), 0);
  EXPECT_EQ(list2_add_slot_value(list.get(), nullptr, "a", "1", 0), 0);
  EXPECT_EQ(list2_reverse(nullptr), 0);
  EXPECT_EQ(list2_length(nullptr), 0);
  EXPECT_EQ(list2_get_item(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(items_of(list.get()), (std::vector<std::string>{"a"}));
}

}  // namespace
