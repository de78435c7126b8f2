// The list loaders and unloaders over the current store.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lists/lists_fixture.h"

namespace {

using liststest::ListDeleter;
using liststest::ListsTest;
using liststest::TreeDeleter;
using Names = std::vector<std::string>;
using OwnedList = std::unique_ptr<ZqList2, ListDeleter>;
using OwnedTree = std::unique_ptr<ZqSlotTree, TreeDeleter>;

// The tests load object "o" of file "f" into name lists, name and value pairs or a tree, and
// unload such lists and trees back into it. SetUp gives the object a text, a number, a slot
// without kind and a two-line list. A loader or unloader shows failure through its result and, in
// many cases, a report that the fixture gathers in messages_; the error number _zq_ld_55 gives
// tells further cases apart. Loaded lists and trees belong to the caller, so the tests hold them
// in OwnedList and OwnedTree or delete them.
class Loaders : public ListsTest {
 protected:
  void SetUp() override {
    ListsTest::SetUp();
    ASSERT_EQ(_zq_ld_20("f", "o", ""), 1);
    // The slots go in out of order. Slot order is "_c", "A", "b", "Dx"; plain byte order would be
    // "A", "Dx", "_c", "b", so the tests can tell the two apart.
    _zq_ld_13("f", "o", "b", "bee");
    _zq_ld_12("f", "o", "A", 2.5);
    _zq_ld_21("f", "o", "_c");  // no kind, no text
    // Two adds to the same slot build the value "l1\nl2".
    _zq_ld_14("f", "o", "Dx", "l1");
    _zq_ld_14("f", "o", "Dx", "l2");
  }

