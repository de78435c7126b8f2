// The fixed-signature family: status results of the wrappers, value reads,
// list-text utilities and the slot utilities built on them.
#include <cstring>
#include <string>
#include <vector>

#include "objstore/fixed_signature.h"
#include "store_fixture.h"

namespace storetest {
namespace {

// Checks the wrappers against a small object file "f", and the list utilities on plain buffers
// with no store behind them. SetUp runs the base fixture first and then builds three objects: "o"
// with the slots n, third, t and l, "child" whose type is "o", and "multi" whose type text lists
// both. Return values carry most of the meaning: the setup calls give 1 for success, while many of
// the wrappers give an error number with 0 for success. That number outlives the call that set it,
// so the order of calls inside a test matters.
class FixedSignatureTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(_zq_ld_20("f", "o", ""), 1);
    ASSERT_EQ(_zq_ld_12("f", "o", "n", 2.5), 1);
    ASSERT_EQ(_zq_ld_12("f", "o", "third", 1.0 / 3.0), 1);
    ASSERT_EQ(_zq_ld_13("f", "o", "t", "text"), 1);
    ASSERT_EQ(_zq_ld_13("f", "o", "l", "a\nb\nc"), 1);
    // The type text is what links "child" to "o": reads that inherit reach o's slots through it,
    // while the object's own slot count stays 0.
    ASSERT_EQ(_zq_ld_20("f", "child", "o"), 1);
    ASSERT_EQ(_zq_ld_20("f", "multi", "o\nchild"), 1);
  }
};

// Calls build on each other here: "new" and its slot "s" must be made before the later lines
// remove them again. "f" and "o" come from SetUp, which is why making "o" again gives 10 and
// making "new" gives 0.
TEST_F(FixedSignatureTest, WrappersReturnTheErrorNumber) {
  char name[128] = "x";
  EXPECT_EQ(_zq_af3_2("f"), 0);
  EXPECT_EQ(_zq_af3_3("missing"), 26);
  EXPECT_EQ(_zq_af3_12("f", "o"), 10);
  EXPECT_EQ(_zq_af3_12("f", "new"), 0);
  EXPECT_EQ(_zq_af3_13("f", "typed", "o"), 0);
  EXPECT_EQ(_zq_af3_14("f", "new", "s"), 0);
  EXPECT_EQ(_zq_ld_27("f", "new"), 1);
  EXPECT_EQ(_zq_af3_15("f", "new", "s"), 0);
  // The same call as the line before, now failing with 3 because that line already took the slot
  // away.
  EXPECT_EQ(_zq_af3_15("f", "new", "s"), 3);
  EXPECT_EQ(_zq_af3_16("f", "gone"), 1);
  EXPECT_EQ(_zq_af3_16("f", "new"), 0);
  // This one answers presence rather than an error number: 0 for "new" after the call before, 1
  // for "typed", which is still there.
  EXPECT_EQ(_zq_af3_32("f", "new"), 0);
  EXPECT_EQ(_zq_af3_32("f", "typed"), 1);
  // The buffer starts as "x", so the empty string afterwards shows that a failed first step of the
  // slot walk clears the name.
  EXPECT_EQ(_zq_af3_7("f", "gone", name), 1);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(_zq_af3_11("g"), 0);
  EXPECT_EQ(_zq_af3_2("g"), 0);
  char type[6144] = "";
  ASSERT_EQ(l_obj_get_object_type("f", "typed", type), 1);
  EXPECT_STREQ(type, "o");
}

// The close steps set no number of their own. The 3 left by the missing slot survives three of
// them in a row, null arguments included, and the last one gives 1 only because the failed call on
// "gone" came in between.
TEST_F(FixedSignatureTest, CloseStepsReturnTheErrorOfTheCallBefore) {
  EXPECT_EQ(_zq_af3_15("f", "o", "nope"), 3);
  EXPECT_EQ(_zq_af3_4("f"), 3);
  EXPECT_EQ(_zq_af3_5("f"), 3);
  EXPECT_EQ(_zq_af3_20(nullptr, nullptr), 3);
  EXPECT_EQ(_zq_af3_16("f", "gone"), 1);
  EXPECT_EQ(_zq_af3_4("f"), 1);
}

