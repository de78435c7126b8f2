// The legacy store's text import: commands 15 (read a text into a new set)
// and 16 (add a text's objects to a set, with its backup and restore).
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "text/legacy_text_fixture.h"

namespace legacytexttest {
namespace {

using testsupport::read_text;
using testsupport::write_text;

// Covers the forms a text may take: keywords in mixed case, a comment behind a line, a colon
// inside a value, an empty value and values continued after a comma. Sizes becomes 10, 12 and 14
// on separate lines, without the blank before the second comma or the quotes around 14; the empty
// first item of Only is kept as one blank.
const std::string kParts =
    "/* a library of parts */\n"
    "Object : Bolt   /* the first object */\n"
    "  type : Part\n"
    "  Width : 12.5\n"
    "  Label : M12 bolt: zinc\n"
    "  Note :\n"
    "  Sizes : 10,\n"
    "          12 ,\n"
    "          \"14\"\n"
    "  Code : \"42\"\n"
    "\n"
    "OBJECT : Part\n"
    "  TYPE : Base,\n"
    "         Item\n"
    "  Weight : -3e2\n"
    "  Only : ,\n"
    "         x\n";

TEST_F(LegacyTextTest, ReadingATextReplacesTheSetWithItsObjectsInTextOrder) {
  ASSERT_EQ(l_obj_create_old("f"), 1);
  // The text has no such object, so its absence from the expected set shows that the read replaces
  // the old content.
  ASSERT_EQ(l_obj_create_object_old("f", "Old", ""), 1);
  ASSERT_EQ(read_objects(kParts), 1) << status();
  EXPECT_EQ(status(), 0);

  // Slot numbers start at 1 in each object and follow the text; the type line takes none, so Width
  // is number 1. The quoted 42 stays kind c, while -3e2 becomes the number -300.
  SetSeen expected;
  expected["Bolt"] = ObjectSeen{"Part",
                                0,
                                {{"Width", 'f', "", 12.5, 1},
                                 {"Label", 'c', "M12 bolt: zinc", 0, 2},
                                 {"Note", 'c', "", 0, 3},
                                 {"Sizes", 'x', "10\n12\n14", 0, 4},
                                 {"Code", 'c', "42", 0, 5}}};
  expected["Part"] = ObjectSeen{"Base\nItem", 0, {{"Weight", 'f', "", -300, 1}, {"Only", 'x', " \nx", 0, 2}}};
  EXPECT_EQ(read_set("f"), expected);
  // A text written between quotes is kept as a text: its closing quote is
  // the byte behind the value.
  for (const auto& s : legacytest::live_slots("f")) {
    if (s.name == "Code") {
      EXPECT_EQ(s.terminator, '"');
    }
  }
  EXPECT_FALSE(exists("in.p0"));
  EXPECT_FALSE(exists("in.obe"));

  // The store reads what the import wrote.
  legacytest::Value sizes = legacytest::get_value("f", "Bolt", "sizes");
  EXPECT_EQ(sizes.ok, 1);
  EXPECT_EQ(sizes.text, "10\n12\n14");
  EXPECT_EQ(sizes.kind, 'x');
}

struct LineErrorCase {
  std::string text;
  int code;
  int line;
  std::string shown;
  std::vector<std::string> objects_left;  // by a read; an add leaves the set as it was
};

const std::vector<LineErrorCase> kLineErrors = {
    {"object : a\n  w : 1\n  x 1\n", 29, 3, "x 1", {"a"}},
    {"object : a\n\n  : v\n", 31, 3, ": v", {"a"}},
    {"object : a\n  l : 1,\n  m : 2\n", 32, 3, "m : 2", {"a"}},
    {"object : a\n  l : 1,\n\n", 27, 3, "l : 1,", {"a"}},
    {"  w : 1\nobject : a\n", 1, 1, "w : 1", {}},
    {"type : p,\n  q\nobject : a\n", 1, 1, "type : p,", {}},
    {"object : a\n  w : 1\n  W : 2\n", 8, 3, "W : 2", {"a"}},
    {"object : a\n  w : 1\n  w : 2,\n  3\n", 8, 3, "w : 2,", {"a"}},
    {"object : a\nobject : b\nobject : a\n", 10, 3, "object : a", {"a", "b"}},
    {"object : a\nobject : " + std::string(128, 'n') + "\n  w : 1\n", 9, 2, "object : " + std::string(128, 'n'),
     {"a"}},
    // A multi-line value that outgrows the 6143 characters of a value.
    {"object : a\n  s : " + std::string(4000, 's') + ",\n" + std::string(4000, 't') + "\n", 5, 3,
     std::string(4000, 't'), {"a"}},
};

std::vector<std::string> object_names(const std::string& base) {
  std::vector<std::string> names;
  for (const auto& [name, object] : read_set(base)) names.push_back(name);
  return names;
}

TEST_F(LegacyTextTest, ALineErrorEndsTheReadWithItsCodeAndReport) {
  for (const LineErrorCase& c : kLineErrors) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_objects(c.text), 0);
    EXPECT_EQ(status(), c.code);
    EXPECT_EQ(read_text("in.obe"), report(c.line, c.shown, c.code));
    EXPECT_FALSE(exists("in.p0"));
    EXPECT_EQ(object_names("f"), c.objects_left);
  }
}

