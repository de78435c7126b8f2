// Reads of the current store: listings, walks, types and value reads.
#include <cstring>
#include <string>

#include "store/store_fixture.h"

namespace {

using storetest::StoreTest;

class Reads : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    _zq_ld_20("f", "o", "");
    _zq_ld_12("f", "o", "num", 12.4);
    _zq_ld_13("f", "o", "txt", "hello");
    _zq_ld_13("f", "o", "lst", "a\nb");
    _zq_ld_43("f", "o", "empty");
    _zq_ld_21("f", "o", "bare");
    _zq_ld_12("f", "o", "none", 1e38);
    double n = 5;
    _zq_ld_15("f", "o", "both", "", &n, "f");
    _zq_ld_15("f", "o", "both", "words", nullptr, "c");  // a text slot that also has a number
  }
};

TEST_F(Reads, EachFormDeliversWhatItSays) {
  struct Case {
    const char* slot;
    int form;
    int result;
    const char* text;  // null: left as the caller gave it
    double number;     // -1: left as the caller gave it
  };
  const Case cases[] = {
      {"num", 0, 1, nullptr, 12.4},   {"txt", 0, 0, nullptr, -1},     {"both", 0, 0, nullptr, 5},
      {"none", 0, 0, nullptr, -1},    {"bare", 0, 0, nullptr, -1},    {"txt", 1, 1, "hello", -1},
      {"lst", 1, 1, "a\nb", -1},      {"empty", 1, 0, "", -1},        {"bare", 1, 0, "", -1},
      {"num", 1, 0, "", -1},          {"num", 2, 1, "", 12.4},    {"txt", 2, 1, "hello", 0},
      {"empty", 2, 0, "", 0},         {"bare", 2, 1, "", 0},          {"both", 2, 1, "words", 5},
      {"txt", 3, 1, "hello", 1e38},   {"bare", 3, 1, "", 1e38},       {"num", 7, 0, "keep", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slot) + " form " + std::to_string(c.form));
    char text[6144] = "keep";
    char kind[2] = "?";
    double number = -1;
    EXPECT_EQ(_zq_ld_44("f", "o", c.slot, text, kind, &number, c.form), c.result);
    EXPECT_EQ(_zq_ld_55(), 0);  // a result 0 of the read itself sets no code
    EXPECT_STREQ(text, c.text != nullptr ? c.text : "keep");
    EXPECT_EQ(number, c.number);
  }
}

TEST_F(Reads, TextReadOfANumberWithATextRewritesTheSlot) {
  _zq_ld_13("f", "o", "mixed", "old");
  double n = 12.4;
  _zq_ld_15("f", "o", "mixed", "", &n, "f");
  FTZipFile* zip = ftOpenZipFile("f");
  zip->SetDirtyflag(0);
  char text[6144];
  EXPECT_EQ(_zq_ld_10("f", "o", "mixed", text, ""), 1);
  EXPECT_STREQ(text, "  12");
  EXPECT_EQ(zip->GetDirtyflag(), 0);  // this rewrite does not mark the container
  auto v = read_all("o", "mixed");
  EXPECT_EQ(v.kind, "c");
  EXPECT_EQ(v.text, "  12");
  double number = 0;
  EXPECT_EQ(_zq_ld_9("f", "o", "mixed", &number, ""), 0);
}

TEST_F(Reads, KindAllReadShowsKindsAndStoredNumber) {
  EXPECT_EQ(read_all("o", "lst").kind, "x");
  EXPECT_EQ(read_all("o", "txt").kind, "c");
  EXPECT_EQ(read_all("o", "num").kind, "f");
  EXPECT_EQ(read_all("o", "bare").kind, "");
  _zq_ld_23("f", "o", "num");  // clearing keeps the number
  auto cleared = read_all("o", "num");
  EXPECT_EQ(cleared.kind, "c");
  EXPECT_EQ(cleared.number, 12.4);
}

