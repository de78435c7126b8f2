// Slot trees: one value per slot name, walked in slot-name order.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zqlista/zqlista.h"

namespace {

// Tests a tree that keeps one value for each slot name. entries_of reads a tree through its own
// walk into a vector, so order, names and values are compared in one step, and the Tree pointer
// deletes the tree at the end of its scope. A slot may hold a null value, which is kept distinct
// from an empty text.
struct TreeDeleter {
  void operator()(ZqSlotTree* tree) const { slottree_delete(tree); }
};
using Tree = std::unique_ptr<ZqSlotTree, TreeDeleter>;
using Entry = std::pair<std::string, std::optional<std::string>>;

std::vector<Entry> entries_of(ZqSlotTree* tree) {
  std::vector<Entry> entries;
  slottree_for_each(
      tree,
      [](CPairNode* node, void* context) {
        // The callback captures nothing, so the vector reaches it through the context pointer.
        // Names and values are copied into strings and stay valid after the tree is gone.
        auto* out = static_cast<std::vector<Entry>*>(context);
        const char* value = node->Value();
        out->emplace_back(node->Info(), value ? std::optional<std::string>(value) : std::nullopt);
      },
      &entries);
  return entries;
}

TEST(ZqlistaSlotTree, WalksInSlotNameOrderWithOneValuePerName) {
  Tree tree(slottree_create());
  ASSERT_NE(tree, nullptr);
  const struct {
    const char* name;
    const char* value;
  } adds[] = {
      {"beta", "1"}, {"_a", "2"}, {"Alpha", nullptr}, {"gamma", "g"},
      {"ALPHA", "3"},    // same slot as Alpha: the value is replaced, the name kept
      {"beta", nullptr},  // a null value replaces a text
      {"a_z", ""},
  };
  // Seven adds leave five entries, because "ALPHA" and the second "beta" land on slots already
  // there. Adding a null value also counts as success.
  for (const auto& add : adds) EXPECT_EQ(slottree_add_value(tree.get(), add.name, add.value, 0), 1) << add.name;
  const std::vector<Entry> expected = {
      {"_a", "2"}, {"a_z", ""}, {"Alpha", "3"}, {"beta", std::nullopt}, {"gamma", "g"},
  };
  EXPECT_EQ(entries_of(tree.get()), expected);
  EXPECT_EQ(slottree_size(tree.get()), 5);
}

TEST(ZqlistaSlotTree, HoldsCopiesOfNamesAndValues) {
  Tree tree(slottree_create());
  char name[] = "slot";
  char value[] = "text";
  ASSERT_EQ(slottree_add_value(tree.get(), name, value, 0), 1);
  name[0] = 'X';
  value[0] = 'X';
  EXPECT_EQ(entries_of(tree.get()), (std::vector<Entry>{{"slot", "text"}}));
}

TEST(ZqlistaSlotTree, EmptyAndNullTreesWalkNothing) {
  Tree tree(slottree_create());
  EXPECT_TRUE(entries_of(tree.get()).empty());
  EXPECT_EQ(slottree_size(tree.get()), 0);
  EXPECT_TRUE(entries_of(nullptr).empty());
  EXPECT_EQ(slottree_size(nullptr), 0);
  EXPECT_EQ(slottree_add_value(nullptr, "a", "1", 0), 0);
  EXPECT_EQ(slottree_add_value(tree.get(), nullptr, "1", 0), 0);
  slottree_for_each(tree.get(), nullptr, nullptr);
}

}  // namespace