  struct Pair {
    int result;
    Names names;
    Names values;
  };
  // Both lists must be there even when the result is 0, and they are deleted here in either case.
  // Their contents are copied first, so a test can look at a partial load.
  static Pair load_all(const char* object, int sorted) {
    ZqList2* names = nullptr;
    ZqList2* values = nullptr;
    Pair pair{lo_load_list2_all_aux("f", object, &names, &values, sorted), {}, {}};
    EXPECT_NE(names, nullptr);
    EXPECT_NE(values, nullptr);
    pair.names = items(names);
    pair.values = items(values);
    list2_delete(names);
    list2_delete(values);
    return pair;
  }
};

TEST_F(Loaders, NameLoadersGiveSlotOrderAndItsReverse) {
  OwnedList reversed(lo_load_list2("f", "o"));
  OwnedList sorted(lo_load_list2_sorted("f", "o"));
  EXPECT_EQ(items(reversed.get()), (Names{"Dx", "b", "A", "_c"}));
  EXPECT_EQ(items(sorted.get()), (Names{"_c", "A", "b", "Dx"}));
  EXPECT_TRUE(messages_.empty());

  ASSERT_EQ(_zq_ld_20("f", "empty", ""), 1);
  OwnedList none(lo_load_list2("f", "empty"));
  // An object without slots gives an empty list; null is kept for an object that cannot be loaded.
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(list2_length(none.get()), 0);
}

TEST_F(Loaders, MissingObjectGivesNullButEmptyPairs) {
  for (const char* file : {"f", "nofile"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(lo_load_list2(file, "missing"), nullptr);
    EXPECT_EQ(lo_load_list2_sorted(file, "missing"), nullptr);
    EXPECT_EQ(lo_tree_load(file, "missing"), nullptr);
    ZqList2* names = nullptr;
    ZqList2* values = nullptr;
    // For the pair loader a missing object is no failure: it returns 1 with two empty lists, and
    // just the error number 1 tells it from an object without slots.
    EXPECT_EQ(lo_load_list2_all(file, "missing", &names, &values), 1);
    EXPECT_EQ(_zq_ld_55(), 1);
    EXPECT_EQ(list2_length(names), 0);
    EXPECT_EQ(list2_length(values), 0);
    list2_delete(names);
    list2_delete(values);
  }
  // Without places to put the lists the call returns 0, and it makes no report.
  EXPECT_EQ(lo_load_list2_all("f", "o", nullptr, nullptr), 0);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Loaders, ObjectWithoutSlotCatalogue) {
  // The object itself stays. The name loaders treat the lost catalogue as an error and report it,
  // while the pair loader returns 1 with empty lists and the tree loader gives an empty tree.
  drop_slot_catalogue("o");
  EXPECT_EQ(lo_load_list2("f", "o"), nullptr);
  EXPECT_EQ(lo_load_list2_sorted("f", "o"), nullptr);
  EXPECT_EQ(messages_,
            (Names{object_file_report("LO1", "f", "o", "", 1), object_file_report("LO101", "f", "o", "", 1)}));

  const Pair pair = load_all("o", 0);
  EXPECT_EQ(pair.result, 1);
  EXPECT_EQ(_zq_ld_55(), 1);
  EXPECT_TRUE(pair.names.empty());

  OwnedTree tree(lo_tree_load("f", "o"));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(slottree_size(tree.get()), 0);
}

TEST_F(Loaders, CatalogueEntryWithoutSlot) {
  add_entry_without_slot("o", "B2");  // sorts after "b"

  OwnedList reversed(lo_load_list2("f", "o"));
  // lo_load_list2 reports the bad entry and goes on, so "Dx", which comes after it, is still in
  // the list.
  EXPECT_EQ(items(reversed.get()), (Names{"Dx", "b", "A", "_c"}));
  EXPECT_EQ(messages_, (Names{object_file_report("LO4", "f", "o", "", 3)}));

  messages_.clear();
  // The sorted loader gives up at the same entry and returns no list at all.
  EXPECT_EQ(lo_load_list2_sorted("f", "o"), nullptr);
  EXPECT_EQ(messages_, (Names{object_file_report("LO104", "f", "o", "", 3)}));

  messages_.clear();
  const Pair pair = load_all("o", 1);
  EXPECT_EQ(pair.result, 0);
  EXPECT_EQ(pair.names, (Names{"_c", "A", "b"}));  // what was loaded up to the failure
  EXPECT_EQ(pair.values.size(), 3u);
  EXPECT_EQ(messages_, (Names{object_file_report("LO104", "f", "o", "", 3)}));

  EXPECT_EQ(lo_tree_load("f", "o"), nullptr);
}

TEST_F(Loaders, ValueTextsOfEveryKind) {
  _zq_ld_15("f", "o", "e", "", nullptr, "f");  // a number slot without number
  for (int sorted : {0, 1}) {
    SCOPED_TRACE(sorted);
    // Either flag gives slot order here; lo_load_list2 would give its reverse.
    const Pair pair = load_all("o", sorted);
    EXPECT_EQ(pair.result, 1);
    EXPECT_EQ(pair.names, (Names{"_c", "A", "b", "Dx", "e"}));
    // "_c" has neither kind nor text and gives an empty value. "e" was stored as a number without
    // one and reads as 1e+38, which lo_load_list2_trim counts as no value.
    EXPECT_EQ(pair.values, (Names{"", "2.5", "bee", "l1\nl2", "1e+38"}));
  }
  // The number was written as the slot's own text.
  const Slot a = read_slot("o", "A");
  EXPECT_EQ(a.kind, "f");
  EXPECT_EQ(a.text, "2.5");
  EXPECT_EQ(a.number, 2.5);
}

TEST_F(Loaders, TrimRemovesExactlyThePairsWithoutValue) {
  OwnedList names(make_list({"a", "b", "c", "d", "e"}));
  OwnedList values(make_list({"", "1", "1e+38", "x", "0"}));
  // "" and "1e+38" count as no value, so the first and third entries leave both lists and the
  // pairs stay aligned. "0" is a value and stays.
  lo_load_list2_trim(names.get(), values.get());
  EXPECT_EQ(items(names.get()), (Names{"b", "d", "e"}));
  EXPECT_EQ(items(values.get()), (Names{"1", "x", "0"}));
}

TEST_F(Loaders, UnloadNamesRemakesTheObject) {
  // The object gets a type first, so that its loss shows that the unloader made the object anew
  // instead of just clearing its slots.
  l_obj_replace_object_type("f", "o", "parent");
  OwnedList empty(list2_create());
  EXPECT_EQ(lo_unload_list2("f", "o", empty.get()), 1);
  EXPECT_EQ(_zq_ld_60("f", "o"), 0);
  char type[6144];
  EXPECT_EQ(l_obj_get_object_type("f", "o", type), 0);  // made again without type

  OwnedList names(make_list({"w", "V"}));
  EXPECT_EQ(lo_unload_list2_old("f", "o", names.get()), 1);
  OwnedList loaded(lo_load_list2_sorted("f", "o"));
  EXPECT_EQ(items(loaded.get()), (Names{"V", "w"}));
  // A name list carries no values, so the new slots have no kind.
  EXPECT_EQ(read_slot("o", "w").kind, "");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Loaders, UnloadValuesByWhatTheyRead) {
  OwnedList names(make_list({"empty", "num", "text", "list", "almost"}));
  OwnedList values(make_list({"", " 12.5 ", "abc", "p\nq", "1e3x"}));
  // The text decides the kind: " 12.5 " is a number despite its blanks, "1e3x" is not one because
  // of its last character, and a newline inside makes a list.
  ASSERT_EQ(lo_unload_list2_all("f", "o", names.get(), values.get()), 1);
  // These five are the slots of the lists; the four from SetUp are gone.
  EXPECT_EQ(_zq_ld_60("f", "o"), 5);
  struct Case {
    const char* slot;
    const char* kind;
    const char* text;
  };
  for (const Case& c : {Case{"empty", "c", ""}, Case{"text", "c", "abc"}, Case{"list", "x", "p\nq"},
                        Case{"almost", "c", "1e3x"}}) {
    const Slot s = read_slot("o", c.slot);
    EXPECT_EQ(s.kind, c.kind) << c.slot;
    EXPECT_EQ(s.text, c.text) << c.slot;
  }
  const Slot num = read_slot("o", "num");
  EXPECT_EQ(num.kind, "f");
  EXPECT_EQ(num.number, 12.5);
}

TEST_F(Loaders, UnloadValuesRefusesAShortValueList) {
  OwnedList names(make_list({"a", "b"}));
  OwnedList values(make_list({"1"}));
  // The lengths are compared before the object is touched, so its four slots are still there after
  // the refusal.
  EXPECT_EQ(lo_unload_list2_all("f", "o", names.get(), values.get()), 0);
  EXPECT_EQ(_zq_ld_60("f", "o"), 4);  // untouched
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Loaders, UnloadersReportAnObjectThatCannotBeMade) {
  OwnedList names(make_list({"a"}));
  EXPECT_EQ(lo_unload_list2("nofile", "o", names.get()), 0);
  EXPECT_EQ(lo_unload_list2_old("nofile", "o", names.get()), 0);
  // The name list also serves as the value list, so the lengths agree and the failure comes from
  // making the object.
  EXPECT_EQ(lo_unload_list2_all("nofile", "o", names.get(), names.get()), 0);
  // This call returns 0 without a report, so the four failures leave three messages.
  EXPECT_EQ(lo_tree_unload("nofile", "o", nullptr), 0);
  // create object on a missing object file: error number 9
  EXPECT_EQ(messages_, (Names{object_file_report("LO5", "nofile", "o", "", 9),
                              object_file_report("LO5", "nofile", "o", "", 9),
                              object_file_report("LO15", "nofile", "o", "", 9)}));
}

TEST_F(Loaders, TreeLoadKeepsTextsAsTheyAre) {
  // No pair loader has run on "o" yet, so the number slot "A" has no text of its own and comes out
  // as null, just like "_c".
  OwnedTree tree(lo_tree_load("f", "o"));
  ASSERT_NE(tree, nullptr);
  std::vector<std::pair<std::string, std::string>> seen;
  // The lambda is passed along with a separate context pointer and captures nothing; it reaches
  // the vector through that pointer.
  slottree_for_each(
      tree.get(),
      [](CPairNode* node, void* context) {
        static_cast<std::vector<std::pair<std::string, std::string>>*>(context)->emplace_back(
            node->Info(), node->Value() != nullptr ? node->Value() : "<null>");
      },
      &seen);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"_c", "<null>"}, {"A", "<null>"}, {"b", "bee"}, {"Dx", "l1\nl2"}};
  EXPECT_EQ(seen, expected);
}

