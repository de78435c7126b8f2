// The legacy store's object listing (command 17): its exact bytes, reading
// it back, the listings that cannot be made, and that listing never changes
// the set it lists.
#include <filesystem>
#include <string>
#include <vector>

#include "text/legacy_text_fixture.h"

namespace legacytexttest {
namespace {

using testsupport::read_text;
using testsupport::write_text;

// A small set made through the store's own requests, and its listing.
void make_small_set(const char* file) {
  // The objects and slots are made out of name order, beta before alpha and count before code, so
  // the listing has to sort them itself.
  ASSERT_EQ(l_obj_create_old(file), 1);
  ASSERT_EQ(l_obj_create_object_old(file, "beta", ""), 1);
  ASSERT_EQ(l_obj_create_object_old(file, "alpha", "base\nmore"), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old(file, "alpha", "count", 3), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old(file, "alpha", "label", "M12 bolt"), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old(file, "alpha", "code", "42"), 1);
  ASSERT_EQ(l_obj_add_slot_value_x_old(file, "alpha", "items", "1\nb\n-2.5"), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old(file, "alpha", "note", ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old(file, "beta", "width", -0.125), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old(file, "beta", "big", 1e6), 1);
}

// Objects and slots come sorted by name with the type first, and no line feed ends the text; beta,
// made without a type, has no Type line. Numbers have six decimals. Texts that read as numbers are
// quoted, also inside a list, so that reading them back gives texts again, while M12 bolt needs no
// quotes.
const std::string kSmallSetListing =
    "\n\nObject: alpha"
    "\n        Type : base,\n                       more"
    "\n        code : \"42\""
    "\n        count : 3.000000"
    "\n        items : \"1\",\n                       b,\n                       \"-2.5\""
    "\n        label : M12 bolt"
    "\n        note : "
    "\n\nObject: beta"
    "\n        big : 1000000.000000"
    "\n        width : -0.125000";

TEST_F(LegacyTextTest, TheListingOfASmallSetIsExactlyTheFormat) {
  make_small_set("f");
  ASSERT_EQ(l_obj_write_objects_old("f", "out.txt", ""), 1) << status();
  EXPECT_EQ(read_text("out.txt"), kSmallSetListing);
  // A selection lists its objects in its own order.
  ASSERT_EQ(l_obj_write_objects_old("f", "beta.txt", "beta\nalpha"), 1) << status();
  // The beta part runs to the end of the text, so what lies before it is the alpha part; each
  // opens with its own blank line and can be swapped whole.
  const std::string beta = kSmallSetListing.substr(kSmallSetListing.find("\n\nObject: beta"));
  EXPECT_EQ(read_text("beta.txt"), beta + kSmallSetListing.substr(0, kSmallSetListing.size() - beta.size()));
}

TEST_F(LegacyTextTest, AListingReadBackGivesTheSameObjects) {
  make_small_set("f");
  ASSERT_EQ(l_obj_write_objects_old("f", "out.txt", ""), 1) << status();
  ASSERT_EQ(l_obj_read_objects_old("g", "out.txt"), 1) << status();
  SetSeen listed = read_set("f");
  SetSeen read_back = read_set("g");
  // The import numbers the slots in the order of the text: the listing's.
  for (auto& [name, object] : listed) {
    // Sorted by name and counted from 1, alpha's slots become code 1, count 2, items 3, label 4
    // and note 5, as the import is expected to number them.
    int number = 0;
    std::sort(object.slots.begin(), object.slots.end(),
              [](const SlotSeen& a, const SlotSeen& b) { return a.name < b.name; });
    for (SlotSeen& slot : object.slots) slot.slot_number = ++number;
  }
  EXPECT_EQ(read_back, listed);
  ASSERT_EQ(l_obj_write_objects_old("g", "again.txt", ""), 1) << status();
  EXPECT_EQ(read_text("again.txt"), kSmallSetListing);
}

TEST_F(LegacyTextTest, ListingsThatCannotBeMadeLeaveNoFileAndTheSetAsItWas) {
  make_small_set("f");
  ASSERT_EQ(l_obj_terminate_old(), 1);  // every set closed: its files hold everything
  ASSERT_EQ(l_obj_initialize_old(), 1);
  const auto before = member_bytes("f");
  struct Case {
    const char* listing;
    std::string selection;
    int code;
  };
  // This is the set's own first member file, given as a full path while the set is named "f", so
  // the refusal with 34 cannot rest on comparing the names as given. The string is held in a
  // variable because Case keeps only a pointer to its characters.
  const std::string f_d01 = (std::filesystem::current_path() / "f.d01").string();
  for (const Case& c : {Case{"out.txt", "alpha\nnope", 1}, Case{"out.txt", std::string(128, 'a'), 1},
                        Case{f_d01.c_str(), "", 34}}) {
    SCOPED_TRACE(c.selection.substr(0, 20));
    // An older file is put there first, so its absence afterwards shows that the failed listing
    // removed it.
    write_text("out.txt", "an older listing");
    EXPECT_EQ(l_obj_write_objects_old("f", c.listing, c.selection.c_str()), 0);
    EXPECT_EQ(status(), c.code);
    if (c.code == 1) {
      EXPECT_FALSE(exists("out.txt"));
    }
    EXPECT_TRUE(member_bytes("f") == before);
  }
}

TEST_F(LegacyTextTest, AnEmptySetGivesAnEmptyListing) {
  ASSERT_EQ(l_obj_create_old("e"), 1);
  write_text("out.txt", "an older listing");
  ASSERT_EQ(l_obj_write_objects_old("e", "out.txt", ""), 1) << status();
  // Checked apart from the text because read_text also returns an empty string for a missing file.
  EXPECT_TRUE(exists("out.txt"));
  EXPECT_EQ(read_text("out.txt"), "");
}

TEST_F(LegacyTextTest, AListingAfterAnImportLeavesTheSetsBytesUnchanged) {
  // Type lines rewrite object records: the import leaves a change state
  // that would make a later close compact and re-index the set.
  ASSERT_EQ(read_objects("object : a\n  type : p\n  w : 1\nobject : p\n  type : q\n  h : 2\n"), 1) << status();
  const auto before = member_bytes("f");
  ASSERT_EQ(l_obj_write_objects_old("f", "out.txt", ""), 1) << status();
  EXPECT_TRUE(member_bytes("f") == before);
  EXPECT_EQ(read_text("out.txt"),
            "\n\nObject: a\n        Type : p\n        w : 1.000000"
            "\n\nObject: p\n        Type : q\n        h : 2.000000");
  ASSERT_EQ(l_obj_write_objects_old("f", "out.txt", "p"), 1) << status();
  EXPECT_TRUE(member_bytes("f") == before);
}

TEST_F(LegacyTextTest, ASetThatNumbersItsSlotsListsThemInTextOrder) {
  // Set before the import, because the slots get their numbers while the text is read. The type
  // line takes none, so mid is number 3 and the object's counter ends at 3.
  legacy::work_file_set().ordered_slots = 1;
  ASSERT_EQ(read_objects("object : o\n  zeta : 1\n  alpha : 2\n  type : t\n  mid : 3\n"), 1) << status();
  SetSeen set = read_set("f");
  EXPECT_EQ(set["o"],
            (ObjectSeen{"t", 3, {{"zeta", 'f', "", 1, 1}, {"alpha", 'f', "", 2, 2}, {"mid", 'f', "", 3, 3}}}));
  ASSERT_EQ(l_obj_write_objects_old("f", "out.txt", ""), 1) << status();
  EXPECT_EQ(read_text("out.txt"),
            "\n\nObject: o\n        Type : t"
            "\n        zeta : 1.000000\n        alpha : 2.000000\n        mid : 3.000000");
  // The text is not imported again: the slots keep their numbers, and the switch alone makes this
  // listing go by name.
  legacy::work_file_set().ordered_slots = 0;
  ASSERT_EQ(l_obj_write_objects_old("f", "out.txt", ""), 1) << status();
  EXPECT_EQ(read_text("out.txt"),
            "\n\nObject: o\n        Type : t"
            "\n        alpha : 2.000000\n        mid : 3.000000\n        zeta : 1.000000");
}

}  // namespace
}  // namespace legacytexttest