TEST_F(Reads, TypeIsReadAsText) {
  _zq_ld_20("f", "typed", "o\np");
  char text[6144] = "";
  char kind[2] = "";
  double number = 42;
  EXPECT_EQ(_zq_ld_44("f", "typed", "TYPE", text, kind, &number, 0), 1);
  EXPECT_STREQ(text, "o\np");
  EXPECT_STREQ(kind, "x");
  EXPECT_EQ(number, 42);
  EXPECT_EQ(_zq_ld_44("f", "o", "type", text, kind, &number, 3), 0);  // no type
  EXPECT_EQ(_zq_ld_55(), 3);
  _zq_ld_21("f", "o", "type");  // gives an empty type text
  EXPECT_EQ(l_obj_get_object_type("f", "o", text), 1);
  EXPECT_STREQ(text, "");
}

TEST_F(Reads, MissingThingsGiveTheirCodes) {
  char text[6144];
  char kind[2];
  double number;
  struct Case {
    const char* file;
    const char* object;
    const char* slot;
    int direct_code;
  };
  for (const Case& c : {Case{"f", "o", "nope", 3}, Case{"f", "nobody", "num", 1}, Case{"nofile", "o", "num", 1},
                        Case{"f", "o", nullptr, 3}}) {
    EXPECT_EQ(_zq_ld_44(c.file, c.object, c.slot, text, kind, &number, 3), 0);
    EXPECT_EQ(_zq_ld_55(), c.direct_code);
    EXPECT_EQ(_zq_ld_45(c.file, c.object, c.slot, text, kind, &number, "inherit", 3), 0);
    EXPECT_EQ(_zq_ld_55(), 3);  // every failure of a read with a mode is code 3
  }
  EXPECT_EQ(_zq_ld_27("nofile", "o"), 0);
  EXPECT_EQ(_zq_ld_55(), 1);
  char list[6144] = "";
  EXPECT_EQ(_zq_ld_7("nofile", "o", list), 0);
  EXPECT_EQ(_zq_ld_55(), 26);
  EXPECT_EQ(l_obj_get_slot("f", "o", "NUM"), 1);
  EXPECT_EQ(l_obj_get_slot("f", "o", "x"), 0);
  EXPECT_EQ(_zq_ld_55(), 3);
  EXPECT_EQ(_zq_ld_42("f", "o", "bare"), 1);
  EXPECT_EQ(_zq_ld_42("f", "o", "empty"), 0);
  EXPECT_EQ(_zq_ld_55(), 0);
  EXPECT_EQ(_zq_ld_42("f", "o", "txt"), 1);
}

TEST_F(StoreTest, InheritanceIsDepthFirstInListOrder) {
  _zq_ld_20("f", "base", "");
  _zq_ld_20("f", "left", "base");
  _zq_ld_20("f", "right", "");
  _zq_ld_20("f", "child", "left\nright");
  _zq_ld_13("f", "right", "color", "red");
  _zq_ld_13("f", "base", "color", "blue");
  _zq_ld_13("f", "right", "only", "r");
  EXPECT_EQ(read_all("child", "color", "INHERIT").text, "blue");  // left's parent comes before right
  EXPECT_EQ(read_all("child", "only", "inherit").text, "r");
  EXPECT_EQ(_zq_ld_55(), 0);
  EXPECT_EQ(read_all("child", "only", "").result, 0);
  EXPECT_EQ(read_all("child", "nowhere", "inherit").result, 0);
  EXPECT_EQ(_zq_ld_55(), 3);
  _zq_ld_20("f", "untyped", "");
  _zq_ld_21("f", "untyped", "type");
  EXPECT_EQ(read_all("untyped", "color", "inherit").result, 0);
  EXPECT_EQ(_zq_ld_55(), 3);
}

TEST_F(StoreTest, CyclesInTypeListsEnd) {
  _zq_ld_20("f", "a", "b");
  _zq_ld_20("f", "b", "c\na");
  _zq_ld_20("f", "c", "a\nb\nmissing");
  EXPECT_EQ(read_all("a", "anything", "inherit").result, 0);
  EXPECT_EQ(_zq_ld_55(), 3);
  _zq_ld_13("f", "c", "deep", "yes");
  EXPECT_EQ(read_all("a", "deep", "inherit").text, "yes");
  char list[6144] = "";
  EXPECT_EQ(_zq_ld_7("f", "a", list), 1);
  EXPECT_STREQ(list, "b\nc\na\nmissing");
  EXPECT_EQ(_zq_ld_55(), 1);  // "missing" is not an object of the file
}

