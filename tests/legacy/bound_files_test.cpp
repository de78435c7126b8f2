// Bound files and the requests that try them: binding, exists and slot lists
// across files, the value getters with inheritance carried from file to file,
// the first/next slot walk with values, copy object and send message.
#include "legacy/bound_files.h"

#include <map>
#include <string>
#include <vector>

#include "legacy_fixture.h"
#include "tulvex32/services.h"

using legacytest::LegacyTest;

namespace {

std::string found_in_file() { return legacy::cross_file_texts().found_in_file; }

// Three sets f, g, h; f bound to g and h. The chain of objects:
//   f: O (type P), with slot own = "in f"
//   g: P (type Q), with slot mid = "in g", and S (type "") with slot only_g
//   h: Q, with slot deep = 12.5; R with slot r
struct BoundFiles : LegacyTest {
  void SetUp() override {
    LegacyTest::SetUp();
    for (const char* file : {"f", "g", "h"}) ASSERT_EQ(l_obj_create_old(file), 1);
    ASSERT_EQ(l_obj_create_object_old("f", "O", "P"), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("f", "O", "own", "in f"), 1);
    ASSERT_EQ(l_obj_create_object_old("g", "P", "Q"), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("g", "P", "mid", "in g"), 1);
    ASSERT_EQ(l_obj_create_object_old("g", "S", ""), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("g", "S", "only_g", "s"), 1);
    ASSERT_EQ(l_obj_create_object_old("h", "Q", ""), 1);
    ASSERT_EQ(l_obj_add_slot_value_n_old("h", "Q", "deep", 12.5), 1);
    ASSERT_EQ(l_obj_create_object_old("h", "R", ""), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("h", "R", "r", "x"), 1);
    ASSERT_EQ(l_obj_bind_file_old("f", "g\nh"), 1);
    m_set_message_handler(&BoundFiles::collect, &messages_);
  }
  void TearDown() override {
    m_set_message_handler(nullptr, nullptr);
    LegacyTest::TearDown();
  }
  static void collect(const char* message, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(message);
  }
  std::string text_of(const char* file, const char* object, const char* slot, const char* inherit = "") {
    char text[6144] = "junk";
    return l_obj_get_slot_value_c_old(file, object, slot, text, inherit) ? text : "<none>";
  }
  std::vector<std::string> messages_;
};

}  // namespace

TEST_F(BoundFiles, BindingTakesNonEmptyListsAndReplacesEarlierOnes) {
  EXPECT_STREQ(l_obj_is_bound_file_old("f"), "g\nh");
  EXPECT_EQ(l_obj_is_bound_file_old("g"), nullptr);
  EXPECT_EQ(l_obj_bind_file_old("g", ""), 0);
  EXPECT_EQ(l_obj_bind_file_old("g", nullptr), 0);
  EXPECT_EQ(l_obj_is_bound_file_old("g"), nullptr);
  // Names are kept as written: "./f" is another name.
  EXPECT_EQ(l_obj_is_bound_file_old("./f"), nullptr);
  ASSERT_EQ(l_obj_bind_file_old("f", "h"), 1);
  EXPECT_STREQ(l_obj_is_bound_file_old("f"), "h");
  EXPECT_EQ(l_obj_unbind_file_old("f"), 1);
  EXPECT_EQ(l_obj_unbind_file_old("f"), 0);
  EXPECT_EQ(l_obj_is_bound_file_old("f"), nullptr);
  EXPECT_EQ(l_obj_exists_old("f", "Q"), 0);
}

// A bound list that could not be tried whole is refused when it is bound, and
// an earlier binding stays.
TEST_F(BoundFiles, ListsTooLongToTryWholeAreRefused) {
  std::string longest = "g\nh";
  while (longest.size() < 2559) longest += "\nh";
  longest.resize(2559);
  if (longest.back() == '\n') longest.back() = 'h';
  ASSERT_EQ(longest.size(), 2559u);
  ASSERT_EQ(l_obj_bind_file_old("f", longest.c_str()), 1);
  EXPECT_EQ(l_obj_exists_old("f", "R"), 1);
  EXPECT_EQ(found_in_file(), "h");

  ASSERT_EQ(l_obj_bind_file_old("f", "g\nh"), 1);
  const std::string too_long = longest + "h";
  const std::string long_name = "g\n" + std::string(512, 'n');
  for (const std::string& list : {too_long, long_name}) {
    SCOPED_TRACE(list.size());
    EXPECT_EQ(l_obj_bind_file_old("f", list.c_str()), 0);
    EXPECT_STREQ(l_obj_is_bound_file_old("f"), "g\nh");
  }
}

