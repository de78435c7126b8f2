// The `_old` list loaders over a scripted legacy slot walk, and their exports
// before the legacy store is started.
#include <memory>
#include <string>
#include <vector>

#include "lists/fake_legacy_walk.h"
#include "lists/legacy_list_loading.h"
#include "lists/list_reports.h"
#include "lists/lists_fixture.h"

namespace {

using liststest::ListDeleter;
using liststest::ListsTest;
using liststest::ScriptedWalk;
using liststest::TreeDeleter;
using objstore::lists::kMaxErrorStepsInARow;
using objstore::lists::LegacyNameOrder;
using Names = std::vector<std::string>;
using OwnedList = std::unique_ptr<ZqList2, ListDeleter>;
using OwnedTree = std::unique_ptr<ZqSlotTree, TreeDeleter>;

// The loaders run over a ScriptedWalk, whose steps each test writes out, so that ends, errors and
// walks that stand still can be played at will. A load takes one first step and then next steps
// until one has status kEnd. Apart from the pair loader, the loaders also want the object in the
// current store, where SetUp creates "o" in file "f". Reports gather in messages_, where a test
// checks them as a whole and in order.
constexpr unsigned kEnd = 3;

class LegacyLoaders : public ListsTest {
 protected:
  void SetUp() override {
    ListsTest::SetUp();
    ASSERT_EQ(_zq_ld_20("f", "o", ""), 1);
  }

  // The list belongs to the caller. A null result stays null in the OwnedList, so a test can
  // compare it with nullptr.
  static OwnedList names_of(ScriptedWalk& walk, LegacyNameOrder order, const char* object = "o") {
    return OwnedList(objstore::lists::load_legacy_slot_names(walk, "f", object, order));
  }

  struct Pair {
    bool result;
    Names names;
    Names values;
  };
  // The lists are read and deleted whatever the result was, because a load that fails late still
  // delivers the pairs it had.
  static Pair pairs_of(ScriptedWalk& walk, bool sorted, const char* object = "o") {
    ZqList2* names = nullptr;
    ZqList2* values = nullptr;
    Pair pair{objstore::lists::load_legacy_slot_names_and_values(walk, "f", object, &names, &values, sorted), {},
              {}};
    pair.names = items(names);
    pair.values = items(values);
    list2_delete(names);
    list2_delete(values);
    return pair;
  }