TEST_F(FixedSignatureTest, StoreWithKindRefusesAnEmptySlotName) {
  EXPECT_EQ(_zq_af3_18("f", "o", "", "f", "", 1.0), ZQ_AF3_NO_SLOT_NAME);
  EXPECT_EQ(_zq_af3_18("f", "o", nullptr, "f", "", 1.0), ZQ_AF3_NO_SLOT_NAME);
  // Still the four slots from SetUp, so the refused stores left nothing behind.
  EXPECT_EQ(_zq_ld_60("f", "o"), 4);
  EXPECT_EQ(_zq_af3_18("f", "o", "k", "f", "", 7.0), 0);
  EXPECT_EQ(_zq_af3_18("f", "o", "k2", "c", "v", 0.0), 0);
  EXPECT_EQ(read_all("o", "k").number, 7.0);
  EXPECT_EQ(read_all("o", "k2").text, "v");
}

TEST_F(FixedSignatureTest, ReadsReportTheKindOfTheValue) {
  struct Case {
    const char* object;
    const char* slot;
    bool inherit;
    // With 1 a number is also written out as text, as 2.5 becomes "2.5"; with 0 the text comes
    // back empty and only the number is delivered.
    int format;
    int result;
    const char* text;
    double number;
  };
  // The two "child.n" rows differ only in the inherit flag: without it the slot is missing (3),
  // with it the value 2.5 comes from "o". A slot holding only text gives 1e38 as its number, but
  // the type gives 0.
  const Case cases[] = {
      {"o", "n", false, 1, ZQ_AF3_NUMBER_VALUE, "2.5", 2.5},
      {"o", "n", false, 0, ZQ_AF3_NUMBER_VALUE, "", 2.5},
      {"o", "third", false, 1, ZQ_AF3_NUMBER_VALUE, "0.3333333333333333", 1.0 / 3.0},
      {"o", "t", false, 1, ZQ_AF3_TEXT_VALUE, "text", 1e38},
      {"o", "l", false, 1, ZQ_AF3_OTHER_VALUE, "a\nb\nc", 1e38},
      {"child", "type", false, 1, ZQ_AF3_TEXT_VALUE, "o", 0},
      {"multi", "type", false, 1, ZQ_AF3_OTHER_VALUE, "o\nchild", 0},
      {"o", "missing", false, 1, 3, "", 1e38},
      {"child", "n", false, 1, 3, "", 1e38},
      {"child", "n", true, 1, ZQ_AF3_NUMBER_VALUE, "2.5", 2.5},
      {"gone", "n", true, 1, 3, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + "." + c.slot);
    // Starting values that no row expects, so an output the read leaves untouched shows up as a
    // mismatch.
    char text[6144] = "old";
    double number = -1;
    const int result = c.inherit ? _zq_af3_10("f", c.object, c.slot, text, &number, c.format)
                                 : _zq_af3_9("f", c.object, c.slot, text, &number, c.format);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(text, c.text);
    // Numbers of failed reads are not compared, so the number column of the rows with result 3 has
    // no effect.
    if (c.result != 3) {
      EXPECT_EQ(number, c.number);
    }
  }
}

TEST_F(FixedSignatureTest, ReadsAcceptNullOutputs) {
  struct Case {
    bool null_text;
    bool null_number;
  };
  // Three null combinations times two formats make six rounds. The kind must be reported in each
  // of them, even when both outputs are null.
  for (const Case& c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    for (int format : {0, 1}) {
      SCOPED_TRACE(std::to_string(c.null_text) + std::to_string(c.null_number) + std::to_string(format));
      char text[6144] = "old";
      double number = -1;
      char* t = c.null_text ? nullptr : text;
      double* n = c.null_number ? nullptr : &number;
      EXPECT_EQ(_zq_af3_9("f", "o", "n", t, n, format), ZQ_AF3_NUMBER_VALUE);
      EXPECT_EQ(_zq_af3_10("f", "child", "t", t, n, format), ZQ_AF3_TEXT_VALUE);
      EXPECT_EQ(_zq_af3_10("f", "child", "missing", t, n, format), 3);
      // The failed read empties the text and sets the number to 0.
      if (!c.null_text) {
        EXPECT_STREQ(text, "");
      }
      if (!c.null_number) {
        EXPECT_EQ(number, 0);
      }
    }
  }
}

