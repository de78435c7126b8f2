// The object text parser: what a text file loads into the store, the report
// a failing line leaves, and the work files of a pass.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "objstore/fixed_signature.h"
#include "text_fixture.h"
#include "tulvex32/services.h"

namespace texttest {
namespace {

using testsupport::read_text;
using testsupport::write_text;

// Drives the parser end to end: most tests write a text to in.txt, run a new ObParser over it
// through translate or add, and then read object file "f" back from the store. Value checks
// compare kind, text and number. Failure checks compare the returned code with the exact content
// of in.obe. Two value tables and two generators with fixed seeds widen the hand-written cases,
// and the remaining tests cover file handling, the exported functions and the parser's own fields.
TEST_F(TextTest, LoadsObjectsTypesNumbersTextsAndLists) {
  const std::string text =
      "/* pumps of the plant\n"
      "   second comment line */\n"
      "object: pump /* the main pump */\n"
      "TYPE: machine\n"
      "Power : 2.5\n"
      "unit: 3 kW\n"
      "empty:\n"
      "ratio: -1.5e3\n"
      "colons: a:b: c\n"
      "list: a,\n"
      "      b ,\n"
      "      c\n"
      "lone: ,\n"
      "  x\n"
      "type: x,\n"
      "y\n"
      "Object: start,\n"
      "end\n"
      "\n"
      "object: machine\n"
      "kind: device\n"
      "OBJECT: pump\n"
      "more: 7\n";
  // A complete pass returns 1, not 0. The checks below read what it stored, so the test stops here
  // on any other result.
  ASSERT_EQ(translate(text), 1);

  // The text names pump on two object lines, yet it is listed once: the second line returns to the
  // existing object, which is how "more" ends up beside the earlier slots.
  EXPECT_EQ(objects(), (std::vector<std::string>{"machine", "pump"}));
  // Repeated type lines append with nothing in between: "machine" followed by the two-line value
  // "x\ny" gives "machinex\ny".
  EXPECT_EQ(type_of("pump"), "machinex\ny");
  EXPECT_EQ(type_of("machine"), std::nullopt);
  // Slots come back in name order without regard to case, not in the order of the text. "Object"
  // is among them because its line ends in a comma, which makes it a multi-line slot and not the
  // start of a new object.
  EXPECT_EQ(slot_names("pump"),
            (std::vector<std::string>{"colons", "empty", "list", "lone", "more", "Object", "Power", "ratio", "unit"}));
  EXPECT_EQ(slot("pump", "Power"), (SlotValue{"f", "", 2.5}));
  EXPECT_EQ(slot("pump", "ratio"), (SlotValue{"f", "", -1500}));
  EXPECT_EQ(slot("pump", "more"), (SlotValue{"f", "", 7}));
  // "3 kW" starts with a number but has a rest, so the whole value is kept as text.
  EXPECT_EQ(slot("pump", "unit")->kind, "c");
  EXPECT_EQ(slot("pump", "unit")->text, "3 kW");
  EXPECT_EQ(slot("pump", "empty")->kind, "c");
  EXPECT_EQ(slot("pump", "empty")->text, "");
  // Only the first colon of a line separates name from value; later ones belong to the value.
  EXPECT_EQ(slot("pump", "colons")->text, "a:b: c");
  EXPECT_EQ(slot("pump", "list")->kind, "x");
  EXPECT_EQ(slot("pump", "list")->text, "a\nb\nc");
  // The piece before the comma is empty and is stored as a single blank, so the value is blank,
  // newline, "x".
  EXPECT_EQ(slot("pump", "lone")->text, " \nx");
  EXPECT_EQ(slot("pump", "Object")->text, "start\nend");
  EXPECT_EQ(slot("machine", "kind")->text, "device");

  // A successful pass removes its comment-blanked copy and leaves no report.
  EXPECT_FALSE(exists("in.p0"));
  EXPECT_FALSE(exists("in.obe"));
}

// One input and the one slot to look at afterwards. The text is a whole file, so each case brings
// its own object line.
struct LineCase {
  const char* name;
  std::string text;
  const char* object;
  const char* slot;
  // Empty when the slot must not exist after the pass, as for a line behind the byte that ends the
  // input.
  std::optional<SlotValue> expected;
};

class LineFormTest : public TextTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineFormTest, LoadsTheValueOfTheLine) {
  const LineCase& c = GetParam();
  ASSERT_EQ(translate(c.text), 1);
  EXPECT_EQ(slot(c.object, c.slot), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineFormTest,
    ::testing::Values(
        LineCase{"CarriageReturnLineEnds", "object: o\r\na: 1\r\nb: x\r\n", "o", "b", SlotValue{"c", "x", 1e38}},
        LineCase{"FormFeedDropsTheRest", "object: o\na: 1\f junk without colon\n", "o", "a", SlotValue{"f", "", 1}},
        LineCase{"Byte26EndsTheInput", "object: o\na: 1\n\x1a\nb: 2\n", "o", "b", std::nullopt},
        LineCase{"Byte26InsideALine", "object: o\na: 12\x1a" "3\n", "o", "a", SlotValue{"f", "", 12}},
        LineCase{"NumberWithUnitIsText", "object: o\na: 12 mm\n", "o", "a", SlotValue{"c", "12 mm", 1e38}},
        LineCase{"SlashAtTheEndIsKept", "object: o\na: x/", "o", "a", SlotValue{"c", "x/", 1e38}},
        LineCase{"SlashStarSlashIsAComment", "object: o\na: x/*/y\n", "o", "a", SlotValue{"c", "x   y", 1e38}},
        LineCase{"BlanksAroundNameAndValue", "object: o\n \t a \t :  v w \t\n", "o", "a", SlotValue{"c", "v w", 1e38}},
        LineCase{"ObjectKeywordReusesTheObject", "object: o\na: 1\nobject: p\nobject: o\nb: 2\n", "o", "a",
                 SlotValue{"f", "", 1}},
        LineCase{"ColonLineEndsAMultiLineValue", "object: o\na: x,\n: dropped\n", "o", "a", SlotValue{"x", "x\n", 1e38}},
        LineCase{"CommaPieceIsABlank", "object: o\na: p,\n,\nq\n", "o", "a", SlotValue{"x", "p\n \nq", 1e38}}),
    [](const ::testing::TestParamInfo<LineCase>& param_info) { return std::string(param_info.param.name); });

struct FailureCase {
  const char* name;
  std::string tail;  // follows "object: o\na: 1\n" (lines 1 and 2)
  // Expected twice: as the result of the pass and as the number printed in the report.
  int code;
  int line;
  // The line as the report prints it: comments already blanked and outer blanks removed.
  std::string shown;
};

class FailingLineTest : public TextTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingLineTest, WritesTheReportAndKeepsEarlierLines) {
  const FailureCase& c = GetParam();
  ASSERT_EQ(translate("object: o\na: 1\n" + c.tail), c.code);
  EXPECT_EQ(read_text("in.obe"), report(c.line, c.shown, c.code));
  EXPECT_FALSE(exists("in.p0"));
  // Nothing is rolled back. This also shows that a refused second "a" line leaves the first value
  // as it was.
  EXPECT_EQ(slot("o", "a"), (SlotValue{"f", "", 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FailingLineTest,
    ::testing::Values(
        FailureCase{"NoColon", "nocolon\n", 29, 3, "nocolon"},
        FailureCase{"CommentBlankedInTheShownLine", "x /*c*/ y\n", 29, 3, "x       y"},
        FailureCase{"CommentOverThreeLines", "/* one\ntwo\nthree */ bad\n", 29, 5, "bad"},
        FailureCase{"EmptyName", "\n  : x\n", 31, 4, ": x"},
        FailureCase{"NamedContinuation", "s: a,\nt: b\n", 32, 4, "t: b"},
        FailureCase{"ContinuationWithAColon", "s: a,\nsee http://x\n", 32, 4, "see http://x"},
        FailureCase{"SlotRepeated", "b: 2\n\nA: 3\n", 8, 5, "A: 3"},
        FailureCase{"SlotRepeatedAsMultiLine", "a: x,\ny\n", 8, 3, "a: x,"},
        FailureCase{"InputEndsInsideAValue", "s: a,\nb,\n\n\n", 27, 6, "b,"},
        FailureCase{"InputEndsRightAfterAComma", "s: a,", 27, 3, "s: a,"},
        FailureCase{"ObjectWithoutName", "object:\nb: 2\n", OB_TEXT_STORE_REFUSED, 3, "object:"}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) { return std::string(param_info.param.name); });

TEST_F(TextTest, LinesBeforeTheFirstObjectLineFailAndWriteNothing) {
  // Without a current object the store refuses the line. The multi-line cases are reported at
  // their first line, so the refusal comes before the continuation is read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"type: t\nobject: o\n", "type: t"},
      {"\ns: 1\nobject: o\n", "s: 1"},
      {"s: a,\nb\n", "s: a,"},
      {"Type: a,\nb\n", "Type: a,"},
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(text);
    // Drops the container of the previous case, so that the empty object list below belongs to
    // this pass.
    ftRelease();
    EXPECT_EQ(translate(text), OB_TEXT_STORE_REFUSED);
    EXPECT_EQ(read_text("in.obe"), report(text[0] == '\n' ? 2 : 1, shown, OB_TEXT_STORE_REFUSED));
    EXPECT_TRUE(objects().empty());
  }
}

TEST_F(TextTest, ALongLineIsReadAsSeveralCountedLines) {
  const std::string tail(857, 'z');
  const std::string text = "object: o\ns: " + std::string(6140, 'y') + tail + "\n";
  ASSERT_EQ(translate(text), OB_TEXT_NO_COLON);
  EXPECT_EQ(read_text("in.obe"), report(3, tail, OB_TEXT_NO_COLON));
  EXPECT_EQ(slot("o", "s")->text, std::string(6140, 'y'));
}

TEST_F(TextTest, ALineOfTheFullLengthIsOneLine) {
  const std::string text = "object: o\ns: " + std::string(6140, 'y') + "\nnocolon\n";
  ASSERT_EQ(translate(text), OB_TEXT_NO_COLON);
  EXPECT_EQ(read_text("in.obe"), report(3, "nocolon", OB_TEXT_NO_COLON));
}

TEST_F(TextTest, LongMultiLineValuesAreKeptWhole) {
  std::string text = "object: o\nlist: first,\n";
  std::string expected = "first";
  // The joined value grows to 58900 characters, far beyond the 6143 that one input line can hold.
  for (int i = 0; i < 3000; ++i) {
    text += "element number " + std::to_string(i) + ",\n";
    expected += "\nelement number " + std::to_string(i);
  }
  text += "last\n";
  expected += "\nlast";
  ASSERT_EQ(translate(text), 1);
  char value[6144] = "";
  char kind[2] = "";
  double number = 0;
  ASSERT_EQ(_zq_ld_44("f", "o", "list", value, kind, &number, 3), 1);
  EXPECT_EQ(std::string(kind), "x");
  // The caller's buffer takes 6143 characters and the terminator, and the read still returns 1, so
  // the comparison covers that leading part.
  EXPECT_EQ(std::string(value), expected.substr(0, 6143));
}

TEST_F(TextTest, TranslateReplacesTheObjectFile) {
  ASSERT_EQ(_zq_ld_22("f"), 1);
  // An object that only the earlier file holds; its absence below proves that the pass started
  // from an empty file.
  ASSERT_EQ(_zq_ld_20("f", "old", ""), 1);
  ASSERT_EQ(translate("object: new\n"), 1);
  EXPECT_EQ(objects(), std::vector<std::string>{"new"});
}

TEST_F(TextTest, AddExtendsTheObjectFileAndKeepsABackup) {
  ASSERT_EQ(_zq_ld_22("f"), 1);
  ASSERT_EQ(_zq_ld_20("f", "old", ""), 1);
  ASSERT_EQ(_zq_ld_12("f", "old", "a", 4), 1);
  ASSERT_EQ(add("object: old\nb: x\nobject: new\n"), 1);
  EXPECT_EQ(objects(), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(slot("old", "a"), (SlotValue{"f", "", 4}));
  EXPECT_EQ(slot("old", "b")->text, "x");
  // The object file as it was before the pass stays readable as "__tmp1": object "old" with slot
  // "a" and without the new "b".
  EXPECT_EQ(objects("__tmp1"), std::vector<std::string>{"old"});
  EXPECT_EQ(slot_names("old", "__tmp1"), std::vector<std::string>{"a"});
}

TEST_F(TextTest, AddKeepsWhatLinesBeforeAFailureWrote) {
  ASSERT_EQ(_zq_ld_22("f"), 1);
  ASSERT_EQ(_zq_ld_20("f", "old", ""), 1);
  ASSERT_EQ(add("object: new\nnocolon\n"), OB_TEXT_NO_COLON);
  EXPECT_EQ(objects(), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(read_text("in.obe"), report(2, "nocolon", OB_TEXT_NO_COLON));
}

TEST_F(TextTest, AddWithoutTextFileRestoresTheObjectFile) {
  ASSERT_EQ(_zq_ld_22("f"), 1);
  ASSERT_EQ(_zq_ld_20("f", "old", ""), 1);
  ASSERT_EQ(_zq_ld_12("f", "old", "a", 4), 1);
  ObParser parser;
  // Here the text cannot be opened, so no line was applied and the object file must come out with
  // its old content.
  EXPECT_EQ(parser.AddOb("missing.txt", "f"), OB_TEXT_CANNOT_OPEN);
  EXPECT_EQ(objects(), std::vector<std::string>{"old"});
  EXPECT_EQ(slot("old", "a"), (SlotValue{"f", "", 4}));
  EXPECT_FALSE(exists("missing.obe"));
}

TEST_F(TextTest, AddToAMissingObjectFileFails) {
  ObParser parser;
  write_text("in.txt", "object: o\n");
  EXPECT_EQ(parser.AddOb("in.txt", "nothere"), OB_TEXT_FAILED);
  // The failed add must not create the object file it was asked to extend.
  EXPECT_EQ(_zq_ld_32("nothere"), 0);
  EXPECT_FALSE(exists("in.obe"));
}

TEST_F(TextTest, FilesThatCannotBeOpenedOrCreated) {
  ObParser missing;
  EXPECT_EQ(missing.TranslateOb("missing.txt", "f"), OB_TEXT_CANNOT_OPEN);
  EXPECT_FALSE(exists("missing.obe"));
  EXPECT_FALSE(exists("missing.p0"));

  // A directory with the name of the report keeps the report file from being created. The pass
  // must then fail without leaving its comment-blanked copy.
  std::filesystem::create_directory("in.obe");
  EXPECT_EQ(translate("object: o\n"), OB_TEXT_REPORT_NOT_CREATED);
  EXPECT_FALSE(exists("in.p0"));
}

TEST_F(TextTest, TextFileNamedLikeAWorkFileIsRefusedUntouched) {
  // With root "in" the pass would write to in.p0 and in.obe. An input with either name would be
  // overwritten by its own pass, so it is refused before anything is written.
  for (const char* path : {"in.p0", "in.obe"}) {
    SCOPED_TRACE(path);
    write_text(path, "object: o\n");
    ObParser parser;
    EXPECT_EQ(parser.TranslateOb(path, "f"), OB_TEXT_CANNOT_OPEN);
    EXPECT_EQ(read_text(path), "object: o\n");
  }
}

TEST_F(TextTest, RootEndsAtTheLastDotEvenInADirectoryName) {
  std::filesystem::create_directory("dir.v1");
  write_text("dir.v1/input", "object: o\nbad\n");
  ObParser parser;
  EXPECT_EQ(parser.TranslateOb("dir.v1/input", "f"), OB_TEXT_NO_COLON);
  // The last dot of the whole path lies in the directory name, so the root is "dir" and the work
  // files land beside the directory, not inside it.
  EXPECT_EQ(read_text("dir.obe"), report(2, "bad", OB_TEXT_NO_COLON));
  EXPECT_FALSE(exists("dir.p0"));

  write_text("dir.v1/input", "object: o\n");
  ObParser second;
  EXPECT_EQ(second.TranslateOb("dir.v1/input", "f"), 1);
  // The report of the failed first pass is gone too: a later success with the same root clears it.
  EXPECT_FALSE(exists("dir.obe"));
  EXPECT_FALSE(exists("dir.p0"));
}

TEST_F(TextTest, TooLongPathIsRefused) {
  // 510 characters in all, of which 508 come before the dot and form the root of the work file
  // names.
  const std::string path = std::string(508, 'p') + ".t";
  ObParser parser;
  EXPECT_EQ(parser.TranslateOb(path.c_str(), "f"), OB_TEXT_CANNOT_OPEN);
}

TEST_F(TextTest, ExportsReduceResultsToOneOrZero) {
  write_text("good.txt", "object: o\na: 1\n");
  write_text("bad.txt", "object: p\nbad\n");
  // The exports take the object file first and the text second. _zq_ld_50 replaces the object file
  // and _zq_ld_53 adds to it, as the object lists after each call show.
  EXPECT_EQ(_zq_ld_50("f", "good.txt"), 1);
  // The parser's code is reduced to 0, but "p" from the line before the failure is still stored.
  EXPECT_EQ(_zq_ld_53("f", "bad.txt"), 0);
  EXPECT_EQ(objects(), (std::vector<std::string>{"o", "p"}));
  EXPECT_EQ(_zq_ld_50("f", "bad.txt"), 0);
  EXPECT_EQ(objects(), std::vector<std::string>{"p"});
  EXPECT_EQ(_zq_ld_53("f", "good.txt"), 1);
  EXPECT_EQ(objects(), (std::vector<std::string>{"o", "p"}));
}

TEST(ObParserFields, DefaultCopyAndStreams) {
  ObParser parser;
  EXPECT_STREQ(parser.CurLine(), "");
  EXPECT_STREQ(parser.CurErrorFile(), "");
  EXPECT_EQ(parser.GetInFile(), nullptr);
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  parser.SetInFile(stream);
  // A null stream is ignored: the copy below still reports the stream set one line earlier.
  parser.SetInFile(nullptr);
  parser.SetOutFile(stream);
  parser.SetObject("obj");
  parser.SetValue("v1");
  // A second call replaces the value and does not append to it.
  parser.SetValue("v2");
  ObParser copy(parser);
  EXPECT_EQ(copy.GetInFile(), stream);
  EXPECT_EQ(copy.GetOutFile(), stream);
  EXPECT_STREQ(copy.CurObject(), "obj");
  EXPECT_STREQ(copy.CurValue(), "v2");
  ObParser assigned;
  assigned = copy;
  EXPECT_STREQ(assigned.CurObject(), "obj");
  // The test owns the stream and closes it once. The parsers only borrow the pointer, and they are
  // destroyed after this line.
  std::fclose(stream);
}

// A text written by the loader's own rules reads back as the objects it was
// written from.
TEST_F(TextTest, GeneratedTextsLoadBackEqual) {
  // With a fixed seed, and plain remainders instead of library distributions, the same texts come
  // up on every run and platform.
  std::mt19937 random(20240611);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto word = [&](int length) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    std::string w;
    // One less than the array size leaves out the terminating zero. The alphabet has no colon,
    // comma or slash, so a word cannot split a line, continue a value or open a comment.
    for (int i = 0; i < length; ++i) w += letters[pick(sizeof letters - 1)];
    return w;
  };
  auto phrase = [&] {
    std::string p = word(1 + pick(6));
    // Commas stand only between words. A comma at the end would turn the line into the start of a
    // multi-line value.
    for (int n = pick(3); n > 0; --n) p += (pick(2) ? " " : ", ") + word(1 + pick(5));
    return p;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ftRelease();
    struct Expected {
      std::string object, slot;
      SlotValue value;
    };
    std::vector<Expected> expected;
    std::string text = "/* generated */\n";
    const int object_count = 1 + pick(5);
    for (int o = 0; o < object_count; ++o) {
      const std::string object = "obj" + std::to_string(o) + word(3);
      text += (pick(2) ? "object: " : "OBJECT : ") + object + "\n";
      const int slots = pick(8);
      for (int s = 0; s < slots; ++s) {
        // The index keeps names distinct within the object even without regard to case, and a
        // digit as second character keeps them apart from the keywords "object" and "type".
        const std::string name = "s" + std::to_string(s) + word(1 + pick(4));
        switch (pick(4)) {
          case 0: {
            // An integer from -524288 to 524287 times a power of two from -20 to 19 is exact in a
            // double, and 17 significant digits bring it back unchanged. The exact comparison of
            // numbers relies on both.
            const double number = std::ldexp(static_cast<double>(pick(1 << 20)) - (1 << 19), pick(40) - 20);
            char formatted[64];
            std::snprintf(formatted, sizeof formatted, "%.17g", number);
            text += name + " : " + formatted + "\n";
            expected.push_back({object, name, {"f", "", number}});
            break;
          }
          case 1: {
            const std::string value = phrase();
            text += name + ": " + value + "  /* note */\n";
            expected.push_back({object, name, {"c", value, 1e38}});
            break;
          }
          case 2: {
            std::string joined = word(4);
            text += name + ": " + joined + ",\n";
            // Zero to three middle pieces, each ending in a comma that asks for one more line. The
            // last piece has none and so closes the value.
            for (int n = pick(4); n > 0; --n) {
              const std::string piece = phrase();
              text += "    " + piece + ",\n";
              joined += "\n" + piece;
            }
            const std::string last = word(2);
            text += "\t" + last + "\n\n";
            joined += "\n" + last;
            expected.push_back({object, name, {"x", joined, 1e38}});
            break;
          }
          default:
            text += name + ":\n";
            expected.push_back({object, name, {"c", "", 1e38}});
        }
      }
    }
    ASSERT_EQ(translate(text), 1) << text;
    for (const Expected& e : expected) {
      EXPECT_EQ(slot(e.object.c_str(), e.slot.c_str()), e.value) << e.object << "." << e.slot;
    }
  }
}

// Texts of random lines: every pass ends with a known result, never leaves
// its comment-blanked copy, and leaves a report exactly when it should.
TEST_F(TextTest, RandomTextsNeverBreakThePass) {
  std::mt19937 random(77);
  // The long pieces straddle the line limit of 6143 characters: 7000 commas or 6200 colons are cut
  // into several lines, and 3000 letters reach the limit only together with others.
  const std::vector<std::string> pieces = {"object", "type", "Type", ":", ",", " ", "\t", "\n", "\r\n", "/*", "*/",
                                           "/", "*", "\f", "x", "12", "3.5e2", "name", "\x1a", std::string(3000, 'q'),
                                           std::string(7000, ','), std::string(6200, ':')};
  // The results that leave a report. Any other code besides 1 fails the test.
  const std::set<int> reporting = {8, 27, 29, 31, 32, OB_TEXT_STORE_REFUSED};
  for (int round = 0; round < 150; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 200);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    SCOPED_TRACE(round);
    ftRelease();
    if (round % 2 == 0) {
      // Adding needs an object file to extend, so the even rounds make an empty one first;
      // translate makes its own.
      ASSERT_EQ(_zq_ld_22("f"), 1);
    }
    const int result = round % 2 ? translate(text) : add(text);
    EXPECT_FALSE(exists("in.p0"));
    if (result == 1) {
      EXPECT_FALSE(exists("in.obe"));
    } else {
      ASSERT_TRUE(reporting.count(result)) << result;
      // Searching backwards from position 0 can match only at the start, so this tests the prefix
      // without fixing the line number.
      EXPECT_EQ(read_text("in.obe").rfind("\nFATAL ERROR in the following line: (line number ", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace texttest

namespace texttest {
namespace {

TEST_F(TextTest, FixedSignatureLoadReturnsZeroOrTheParserCode) {
  write_text("good.txt", "object: o\nobject: o\n");
  write_text("bad.txt", "object: o\nbad\n");
  // Success is 0 here, unlike the 1 of the parser, and the text path comes before the object file.
  // Parser codes such as "no colon" pass through unchanged.
  EXPECT_EQ(_zq_af3_1("good.txt", "f"), 0);
  EXPECT_EQ(objects(), std::vector<std::string>{"o"});
  EXPECT_EQ(_zq_af3_1("bad.txt", "f"), OB_TEXT_NO_COLON);
  EXPECT_EQ(_zq_af3_1("missing.txt", "f"), OB_TEXT_CANNOT_OPEN);
}

}  // namespace
}  // namespace texttest

namespace texttest {
namespace {

void collect_message(const char* message, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(message);
}

TEST_F(TextTest, AFurtherTypeLineIsAppendedAndTheParserSaysSo) {
  std::vector<std::string> messages;
  m_set_message_handler(&collect_message, &messages);
  const int result = translate("object : A\ntype : B\ntype : C,\n  D\nobject : E\ntype : F\n");
  m_set_message_handler(nullptr, nullptr);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(type_of("A"), "BC\nD");
  EXPECT_EQ(type_of("E"), "F");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("line 4: a further type line of object 'A' is appended to its type without a separator "
                              "('B' + 'C\nD')",
                              0),
            0u)
      << messages[0];
}

}  // namespace
}  // namespace texttest