TEST_F(Loaders, TreeUnloadStoresEachNode) {
  OwnedTree tree(slottree_create());
  slottree_add_value(tree.get(), "none", nullptr, 0);
  slottree_add_value(tree.get(), "empty", "", 0);
  slottree_add_value(tree.get(), "seven", "7", 0);
  slottree_add_value(tree.get(), "word", "w 1", 0);
  ASSERT_EQ(lo_tree_unload("f", "o", tree.get()), 1);
  // SetUp also left four slots, so the count alone proves little; the reads below show that they
  // are the new ones.
  EXPECT_EQ(_zq_ld_60("f", "o"), 4);
  // A null value and an empty one are stored alike, as an empty text of kind 'c'.
  for (const char* slot : {"none", "empty"}) {
    EXPECT_EQ(read_slot("o", slot).kind, "c") << slot;
    EXPECT_EQ(read_slot("o", slot).text, "") << slot;
  }
  EXPECT_EQ(read_slot("o", "seven").kind, "f");
  EXPECT_EQ(read_slot("o", "seven").number, 7);
  EXPECT_EQ(read_slot("o", "word").text, "w 1");
}

TEST_F(Loaders, NumberOfAPair) {
  OwnedList names(make_list({"one", "three", "text", "long"}));
  const std::string long_last(400, 'z');
  OwnedList values(make_list({"5", "-2.5\na\nb", "abc\n3", "1\n" + long_last}));
  struct Case {
    const char* name;
    int result;
    double number;
    std::string last;
  };
  // The first line of the value gives the number and the last line goes to the caller's buffer:
  // "-2.5\na\nb" gives -2.5 and "b". A single line leaves the buffer empty. "abc\n3" has no number
  // in front, so the result is 0 and number keeps its -1, yet "3" is still delivered.
  for (const Case& c : {Case{"one", 1, 5, ""}, Case{"three", 1, -2.5, "b"}, Case{"text", 0, -1, "3"},
                        Case{"long", 1, 1, std::string(303, 'z')}}) {
    SCOPED_TRACE(c.name);
    double number = -1;
    // The buffer takes 303 characters and a terminator, so 303 of the 400 'z' remain. It is filled
    // with '?' beforehand, so the terminator has to come from the call.
    char last[304];
    std::memset(last, '?', sizeof last);
    EXPECT_EQ(list2_get_slot_value_n(names.get(), values.get(), c.name, &number, last), c.result);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(std::string(last), c.last);
  }
  double number = -1;
  char last[4] = "?";
  // For a name that is not in the list, neither output is written.
  EXPECT_EQ(list2_get_slot_value_n(names.get(), values.get(), "absent", &number, last), 0);
  EXPECT_EQ(number, -1);
  EXPECT_STREQ(last, "?");
}

TEST_F(Loaders, ReportsTakeNamesAsDataAndFitTheirRoom) {
  // The percent signs must reach the report unchanged, not be read as a format. With 606
  // characters the name is also too long for a report, which is cut at 511.
  const std::string object = "%s%n%d" + std::string(600, 'o');
  OwnedList names(make_list({"a"}));
  EXPECT_EQ(lo_unload_list2("%x%s", object.c_str(), names.get()), 0);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].size(), 511u);
  EXPECT_EQ(messages_[0], object_file_report("LO5", "%x%s", object, "", 9).substr(0, 511));
}

}  // namespace