TEST_F(FixedSignatureTest, SlotPresenceAndCount) {
  EXPECT_EQ(_zq_af3_19("f", "o", "n"), 1);
  // Slot names match in any letter case.
  EXPECT_EQ(_zq_af3_19("f", "o", "N"), 1);
  EXPECT_EQ(_zq_af3_19("f", "o", "nope"), 0);
  // The type counts as present only on an object that has one, so "child" gives 1 and "o", made
  // with an empty type text, gives 0. The slot count leaves it out: "child" has 0 slots.
  EXPECT_EQ(_zq_af3_19("f", "child", "type"), 1);
  EXPECT_EQ(_zq_af3_19("f", "o", "type"), 0);
  EXPECT_EQ(_zq_af3_31("f", "o"), 4);
  EXPECT_EQ(_zq_af3_31("f", "child"), 0);
  // A missing object also counts 0, so this result alone does not tell it from an object without
  // slots.
  EXPECT_EQ(_zq_af3_31("f", "gone"), 0);

  char list[6144] = "";
  EXPECT_EQ(_zq_af3_6("f", "o", list), 0);
  EXPECT_STREQ(list, "l\nn\nt\nthird");
  char name[128] = "";
  EXPECT_EQ(_zq_af3_7("f", "o", name), 0);
  EXPECT_STREQ(name, "l");
  // Goes on from the walk the call before started, so the two must stay in this order.
  EXPECT_EQ(_zq_af3_8("f", "o", name), 0);
  EXPECT_STREQ(name, "n");
}

TEST(FixedSignatureLists, TrimAndCount) {
  const std::pair<const char*, const char*> trims[] = {
      {"  a b \t\n", "a b"}, {"\r\n\v\f ", ""}, {"", ""}, {"x", "x"}};
  for (const auto& [input, output] : trims) {
    // Trimming changes the text in place, so the literal is first copied to a writable buffer.
    char text[32];
    std::strcpy(text, input);
    EXPECT_EQ(_zq_af3_21(text), output[0] ? 0 : ZQ_AF3_EMPTY_TEXT) << input;
    EXPECT_STREQ(text, output);
  }
  // Only elements with characters count: "a\n\nb" gives 2, and a list of bare line feeds gives 0.
  const std::pair<const char*, int> counts[] = {
      {"a\n\nb", 2}, {"a\n", 1}, {"", 0}, {"\n\n", 0}, {"\n\na\nb\n\n\nc\n", 3}, {"abc", 1}};
  for (const auto& [text, count] : counts) EXPECT_EQ(_zq_af3_22(text), count) << text;
  EXPECT_EQ(_zq_af3_22(nullptr), 0);
}