TEST_F(LegacyTextTest, AFailedAddLeavesTheSetAsItWasByteForByte) {
  ASSERT_EQ(read_objects(kParts), 1) << status();
  const auto before = member_bytes("f");
  // An add that writes objects, slots and a type before its line 12 fails.
  const std::string syntax_error =
      "object : Nut\n"
      "  type : Part\n"
      "  Width : 12\n"
      "  Sizes : 1,\n"
      "          2\n"
      "object : Washer\n"
      "  Width : 13\n"
      "\n"
      "  Label : flat\n"
      "  Inner : 6.4\n"
      "  Outer : 12\n"
      "  Thickness 1.6\n"
      "  Last : 1\n";
  // The object names in these cases do not occur in kParts, so an add gives the same codes and
  // lines as a read.
  std::vector<LineErrorCase> cases = kLineErrors;
  cases.push_back({syntax_error, 29, 12, "Thickness 1.6", {}});
  // Nut is accepted before Bolt clashes with the object already in the set, so there is a change
  // to undo.
  cases.push_back({"object : Nut\nobject : Bolt\n", 10, 2, "object : Bolt", {}});
  for (const LineErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(add_objects(c.text), 0);
    EXPECT_EQ(status(), c.code);
    EXPECT_EQ(read_text("add.obe"), report(c.line, c.shown, c.code));
    EXPECT_TRUE(member_bytes("f") == before);
    EXPECT_TRUE(no_backup_files());
    EXPECT_FALSE(exists("add.p0"));
  }
}

TEST_F(LegacyTextTest, AnAddKeepsTheObjectsThereAndAddsTheNewOnes) {
  ASSERT_EQ(read_objects(kParts), 1) << status();
  // Built from what is there, so that a change to Bolt or Part shows as well; Nut's own slots are
  // numbered from 1 again.
  SetSeen expected = read_set("f");
  ASSERT_EQ(add_objects("object : Nut\n  type : Part\n  Width : 12\n  Label : hex\n"), 1) << status();
  EXPECT_EQ(status(), 0);
  expected["Nut"] = ObjectSeen{"Part", 0, {{"Width", 'f', "", 12, 1}, {"Label", 'c', "hex", 0, 2}}};
  EXPECT_EQ(read_set("f"), expected);
  EXPECT_TRUE(no_backup_files());
  EXPECT_FALSE(exists("add.p0"));
  EXPECT_FALSE(exists("add.obe"));
}

TEST_F(LegacyTextTest, AnAddWhoseBackupCannotBeMadeStopsBeforeChangingAnything) {
  ASSERT_EQ(read_objects(kParts), 1) << status();
  const auto before = member_bytes("f");
  std::filesystem::create_directory("__tmp3");  // no file can be copied there
  EXPECT_EQ(add_objects("object : Nut\n"), 0);
  EXPECT_EQ(status(), 36);
  EXPECT_TRUE(member_bytes("f") == before);
  // The failed add must leave no backups of its own but keep the directory, which it did not make.
  EXPECT_FALSE(exists("__tmp1"));
  EXPECT_FALSE(exists("__tmp2"));
  EXPECT_TRUE(std::filesystem::is_directory("__tmp3"));
  EXPECT_FALSE(exists("add.p0"));
  EXPECT_FALSE(exists("add.obe"));
}

TEST_F(LegacyTextTest, TextPathsThatAreNoRegularFilesAreRefusedWithoutBlocking) {
  ASSERT_EQ(read_objects("object : keep\n"), 1) << status();
  const auto before = member_bytes("f");
  ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);  // no writer: a plain open blocks for ever
  std::filesystem::create_directory("dir.txt");
  for (const char* path : {"fifo.txt", "dir.txt"}) {
    SCOPED_TRACE(path);
    // A read normally replaces the set, so the unchanged bytes below show that the path is refused
    // before "f" is touched.
    EXPECT_EQ(l_obj_read_objects_old("f", path), 0);
    EXPECT_EQ(status(), 26);
    EXPECT_EQ(l_obj_add_objects_old("f", path), 0);
    EXPECT_EQ(status(), 26);
    EXPECT_TRUE(member_bytes("f") == before);
    EXPECT_TRUE(no_backup_files());
  }
}

}  // namespace
}  // namespace legacytexttest