TEST_F(BoundFiles, ExistsAndSlotListsTryTheBoundFilesInOrder) {
  EXPECT_EQ(l_obj_exists_old("f", "O"), 1);
  EXPECT_EQ(found_in_file(), "f");
  EXPECT_EQ(l_obj_exists_old("f", "R"), 1);
  EXPECT_EQ(found_in_file(), "h");
  EXPECT_EQ(l_obj_exists_old("f", "none"), 0);
  EXPECT_EQ(status(), 1);
  EXPECT_EQ(found_in_file(), "h");  // the file tried last
  // Only the caller's own bound list is used.
  EXPECT_EQ(l_obj_exists_old("g", "R"), 0);

  char slots[64] = "junk";
  ASSERT_EQ(l_obj_get_slots_old("f", "S", slots, sizeof slots), 1);
  EXPECT_STREQ(slots, "only_g");
  EXPECT_EQ(found_in_file(), "g");
  EXPECT_EQ(l_obj_get_slots_old("f", "none", slots, sizeof slots), 0);
  EXPECT_STREQ(slots, "");
  // A name too long for its field names no object.
  EXPECT_EQ(l_obj_exists_old("f", std::string(128, 'O').c_str()), 0);
  EXPECT_EQ(status(), 1);
}

// O in f has type P; P lives in g with type Q; Q lives in h. With inheritance
// on, each bound file is searched for O and every ancestor found so far.
TEST_F(BoundFiles, InheritanceIsCarriedAlongTheChain) {
  EXPECT_EQ(text_of("f", "O", "own", "inherit"), "in f");
  EXPECT_EQ(found_in_file(), "f");
  EXPECT_EQ(text_of("f", "O", "mid", "INHERIT"), "in g");
  EXPECT_EQ(found_in_file(), "g");
  double number = 0;
  ASSERT_EQ(l_obj_get_slot_value_n_old("f", "O", "deep", &number, "inherit"), 1);
  EXPECT_EQ(number, 12.5);
  EXPECT_EQ(found_in_file(), "h");

  // Without inheritance only O itself is looked for.
  EXPECT_EQ(text_of("f", "O", "mid"), "<none>");
  EXPECT_EQ(l_obj_get_slot_value_n_old("f", "O", "deep", &number, "no"), 0);
  EXPECT_EQ(number, 0);
  // The objects of a bound file are found by their own name.
  EXPECT_EQ(text_of("f", "S", "only_g"), "s");
  EXPECT_EQ(text_of("f", "none", "own", "inherit"), "<none>");
}