// Walks wider or deeper than the few parents a read keeps on the stack give
// what the same depth-first walk gives on any scale.
TEST_F(StoreTest, WideAndDeepInheritanceKeepTheDepthFirstOrder) {
  // 70 parents; the 11th has a parent that holds the slot, as does the last.
  std::string wide;
  for (int i = 0; i < 70; ++i) {
    const std::string name = "p" + std::to_string(i);
    _zq_ld_20("f", name.c_str(), i == 10 ? "g" : "");
    wide += (i > 0 ? "\n" : "") + name;
  }
  _zq_ld_20("f", "g", "");
  _zq_ld_13("f", "g", "v", "from g");
  _zq_ld_13("f", "p69", "v", "from p69");
  _zq_ld_20("f", "wide", wide.c_str());
  // A chain of 50 levels that ends in a cycle, the slot at its end.
  for (int i = 0; i < 50; ++i) {
    const std::string name = "c" + std::to_string(i);
    const std::string parent = "c" + std::to_string(i + 1 < 50 ? i + 1 : 0);
    _zq_ld_20("f", name.c_str(), parent.c_str());
  }
  _zq_ld_13("f", "c49", "v", "from c49");
  // One parent listed 100 times, then the one with the slot.
  std::string repeated;
  for (int i = 0; i < 100; ++i) repeated += "p1\n";
  _zq_ld_20("f", "repeated", (repeated + "p69").c_str());
  struct Case {
    const char* object;
    const char* text;
  };
  for (const Case& c : {Case{"wide", "from g"}, Case{"c0", "from c49"}, Case{"repeated", "from p69"}}) {
    EXPECT_EQ(read_all(c.object, "v", "inherit").text, c.text) << c.object;
    EXPECT_EQ(_zq_ld_55(), 0);
    EXPECT_EQ(read_all(c.object, "none", "inherit").result, 0) << c.object;
    EXPECT_EQ(_zq_ld_55(), 3);
  }
}

TEST_F(StoreTest, AncestorsListDirectTypesFirstThenEachBranch) {
  _zq_ld_20("f", "x", "p\nq");
  _zq_ld_20("f", "p", "r");
  _zq_ld_20("f", "q", "r\ns");
  _zq_ld_20("f", "r", "");
  _zq_ld_20("f", "s", "");
  char list[6144] = "start";
  EXPECT_EQ(_zq_ld_7("f", "x", list), 1);
  EXPECT_EQ(_zq_ld_55(), 0);
  EXPECT_STREQ(list, "start\np\nq\nr\ns");
}

TEST_F(StoreTest, ListingsAndCounts) {
  char list[6144];
  EXPECT_EQ(_zq_ld_5("f", list, sizeof list), 0);
  EXPECT_EQ(_zq_ld_55(), 1);  // no objects
  _zq_ld_20("f", "o", "");
  EXPECT_EQ(_zq_ld_6("f", "o", list, sizeof list), 0);
  EXPECT_EQ(_zq_ld_55(), 3);  // no slots
  for (const char* s : {"c", "B", "_z", "a"}) _zq_ld_21("f", "o", s);
  EXPECT_EQ(_zq_ld_60("f", "o"), 4);
  EXPECT_EQ(_zq_ld_6("f", "o", list, sizeof list), 1);
  EXPECT_STREQ(list, "_z\na\nB\nc");
  // A listing that does not fit ends with the last whole name that fits.
  char small[8];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(_zq_ld_6("f", "o", small, 6), 1);
  EXPECT_STREQ(small, "_z\na");
  EXPECT_EQ(small[6], '#');
  _zq_ld_20("f", "p", "");
  EXPECT_EQ(_zq_ld_5("f", list, sizeof list), 1);
  std::string names = list;
  EXPECT_TRUE(names == "o\np" || names == "p\no") << names;
}