  // Value() goes straight into a std::string, so this fits trees in which each node has a text; a
  // number slot of a legacy walk gives an empty one.
  static std::vector<std::pair<std::string, std::string>> tree_entries(ZqSlotTree* tree) {
    std::vector<std::pair<std::string, std::string>> seen;
    slottree_for_each(
        tree,
        [](CPairNode* node, void* context) {
          static_cast<std::vector<std::pair<std::string, std::string>>*>(context)->emplace_back(node->Info(),
                                                                                                  node->Value());
        },
        &seen);
    return seen;
  }
};

TEST_F(LegacyLoaders, NameWalksInOrderAndSorted) {
  ScriptedWalk walk({ScriptedWalk::slot("b")}, {ScriptedWalk::slot("_a"), ScriptedWalk::slot("C"),
                                                 ScriptedWalk::status(kEnd)});
  // The walk delivers "b", "_a", "C" and the list holds them in reverse.
  EXPECT_EQ(items(names_of(walk, LegacyNameOrder::kReversed).get()), (Names{"C", "_a", "b"}));
  // Three next steps for two more names: the last one brings the end.
  EXPECT_EQ(walk.calls, (Names{"first", "next", "next", "next"}));

  // A walk counts the steps it has played, so the second load needs a fresh one.
  ScriptedWalk again({ScriptedWalk::slot("b")}, {ScriptedWalk::slot("_a"), ScriptedWalk::slot("C"),
                                                  ScriptedWalk::status(kEnd)});
  EXPECT_EQ(items(names_of(again, LegacyNameOrder::kSorted).get()), (Names{"_a", "b", "C"}));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LegacyLoaders, ObjectMustBeInTheCurrentStore) {
  ScriptedWalk walk({ScriptedWalk::slot("a")}, {ScriptedWalk::status(kEnd)});
  EXPECT_EQ(names_of(walk, LegacyNameOrder::kReversed, "absent"), nullptr);
  EXPECT_EQ(names_of(walk, LegacyNameOrder::kSorted, "absent"), nullptr);
  EXPECT_EQ(objstore::lists::load_legacy_slot_tree(walk, "f", "absent"), nullptr);
  // The object is looked up before the first step, so a missing one costs no request to the legacy
  // store.
  EXPECT_TRUE(walk.calls.empty());

  // The name-and-value loader walks all the same.
  const Pair pair = pairs_of(walk, false, "absent");
  EXPECT_TRUE(pair.result);
  EXPECT_EQ(pair.names, (Names{"a"}));
}

TEST_F(LegacyLoaders, FirstStepWithoutSlotsOrWithAnError) {
  // At the first step both 1 and 3 mean that there are no slots, which gives empty results and no
  // report.
  for (unsigned none : {1u, 3u}) {
    SCOPED_TRACE(none);
    // One walk can serve four loaders here because a script that has run out repeats its last
    // step.
    ScriptedWalk walk({ScriptedWalk::status(none)}, {ScriptedWalk::status(kEnd)});
    OwnedList names = names_of(walk, LegacyNameOrder::kReversed);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(list2_length(names.get()), 0);
    EXPECT_EQ(list2_length(names_of(walk, LegacyNameOrder::kSorted).get()), 0);
    const Pair pair = pairs_of(walk, true);
    EXPECT_TRUE(pair.result);
    EXPECT_TRUE(pair.names.empty());
    OwnedTree tree(objstore::lists::load_legacy_slot_tree(walk, "f", "o"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(slottree_size(tree.get()), 0);
  }
  EXPECT_TRUE(messages_.empty());

  // Any first status other than those two is tried here with 26: each loader fails.
  ScriptedWalk failing({ScriptedWalk::status(26)}, {ScriptedWalk::status(kEnd)});
  EXPECT_EQ(names_of(failing, LegacyNameOrder::kReversed), nullptr);
  EXPECT_EQ(names_of(failing, LegacyNameOrder::kSorted), nullptr);
  EXPECT_FALSE(pairs_of(failing, false).result);
  EXPECT_FALSE(pairs_of(failing, false, "absent").result);
  // The tree loader makes no report, so these five failures leave four messages.
  EXPECT_EQ(objstore::lists::load_legacy_slot_tree(failing, "f", "o"), nullptr);
  // The file is the one the last legacy request used; empty for the pair
  // loader when the object is not in the current store.
  EXPECT_EQ(messages_, (Names{object_file_report("LO1", "bound", "o", "", 0),
                              object_file_report("LO101", "bound", "o", "", 0),
                              object_file_report("LO201", "bound", "o", "", 0),
                              object_file_report("LO201", "", "absent", "", 1)}));
}

TEST_F(LegacyLoaders, ErrorAtALaterStep) {
  const std::vector<ScriptedWalk::Step> first{ScriptedWalk::slot("a")};
  const std::vector<ScriptedWalk::Step> next{ScriptedWalk::slot("b"), ScriptedWalk::status(5),
                                             ScriptedWalk::slot("c"), ScriptedWalk::status(kEnd)};
  ScriptedWalk reversed(first, next);
  // The reversed loader reports the error and keeps the names it had, "a" and "b"; "c" comes after
  // the error and is not reached.
  EXPECT_EQ(items(names_of(reversed, LegacyNameOrder::kReversed).get()), (Names{"b", "a"}));
  ScriptedWalk sorted(first, next);
  // The sorted loader makes the same kind of report but gives up its list.
  EXPECT_EQ(names_of(sorted, LegacyNameOrder::kSorted), nullptr);
  EXPECT_EQ(messages_, (Names{object_file_report("LO4", "bound", "o", "", 0),
                              object_file_report("LO104", "bound", "o", "", 0)}));

  // The pair loader passes over the error step without a report.
  messages_.clear();
  ScriptedWalk pairs(first, next);
  const Pair pair = pairs_of(pairs, false);
  EXPECT_TRUE(pair.result);
  EXPECT_EQ(pair.names, (Names{"a", "b", "c"}));
  EXPECT_TRUE(messages_.empty());

  ScriptedWalk tree_walk(first, next);
  EXPECT_EQ(objstore::lists::load_legacy_slot_tree(tree_walk, "f", "o"), nullptr);
}

// A walk whose steps do not move on keeps delivering the same slot with
// status 0, or the same error: every loader ends all the same.
TEST_F(LegacyLoaders, WalksThatDoNotMoveOnEnd) {
  const std::vector<ScriptedWalk::Step> first{ScriptedWalk::slot("a", "text")};
  // After "a" and "b" the script is at its last step and answers "a" for good, with status 0, so
  // no status would ever end the walk.
  const std::vector<ScriptedWalk::Step> same{ScriptedWalk::slot("b"), ScriptedWalk::slot("a", "text")};

  ScriptedWalk reversed(first, same);
  // The load stops when "a" comes a second time. The names stay, and the report carries the
  // repeated name as its item.
  EXPECT_EQ(items(names_of(reversed, LegacyNameOrder::kReversed).get()), (Names{"b", "a"}));
  ScriptedWalk sorted(first, same);
  EXPECT_EQ(names_of(sorted, LegacyNameOrder::kSorted), nullptr);
  EXPECT_EQ(messages_, (Names{object_file_report("LO4", "bound", "o", "a", 0),
                              object_file_report("LO104", "bound", "o", "a", 0)}));

  ScriptedWalk pairs(first, same);
  const Pair pair = pairs_of(pairs, false);
  // A repeated slot is a failure for the pair loader, though it passes over single error steps;
  // both pairs read before remain.
  EXPECT_FALSE(pair.result);
  EXPECT_EQ(pair.names, (Names{"a", "b"}));

  ScriptedWalk tree_walk(first, same);
  EXPECT_EQ(objstore::lists::load_legacy_slot_tree(tree_walk, "f", "o"), nullptr);

  // Status 1 means no slots at the first step, but at a later step it counts as an error.
  ScriptedWalk stuck_error(first, {ScriptedWalk::status(1)});
  EXPECT_FALSE(pairs_of(stuck_error, true).result);
  // The one good first step is followed by exactly as many error steps as are allowed in a row;
  // with no limit the load would not end.
  EXPECT_EQ(stuck_error.calls.size(), 1u + kMaxErrorStepsInARow);
}

TEST_F(LegacyLoaders, PairValuesAndSortedPositions) {
  // The type decides where the value comes from. 'f' takes the number, so "B" gives "2.5"; type 0
  // does so too, and "_a" gives "7" in spite of its text. 'c' and 'x' take the text.
  ScriptedWalk walk({ScriptedWalk::slot("m", "em")},
                    {ScriptedWalk::slot("B", "", 'f', 2.5), ScriptedWalk::slot("z", "l1\nl2", 'x'),
                     ScriptedWalk::slot("_a", "ignored", 0, 7), ScriptedWalk::status(kEnd)});
  const Pair sorted = pairs_of(walk, true);
  EXPECT_TRUE(sorted.result);
  EXPECT_EQ(sorted.names, (Names{"_a", "B", "m", "z"}));
  // A value goes in at the position of its name, so the two lists stay aligned while the names are
  // being sorted.
  EXPECT_EQ(sorted.values, (Names{"7", "2.5", "em", "l1\nl2"}));
  EXPECT_EQ(walk.calls, (Names{"first value", "next value", "next value", "next value", "next value"}));
}

TEST_F(LegacyLoaders, TreeOfNamesAndValueTexts) {
  // The current store has another text for "m", so the tree shows whether the value came from the
  // walk.
  _zq_ld_13("f", "o", "m", "current");
  ScriptedWalk walk({ScriptedWalk::slot("m", "legacy")},
                    {ScriptedWalk::slot("n", "", 'f', 4), ScriptedWalk::status(kEnd)});
  OwnedTree tree(objstore::lists::load_legacy_slot_tree(walk, "f", "o"));
  ASSERT_NE(tree, nullptr);
  // The tree keeps the value text as it is: the number 4 of "n" is not turned into text, where the
  // pair loader would give "4".
  const std::vector<std::pair<std::string, std::string>> expected{{"m", "legacy"}, {"n", ""}};
  EXPECT_EQ(tree_entries(tree.get()), expected);
  // Before each add the current store was asked about the slot: "n" is not
  // there, which is left in the error number.
  EXPECT_EQ(_zq_ld_55(), 3);
}

TEST_F(LegacyLoaders, ListReportsCarryTheItem) {
  // List handles fail only when memory runs out, so the list report is
  // checked on its own.
  EXPECT_EQ(objstore::lists::format_list_report("LO203", "50%s"), list_report("LO203", "50%s"));
  // A long item is cut so that the report has 511 characters, the same limit as for the other
  // reports.
  EXPECT_EQ(objstore::lists::format_list_report("LO3", std::string(600, 'n').c_str()).size(), 511u);
}

// Before the legacy store is started, every legacy walk fails as on a file
// set that cannot be opened: the exports report it and deliver nothing.
TEST_F(LegacyLoaders, ExportsBeforeTheLegacyStoreStarts) {
  // "o" is in the current store, so the null comes from the walk and not from the lookup of the
  // object.
  EXPECT_EQ(lo_load_list2_old("f", "o"), nullptr);
  EXPECT_EQ(lo_load_list2_sorted_old("f", "o"), nullptr);
  EXPECT_EQ(lo_tree_load_old("f", "o"), nullptr);
  ZqList2* names = nullptr;
  ZqList2* values = nullptr;
  // The result is 0, and whatever the two pointers hold afterwards is handed to list2_delete.
  EXPECT_EQ(lo_load_list2_all_aux_old("f", "o", &names, &values, 0), 0);
  list2_delete(names);
  list2_delete(values);
  // The file is the name the caller gave, as no legacy request has bound another. The tree loader
  // again fails without a report, so four calls leave three messages.
  EXPECT_EQ(messages_, (Names{object_file_report("LO1", "f", "o", "", 0),
                              object_file_report("LO101", "f", "o", "", 0),
                              object_file_report("LO201", "f", "o", "", 0)}));
}

}  // namespace