TEST(FixedSignatureLists, TakeAndPeekTheFirstElement) {
  struct Case {
    const char* list;
    const char* element;
    const char* rest;
    int taken;
    int peeked;
  };
  // An empty first element is still an element: "\nab" gives "" with result 0 and leaves "ab".
  // Only a list with no characters at all gives ZQ_AF3_NO_ELEMENT.
  const Case cases[] = {
      {"\nab", "", "ab", 0, 0},
      {"a\nb", "a", "b", 0, 0},
      {"ab", "ab", "", 0, 0},
      {"a\n", "a", "", 0, 0},
      {"", "", "", ZQ_AF3_NO_ELEMENT, ZQ_AF3_NO_ELEMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    char list[16];
    std::strcpy(list, c.list);
    char peeked[6144] = "x";
    // Peeking comes before taking because the take shortens the list; that both deliver the same
    // element shows that the peek left it alone.
    EXPECT_EQ(_zq_af3_25(list, peeked), c.peeked);
    EXPECT_STREQ(peeked, c.element);
    char element[6144] = "x";
    EXPECT_EQ(_zq_af3_24(list, element), c.taken);
    EXPECT_STREQ(element, c.element);
    EXPECT_STREQ(list, c.rest);
  }
  char element[6144] = "x";
  EXPECT_EQ(_zq_af3_25(nullptr, element), ZQ_AF3_NO_ELEMENT);
  EXPECT_STREQ(element, "");
}

TEST(FixedSignatureLists, TokensSplitAtTheSeparator) {
  char text[] = "a,bc,,d";
  char* cursor = text;
  char* token = nullptr;
  std::vector<std::string> tokens;
  while (*cursor != '\0') tokens.emplace_back(_zq_af3_26(&cursor, &token, ','));
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "bc", "", "d"}));
  // In "a,bc,,d" the last token starts at index 6, and the cursor stops on the terminator at index
  // 7, which is what ends the loop.
  EXPECT_EQ(token, text + 6);
  EXPECT_EQ(cursor, text + 7);
}

TEST(FixedSignatureLists, RemovingElements) {
  struct Case {
    const char* list;
    const char* element;
    const char* without_first;    // _zq_af3_27
    const char* without_prefixed;  // _zq_af3_28, element as prefix
    int holds;                    // _zq_af3_33
  };
  // The first column drops one exact match and keeps the rest as it was, so "a\nb\nc" without "b"
  // is "a\nc". The second drops every element that starts with the prefix and rebuilds the others
  // with a line feed after each, giving "a\nc\n". An empty prefix matches everything and leaves an
  // empty list.
  const Case cases[] = {
      {"a\nb\nc", "b", "a\nc", "a\nc\n", 1},
      {"a\nb\nc", "c", "a\nb\n", "a\nb\n", 1},
      {"ab\nb\nabc\n", "ab", "b\nabc\n", "b\n", 1},
      {"x\n\ny\n", "", "x\ny\n", "", 1},
      {"x\nx\n", "x", "x\n", "", 1},
      {"a\nb\n", "z", "a\nb\n", "a\nb\n", 0},
      // Without room for a final line feed the rebuilt list keeps its length.
      {"a\nb", "z", "a\nb", "a\nb", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " - " + c.element);
    // The buffer is exactly the list and its terminator, so a result longer than the input would
    // have no room.
    std::vector<char> list(c.list, c.list + std::strlen(c.list) + 1);
    EXPECT_STREQ(_zq_af3_27(list.data(), c.element), c.without_first);
    list.assign(c.list, c.list + std::strlen(c.list) + 1);
    EXPECT_STREQ(_zq_af3_28(list.data(), c.element), c.without_prefixed);
    EXPECT_EQ(_zq_af3_33(c.list, c.element), c.holds);
  }
}

TEST(FixedSignatureLists, WorkingSizesCutLongTexts) {
  // Lists are read up to 4095 characters, elements up to 511.
  std::string long_list = std::string(600, 'e') + "\nkeep\n" + std::string(5000, 'z');
  std::vector<char> list(long_list.begin(), long_list.end());
  list.push_back('\0');
  _zq_af3_27(list.data(), "keep");
  // The 600 e's are cut to 511. The 4095 characters read from the list include 606 up to the end
  // of "keep\n", which leaves 3489 z's.
  EXPECT_EQ(std::string(list.data()), std::string(511, 'e') + "\n" + std::string(4095 - 606, 'z'));

  const std::string prefix(200, 'p');
  std::string prefixed = std::string(127, 'p') + "x\nq";
  std::vector<char> second(prefixed.begin(), prefixed.end());
  second.push_back('\0');
  // The element has 127 p's and an x, the prefix 200 p's. It is removed all the same, so only the
  // first 127 characters of the prefix are compared.
  _zq_af3_28(second.data(), prefix.c_str());
  EXPECT_STREQ(second.data(), "q\n");

  const std::string far = std::string(400, 'a') + "\nfar";
  // The membership check looks at less of the list than the removals do: "far" behind 400
  // characters is not seen, and the 400 a's match an element of 399.
  EXPECT_EQ(_zq_af3_33(far.c_str(), "far"), 0);
  EXPECT_EQ(_zq_af3_33(far.c_str(), std::string(399, 'a').c_str()), 1);
}