// Each kind of request on each kind of value, in one file.
TEST_F(BoundFiles, GetterKinds) {
  ASSERT_EQ(l_obj_add_slot_value_n_old("f", "O", "n", 7), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("f", "O", "big", 123456), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("f", "O", "empty", ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_x_old("f", "O", "list", "a\nb"), 1);
  struct Case {
    const char* slot;
    int kind;
    int found;
    std::string text;
    char letter;
    double number;
  };
  const Case cases[] = {
      {"n", 0, 1, "", 'f', 7},         {"own", 0, 0, "", 'c', 0},     {"n", 1, 1, "   7", 'c', 0},
      {"big", 1, 1, "123456", 'c', 0}, {"own", 1, 1, "in f", 'c', 0}, {"empty", 1, 0, "", 'c', 0},
      {"list", 1, 1, "a\nb", 'x', 0},  {"n", 2, 1, "", 'f', 7},       {"own", 2, 1, "in f", 'c', 0},
      {"empty", 2, 0, "", 'c', 0},     {"n", 3, 1, "", 'f', 7},       {"empty", 3, 1, "", 'c', 0},
      {"list", 3, 1, "a\nb", 'x', 0},  {"n", 4, 0, "", 'f', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slot) + " kind " + std::to_string(c.kind));
    char text[6144] = "junk";
    char kind[2] = "?";
    double number = -1;
    EXPECT_EQ(l_obj_get_slot_value_internal_old("f", "O", c.slot, text, kind, &number, c.kind), c.found);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(number, c.number);
    if (c.kind == 3) {
      EXPECT_EQ(kind[0], c.letter);
    }
  }

  // The wrappers are the main getter with kinds 2, 0, 1 and 3.
  char text[6144] = "";
  char kind[2] = "";
  double number = 0;
  ASSERT_EQ(l_obj_get_slot_value_old("f", "O", "n", text, &number, ""), 1);
  EXPECT_EQ(number, 7);
  ASSERT_EQ(l_obj_get_slot_value_c_old("f", "O", "n", text, ""), 1);
  EXPECT_STREQ(text, "   7");
  ASSERT_EQ(l_obj_get_slot_value_g_old("f", "O", "list", text, kind, &number, ""), 1);
  EXPECT_STREQ(kind, "x");
  EXPECT_STREQ(text, "a\nb");
  ASSERT_EQ(l_obj_get_slot_value_main_old("f", "O", "own", text, kind, &number, "", 3), 1);
  EXPECT_STREQ(kind, "c");

  // Names too long for their fields name nothing, in no file.
  EXPECT_EQ(l_obj_get_slot_value_c_old("f", std::string(128, 'O').c_str(), "own", text, ""), 0);
  EXPECT_EQ(status(), 1);
  EXPECT_EQ(l_obj_get_slot_value_c_old("f", "O", std::string(6144, 's').c_str(), text, ""), 0);
  EXPECT_EQ(status(), 3);
  EXPECT_STREQ(text, "");
}

