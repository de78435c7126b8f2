// The `_old` list loaders' exports over a real legacy file set: the slots of
// the legacy object "o" of the set "f" (in the working directory), loaded for
// the object "o" of the current store's object file "f".
#include <memory>
#include <string>
#include <vector>

#include "lists/lists_fixture.h"
#include "objstore/legacy_store.h"

namespace {

using liststest::ListDeleter;
using liststest::ListsTest;
using liststest::TreeDeleter;
using Names = std::vector<std::string>;
using OwnedList = std::unique_ptr<ZqList2, ListDeleter>;
using OwnedTree = std::unique_ptr<ZqSlotTree, TreeDeleter>;

class LegacyStoreLoaders : public ListsTest {
 protected:
  void SetUp() override {
    ListsTest::SetUp();
    ASSERT_EQ(l_obj_initialize_old(), 1);
    ASSERT_EQ(l_obj_create_old("f"), 1);
    ASSERT_EQ(l_obj_create_object_old("f", "o", ""), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("f", "o", "b", "bee"), 1);
    ASSERT_EQ(l_obj_add_slot_value_n_old("f", "o", "a", 2.5), 1);
    ASSERT_EQ(l_obj_add_slot_value_x_old("f", "o", "C", "l1\nl2"), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("f", "o", "_u", ""), 1);
    ASSERT_EQ(l_obj_create_object_old("f", "bare", ""), 1);
    for (const char* object : {"o", "bare", "absent"}) ASSERT_EQ(_zq_ld_20("f", object, ""), 1);
  }
  void TearDown() override {
    l_obj_terminate_old();
    ListsTest::TearDown();
  }

  struct Pairs {
    int result;
    Names names;
    Names values;
  };
  static Pairs pairs(const char* object, int sorted, const char* file = "f") {
    ZqList2* names = nullptr;
    ZqList2* values = nullptr;
    Pairs out{lo_load_list2_all_aux_old(file, object, &names, &values, sorted), items(names), items(values)};
    list2_delete(names);
    list2_delete(values);
    return out;
  }
  static std::vector<std::pair<std::string, std::string>> tree_entries(const char* object) {
    OwnedTree tree(lo_tree_load_old("f", object));
    std::vector<std::pair<std::string, std::string>> seen;
    if (!tree) return seen;
    slottree_for_each(
        tree.get(),
        [](CPairNode* node, void* context) {
          static_cast<std::vector<std::pair<std::string, std::string>>*>(context)->emplace_back(
              node->Info(), node->Value() ? node->Value() : "<null>");
        },
        &seen);
    return seen;
  }
};

}  // namespace

// The legacy walk goes in slot-key order (names compare ignoring case); the
// loaders reverse or sort it as their twins do.
TEST_F(LegacyStoreLoaders, NamesAndValuesOfALegacyObject) {
  const Names key_order{"_u", "a", "b", "C"};
  EXPECT_EQ(items(OwnedList(lo_load_list2_old("f", "o")).get()), (Names{"C", "b", "a", "_u"}));
  EXPECT_EQ(items(OwnedList(lo_load_list2_sorted_old("f", "o")).get()), key_order);

  const Pairs walked = pairs("o", 0);
  EXPECT_EQ(walked.result, 1);
  EXPECT_EQ(walked.names, key_order);
  EXPECT_EQ(walked.values, (Names{"", "2.5", "bee", "l1\nl2"}));
  ASSERT_EQ(l_obj_add_slot_value_c_old("f", "o", "B2", "second b"), 1);
  const Pairs sorted = pairs("o", 1);
  EXPECT_EQ(sorted.names, (Names{"_u", "a", "b", "B2", "C"}));
  EXPECT_EQ(sorted.values, (Names{"", "2.5", "bee", "second b", "l1\nl2"}));

  const std::vector<std::pair<std::string, std::string>> tree{
      {"_u", ""}, {"a", ""}, {"b", "bee"}, {"B2", "second b"}, {"C", "l1\nl2"}};
  EXPECT_EQ(tree_entries("o"), tree);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LegacyStoreLoaders, ObjectsWithoutSlotsAndMissingObjects) {
  // "bare" has no slots; "absent" is in the current store only: both load as
  // empty. "gone" is in neither store.
  for (const char* object : {"bare", "absent"}) {
    SCOPED_TRACE(object);
    OwnedList names(lo_load_list2_old("f", object));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(list2_length(names.get()), 0);
    EXPECT_EQ(list2_length(OwnedList(lo_load_list2_sorted_old("f", object)).get()), 0);
    const Pairs walked = pairs(object, 0);
    EXPECT_EQ(walked.result, 1);
    EXPECT_TRUE(walked.names.empty());
    OwnedTree tree(lo_tree_load_old("f", object));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(slottree_size(tree.get()), 0);
  }
  EXPECT_EQ(lo_load_list2_old("f", "gone"), nullptr);
  EXPECT_EQ(lo_tree_load_old("f", "gone"), nullptr);
  const Pairs gone = pairs("gone", 0);
  EXPECT_EQ(gone.result, 1);
  EXPECT_TRUE(gone.names.empty());
  EXPECT_TRUE(messages_.empty());
}

// The walks with values try the bound files of the file; name walks do not.
TEST_F(LegacyStoreLoaders, ValueWalksReachBoundFiles) {
  ASSERT_EQ(l_obj_create_old("g"), 1);
  ASSERT_EQ(l_obj_create_object_old("g", "absent", ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("g", "absent", "n", 4), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("g", "absent", "t", "tee"), 1);
  ASSERT_EQ(l_obj_bind_file_old("f", "g"), 1);

  const Pairs walked = pairs("absent", 0);
  EXPECT_EQ(walked.result, 1);
  EXPECT_EQ(walked.names, (Names{"n", "t"}));
  EXPECT_EQ(walked.values, (Names{"4", "tee"}));
  EXPECT_EQ(list2_length(OwnedList(lo_load_list2_old("f", "absent")).get()), 0);
  // The walk of an object of f itself ends in f, though f has bound files.
  EXPECT_EQ(pairs("o", 0).names, (Names{"_u", "a", "b", "C"}));
  EXPECT_TRUE(messages_.empty());
}