TEST_F(FixedSignatureTest, SlotHoldingAnElement) {
  char name[128] = "x";
  EXPECT_EQ(_zq_af3_29("f", "o", "b", name), 0);
  EXPECT_STREQ(name, "l");
  EXPECT_EQ(_zq_af3_29("f", "o", "2.5", name), 0);
  EXPECT_STREQ(name, "n");
  // Not finding the element is no error: the result stays 0 and only the empty name tells.
  EXPECT_EQ(_zq_af3_29("f", "o", "nothing", name), 0);
  EXPECT_STREQ(name, "");
}

TEST_F(FixedSignatureTest, RemovingAnElementFromASlot) {
  EXPECT_EQ(_zq_af3_30("f", "o", "l", "b"), 0);
  EXPECT_EQ(read_all("o", "l").text, "a\nc");
  EXPECT_EQ(read_all("o", "l").kind, "x");

  // Even without a match the text is rebuilt, so it gains a final line feed and its kind becomes
  // "x".
  EXPECT_EQ(_zq_af3_30("f", "o", "t", "zzz"), 0);
  EXPECT_EQ(read_all("o", "t").text, "text\n");
  EXPECT_EQ(read_all("o", "t").kind, "x");

  // A slot that is not there is not made.
  EXPECT_EQ(_zq_af3_30("f", "o", "nope", "a"), 3);
  EXPECT_EQ(_zq_ld_60("f", "o"), 4);

  // The type text loses the element instead of growing.
  EXPECT_EQ(_zq_af3_30("f", "multi", "type", "o"), 0);
  char type[6144] = "";
  ASSERT_EQ(l_obj_get_object_type("f", "multi", type), 1);
  EXPECT_STREQ(type, "child");

  // Long values are worked on whole.
  std::string value;
  for (int i = 0; i < 300; ++i) value += "element" + std::to_string(i) + "\n";
  value += "end";
  ASSERT_EQ(_zq_ld_18("f", "o", "l", value.c_str()), 1);
  EXPECT_EQ(_zq_af3_30("f", "o", "l", "element5"), 0);
  // The search includes the line feed, so it finds "element5" itself and not "element50", which
  // must stay in the value.
  const std::string expected = value.substr(0, value.find("element5\n")) +
                               value.substr(value.find("element5\n") + std::strlen("element5\n"));
  EXPECT_EQ(read_all("o", "l").text, expected);

  // Values longer than a value buffer keep their tail.
  const std::string tail(7000, 't');
  ASSERT_EQ(_zq_ld_18("f", "o", "l", ("a\nb\n" + tail).c_str()), 1);
  ASSERT_EQ(_zq_ld_20("f", "long", ("o\n" + tail).c_str()), 1);
  EXPECT_EQ(_zq_af3_30("f", "o", "l", "a"), 0);
  EXPECT_EQ(_zq_af3_30("f", "long", "type", "o"), 0);
  // The slot is read straight from the map because its 7002 characters would not fit a value
  // buffer of 6144.
  FTSlotMap* slots = ftGetSlotMap("f", "o");
  ASSERT_NE(slots, nullptr);
  ASSERT_NE(ftGetSlot(slots, "l"), nullptr);
  EXPECT_EQ(std::string(ftGetSlot(slots, "l")->GetText()), "b\n" + tail);
  FTObjectMap* objects = ftGetObjectMap("f");
  ASSERT_NE(objects, nullptr);
  const auto found = objects->find("long");
  ASSERT_NE(found, objects->end());
  EXPECT_EQ(std::string(found->second->GetType()), tail);
}

}  // namespace
}  // namespace storetest