TEST_F(BoundFiles, AnEmptyTextIsFoundOnlyWhenABoundFileSuppliesOne) {
  ASSERT_EQ(l_obj_create_object_old("f", "S", ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("f", "S", "only_g", ""), 1);
  EXPECT_EQ(text_of("f", "S", "only_g"), "s");
  EXPECT_EQ(found_in_file(), "g");
  ASSERT_EQ(l_obj_unbind_file_old("f"), 1);
  EXPECT_EQ(text_of("f", "S", "only_g"), "<none>");
}

// The internal getter always reads (command 8), whatever request came before.
TEST_F(BoundFiles, InternalGetterNeverRepeatsTheRequestBeforeIt) {
  ASSERT_EQ(l_obj_add_slot_value_c_old("f", "O", "second", "2"), 1);
  ASSERT_EQ(l_obj_delete_slot_old("f", "O", "own"), 1);
  char text[6144];
  char kind[2];
  double number;
  ASSERT_EQ(l_obj_get_slot_value_internal_old("f", "O", "second", text, kind, &number, 1), 1);
  EXPECT_STREQ(text, "2");
  EXPECT_EQ(legacytest::slots_of("f", "O"), "second");
}

TEST_F(BoundFiles, QuickPairCopiesAValueAcrossFiles) {
  // The object is looked for by its own name in each file, with the
  // inheritance mode set last inside each.
  ASSERT_EQ(l_obj_create_object_old("g", "Child", "P"), 1);
  l_obj_set_inheritance_value_old("inherit");
  ASSERT_EQ(l_obj_get_slot_value_quick_old("f", "Child", "mid"), 1);
  EXPECT_STREQ(block().value_text, "in g");
  EXPECT_EQ(found_in_file(), "g");
  ASSERT_EQ(l_obj_add_slot_value_quick_old("h", "R", "copied"), 1);
  EXPECT_EQ(legacytest::get_value("h", "R", "copied").text, "in g");
  EXPECT_EQ(l_obj_get_slot_value_quick_old("f", "O", "mid"), 0);  // no O in g
  l_obj_set_inheritance_value_old("");
  EXPECT_EQ(l_obj_get_slot_value_quick_old("f", "Child", "mid"), 0);
  ASSERT_EQ(l_obj_get_slot_value_quick_old("f", "Q", "deep"), 1);
  EXPECT_EQ(block().number, 12.5);
}

TEST_F(BoundFiles, FirstAndNextSlotWithValueAcrossFiles) {
  ASSERT_EQ(l_obj_add_slot_value_c_old("g", "S", "blank", ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("g", "S", "num", 3), 1);
  struct Seen {
    std::string name;
    std::string text;
    double number;
    int result;
  };
  std::vector<Seen> seen;
  int result = l_obj_get_first_slot_value_old("f", "S");
  while (status() == 0) {
    seen.push_back({block().slot_name, block().value_text, block().number, result});
    EXPECT_EQ(found_in_file(), "g");
    result = l_obj_get_next_slot_value_old("f", "S");
  }
  EXPECT_EQ(status(), 3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, "blank");
  EXPECT_EQ(seen[0].result, 0);  // delivered, but no value
  EXPECT_EQ(seen[1].name, "num");
  EXPECT_EQ(seen[1].number, 3);
  EXPECT_EQ(seen[1].result, 1);
  EXPECT_EQ(seen[2].name, "only_g");
  EXPECT_EQ(seen[2].text, "s");

  // A walk answered by the caller's file stays there and ends there with 3,
  // although a bound file holds the object too.
  ASSERT_EQ(l_obj_create_object_old("h", "O", ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("h", "O", "zz_in_h", "h"), 1);
  ASSERT_EQ(l_obj_get_first_slot_value_old("f", "O"), 1);
  EXPECT_STREQ(block().slot_name, "own");
  EXPECT_EQ(found_in_file(), "f");
  EXPECT_EQ(l_obj_get_next_slot_value_old("f", "O"), 0);
  EXPECT_EQ(status(), 3);
  EXPECT_EQ(found_in_file(), "f");
  EXPECT_EQ(l_obj_get_first_slot_value_old("f", "none"), 0);
  EXPECT_NE(status(), 0u);
}

TEST_F(BoundFiles, CopyObjectIntoANewAndAnExistingTarget) {
  ASSERT_EQ(l_obj_add_slot_value_n_old("f", "O", "n", 7), 1);
  ASSERT_EQ(l_obj_add_slot_value_x_old("f", "O", "list", "a\nb"), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("f", "O", "empty", ""), 1);
  l_obj_set_inheritance_value_old("inherit");

  // The empty slot is copied as it is, although the bound files of f lack it.
  ASSERT_EQ(l_obj_copy_object_old("f", "O", "h", "New"), 1);
  EXPECT_EQ(block().inherit_mode, 2u);
  EXPECT_EQ(legacytest::slots_of("h", "New"), legacytest::slots_of("f", "O"));
  EXPECT_EQ(legacytest::get_value("h", "New", "n").number, 7);
  EXPECT_EQ(legacytest::get_value("h", "New", "list").text, "a\nb");
  EXPECT_EQ(legacytest::get_value("h", "New", "own").text, "in f");
  EXPECT_EQ(legacytest::get_value("h", "New", "empty").kind, 'c');
  EXPECT_EQ(legacytest::get_value("h", "New", "type").status, 3u);  // the type text is not copied

  // An existing target keeps its type and other slots; 'x' slots extend.
  ASSERT_EQ(l_obj_create_object_old("g", "Old", "Base"), 1);
  ASSERT_EQ(l_obj_add_slot_value_x_old("g", "Old", "list", "z"), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("g", "Old", "keep", "k"), 1);
  ASSERT_EQ(l_obj_copy_object_old("f", "O", "g", "Old"), 1);
  EXPECT_EQ(legacytest::get_value("g", "Old", "list").text, "z\na\nb");
  EXPECT_EQ(legacytest::get_value("g", "Old", "keep").text, "k");
  EXPECT_EQ(legacytest::get_value("g", "Old", "n").number, 7);
  EXPECT_EQ(legacytest::get_value("g", "Old", "type").text, "Base");

  // The source is found through the bound files.
  ASSERT_EQ(l_obj_copy_object_old("f", "R", "f", "R2"), 1);
  EXPECT_EQ(legacytest::get_value("f", "R2", "r").text, "x");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(BoundFiles, CopyObjectEdgesAndReports) {
  EXPECT_EQ(l_obj_copy_object_old("f", "none", "g", "T"), 0);
  EXPECT_EQ(l_obj_exists_old("g", "T"), 0);
  // An object without slots in any file: the target is made.
  ASSERT_EQ(l_obj_create_object_old("f", "Bare", ""), 1);
  EXPECT_EQ(l_obj_copy_object_old("f", "Bare", "g", "T"), 1);
  EXPECT_EQ(l_obj_exists_old("g", "T"), 1);
  EXPECT_TRUE(messages_.empty());
  // A target file that cannot be opened: the first add fails and is reported.
  EXPECT_EQ(l_obj_copy_object_old("f", "O", "missing", "T"), 0);
  EXPECT_EQ(messages_, (std::vector<std::string>{"An error occurred in processing an object file LOBJ46-26"}));
}

#ifdef OBJSTORE_MESSAGE_MODULE
TEST_F(BoundFiles, SendMessageCallsTheFunctionTheSlotNames) {
  const std::string module = OBJSTORE_MESSAGE_MODULE;
  ASSERT_EQ(l_obj_add_slot_value_c_old("g", "P", "call", (module + "\nrecord_message\nignored").c_str()), 1);
  // Found through O's parent P in the bound file g.
  EXPECT_EQ(l_obj_send_message_old("f", "O", "call"), 42);
  EXPECT_EQ(testsupport::read_text("message.txt"), "f\nO\ncall\n");

  EXPECT_EQ(l_obj_send_message_old("f", "O", "absent"), 0);
  ASSERT_EQ(l_obj_add_slot_value_c_old("f", "O", "unknown", (module + "\nno_such_function").c_str()), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("f", "O", "no_function", module.c_str()), 1);
  const std::string long_module = std::string(512, 'm') + "\nrecord_message";
  ASSERT_EQ(l_obj_add_slot_value_c_old("f", "O", "long_module", long_module.c_str()), 1);
  // The value is read into 1024 characters: a function name the cut runs
  // through names nothing.
  const std::string cut = module + "\n" + std::string(1100 - module.size(), 'f');
  ASSERT_EQ(l_obj_add_slot_value_c_old("f", "O", "cut", cut.c_str()), 1);
  for (const char* slot : {"unknown", "no_function", "long_module", "cut"}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(l_obj_send_message_old("f", "O", slot), -1);
  }
  // A value longer than 1024 characters whose first two lines fit is used.
  const std::string long_value = module + "\nrecord_message\n" + std::string(2000, 'x');
  ASSERT_EQ(l_obj_add_slot_value_c_old("f", "O", "long_value", long_value.c_str()), 1);
  const std::string long_object(127, 'o');
  ASSERT_EQ(l_obj_copy_object_old("f", "O", "f", long_object.c_str()), 1);
  EXPECT_EQ(l_obj_send_message_old("f", long_object.c_str(), "long_value"), 42);
  EXPECT_EQ(testsupport::read_text("message.txt"), "f\n" + long_object + "\nlong_value\n");
}
#endif

namespace {

using Totals = std::map<std::string, long long>;

// Calls counted per label of the legacy exports since the last TimerEnd.
Totals legacy_timer_calls() {
  Totals totals;
  TimerForEachTotal(
      [](const char* tag, const char* operation, long long calls, double, void* context) {
        if (std::string(tag) == "lobj") (*static_cast<Totals*>(context))[operation] += calls;
      },
      &totals);
  return totals;
}

TEST_F(BoundFiles, ExportsRunByOtherExportsAreTimedUnderTheirOwnLabels) {
  ASSERT_EQ(l_obj_add_slot_value_n_old("f", "O", "n", 7), 1);
  TimerEnd();
  ASSERT_EQ(l_obj_copy_object_old("f", "O", "h", "New"), 1);  // two slots: own and n
  EXPECT_EQ(legacy_timer_calls(), (Totals{{"l_obj_copy_object", 1},
                                          {"l_obj_exists", 1},
                                          {"l_obj_create_object", 1},
                                          {"l_obj_get_slots", 1},
                                          {"l_obj_get_slot_value_quick", 2},
                                          {"l_obj_add_slot_value_quick", 2}}));
  TimerEnd();
  double number = 0;
  ASSERT_EQ(l_obj_get_slot_value_n_old("f", "O", "n", &number, ""), 1);
  EXPECT_EQ(legacy_timer_calls(), (Totals{{"l_obj_get_slot_value_main", 1}}));
}

}  // namespace