TEST_F(StoreTest, SlotWalkDeliversEveryNameOnceThenEnds) {
  _zq_ld_20("f", "o", "");
  char name[128];
  EXPECT_EQ(_zq_ld_29("f", "o", name), 0);  // no walk started
  EXPECT_EQ(_zq_ld_55(), 3);
  EXPECT_EQ(_zq_ld_28("f", "o", name), 0);  // no slots
  EXPECT_EQ(_zq_ld_55(), 3);
  const char* names[] = {"a", "B", "c", "d"};
  for (const char* s : names) _zq_ld_21("f", "o", s);
  std::string walked;
  for (int ok = _zq_ld_28("f", "o", name); ok; ok = _zq_ld_29("f", "o", name)) walked += std::string(name) + ",";
  EXPECT_EQ(walked, "a,B,c,d,");
  EXPECT_EQ(_zq_ld_55(), 3);
  EXPECT_EQ(_zq_ld_29("f", "o", name), 0);
  // A change in the middle of a walk: the walk goes on by position.
  ASSERT_EQ(_zq_ld_28("f", "o", name), 1);
  _zq_ld_24("f", "o", "a");
  ASSERT_EQ(_zq_ld_29("f", "o", name), 1);
  EXPECT_STREQ(name, "c");
  // A first call without a name buffer still puts the walk back at the start:
  // the next call delivers the second name, wherever an earlier walk stood.
  ASSERT_EQ(_zq_ld_28("f", "o", name), 1);
  ASSERT_EQ(_zq_ld_29("f", "o", name), 1);
  EXPECT_STREQ(name, "c");
  EXPECT_EQ(_zq_ld_28("f", "o", nullptr), 0);
  EXPECT_EQ(_zq_ld_55(), 3);
  ASSERT_EQ(_zq_ld_29("f", "o", name), 1);
  EXPECT_STREQ(name, "c");
  ASSERT_EQ(_zq_ld_29("f", "o", name), 1);
  EXPECT_STREQ(name, "d");
  EXPECT_EQ(_zq_ld_28("nofile", "o", name), 0);
  EXPECT_EQ(_zq_ld_55(), 26);
  EXPECT_EQ(_zq_ld_28("f", "nobody", name), 0);
  EXPECT_EQ(_zq_ld_55(), 1);
}

TEST_F(StoreTest, LongTextsAreCutAtTheBuffer) {
  _zq_ld_20("f", "o", "");
  std::string big(10000, 'x');
  _zq_ld_13("f", "o", "big", big.c_str());
  std::string type(7000, 't');
  _zq_ld_20("f", "long", type.c_str());
  std::string slot(300, 's');
  _zq_ld_21("f", "o", slot.c_str());
  struct Guarded {
    char text[6144];
    char guard[16];
  } buffer;
  std::memset(&buffer, '#', sizeof buffer);
  char kind[2];
  double number;
  EXPECT_EQ(_zq_ld_8("f", "o", "big", buffer.text, kind, &number, ""), 1);
  EXPECT_EQ(std::strlen(buffer.text), 6143u);
  EXPECT_EQ(buffer.guard[0], '#');
  std::memset(&buffer, '#', sizeof buffer);
  EXPECT_EQ(l_obj_get_object_type("f", "long", buffer.text), 1);
  EXPECT_EQ(std::strlen(buffer.text), 6143u);
  EXPECT_EQ(buffer.guard[0], '#');
  struct {
    char name[128];
    char guard[16];
  } walk;
  std::memset(&walk, '#', sizeof walk);
  ASSERT_EQ(_zq_ld_28("f", "o", walk.name), 1);  // "big" comes first
  ASSERT_EQ(_zq_ld_29("f", "o", walk.name), 1);
  EXPECT_EQ(std::strlen(walk.name), 127u);
  EXPECT_EQ(walk.guard[0], '#');
}

}  // namespace
