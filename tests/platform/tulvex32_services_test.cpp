// The services of the container library: numbers, text, directories,
// messages, timing, paths and modules.
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "tulvex32/services.h"

namespace {

// Checks the service functions area by area: text to number and back, trimming, directory listings
// and copies, messages, timers, path splitting and symbol lookup. Each test stands alone. The
// process locale, the message handler and the timer totals outlive a single call, so the tests
// that touch them restore or clear them before they end.
TEST(Numbers, DecimalTextsAreNumbersAndNothingElseIs) {
  struct Case {
    const char* text;
    bool number;
    double value;
  };
  const Case cases[] = {
      {"12", true, 12},       {" -2.5\t", true, -2.5}, {"+.5", true, 0.5},  {"3.", true, 3},
      {"1e38", true, 1e38},   {"-1.5E-3", true, -1.5e-3}, {"\r\n7\r\n", true, 7},
      {"", false, 0},         {"  ", false, 0},       {".", false, 0},     {"1e", false, 0},
      {"inf", false, 0},      {"nan", false, 0},      {"0x10", false, 0},  {"12abc", false, 0},
      {"1 2", false, 0},      {"--1", false, 0},      {"e5", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The start value -99 shows that a refused text leaves the output untouched: after "12abc" it
    // must still be -99.
    double value = -99;
    EXPECT_EQ(convert_todouble(c.text, &value) == 0, c.number);
    EXPECT_EQ(value, c.number ? c.value : -99);
  }
}

TEST(Numbers, ShortestTextsReadBackAndTheNoNumberValueIsRecognised) {
  char buffer[32];
  EXPECT_STREQ(compiler_float_to_string(2.5, buffer, sizeof buffer), "2.5");
  EXPECT_STREQ(compiler_float_to_string(1e38, buffer, sizeof buffer), "1e+38");
  // The values include numbers with no exact binary form and 5e-324, the smallest double above
  // zero. The comparison below is exact, so the text must carry enough digits to give the same
  // double back.
  for (double d : {0.1, -1.0 / 3, 6.02214076e23, 5e-324}) {
    compiler_float_to_string(d, buffer, sizeof buffer);
    double back = 0;
    ASSERT_EQ(convert_todouble(buffer, &back), 0) << buffer;
    EXPECT_EQ(back, d);
  }
  EXPECT_NE(str_no_value(""), 0);
  EXPECT_NE(str_no_value("1e+38"), 0);
  EXPECT_EQ(str_no_value("1"), 0);
  // Four bytes hold three characters and the terminator. The cut text "123" is itself a valid
  // number, so a caller cannot see the loss from the text.
  char small[4];
  compiler_float_to_string(123456.0, small, sizeof small);
  EXPECT_STREQ(small, "123");
}

TEST(Numbers, FormattingIgnoresTheProcessLocaleAndTakesOnlyNumberFormats) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // A later setlocale call may overwrite the text returned by the first, so it is copied before
  // the locale changes.
  std::string saved = previous != nullptr ? previous : "C";
  bool comma_locale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  char buffer[64];
  EXPECT_EQ(ft_format_number(buffer, sizeof buffer, "%.16g", 0.5), 3);
  EXPECT_STREQ(buffer, "0.5");
  double value = 0;
  EXPECT_EQ(convert_todouble("1.25", &value), 0);
  EXPECT_EQ(value, 1.25);
  std::setlocale(LC_ALL, saved.c_str());
  if (!comma_locale) GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked in the C locale only";
  EXPECT_EQ(ft_format_number(buffer, sizeof buffer, "%4.0f", 12.4), 4);
  EXPECT_STREQ(buffer, "  12");
  // One floating-point conversion is required: %s, %d and %n expect another argument type, %f%f
  // needs a second number, and "plain" has no conversion.
  for (const char* bad : {"%s", "%d", "%f%f", "%n", "plain"}) EXPECT_LT(ft_format_number(buffer, sizeof buffer, bad, 1), 0);
  EXPECT_LT(ft_format_number(buffer, 3, "%f", 1.0), 0);  // does not fit
}

TEST(Text, BlanksAndLowerCase) {
  char text[] = " \t\r a b \r\t ";
  EXPECT_STREQ(text_remove_initial_and_trailing_blanks(text), "a b");
  char lower[5];
  text_to_lower_new("AbC_dEF", lower, sizeof lower);
  EXPECT_STREQ(lower, "abc_");
}

class Directories : public testsupport::InScratchDir {};

TEST_F(Directories, CategoryListsNameEachBaseOnceAndAreCut) {
  for (const char* f : {"b.wfz", "a.WFZ", "c.txt", "set.d01", "set.D05", "other.d02", "x.d06", "zz.wfz"}) {
    testsupport::write_text(f, "");
  }
  char list[64];
  EXPECT_EQ(dir_get_dir_filecategorylist_s(".", list, ".wfz", sizeof list), 3);
  EXPECT_STREQ(list, "a\nb\nzz");
  // set.d01 and set.D05 share the base "set" and count once. x.d06 is left out, so 6 is not among
  // the digits this category takes.
  EXPECT_EQ(dir_get_dir_filecategorylist_s(".", list, "d0", sizeof list), 2);
  EXPECT_STREQ(list, "other\nset");
  // "a", a line feed, "b" and the terminator take 4 of the 5 bytes. "zz" would need 3 more, so it
  // is dropped whole and not counted.
  char small[5];
  EXPECT_EQ(dir_get_dir_filecategorylist_s(".", small, ".wfz", sizeof small), 2);
  EXPECT_STREQ(small, "a\nb");
  EXPECT_EQ(dir_get_dir_filecategorylist_s("no such dir", list, ".wfz", sizeof list), -1);
}

TEST_F(Directories, CopiedFilesReplaceTheirTarget) {
  // The explicit length 14 keeps the zero byte and what follows it, so a copy that stopped at the
  // zero would be noticed.
  testsupport::write_text("from", std::string("bytes\0and more", 14));
  // At 26 bytes the old content is longer than the source, so a target that was not shortened
  // would show leftovers.
  testsupport::write_text("to", "old content that is longer");
  EXPECT_EQ(compiler_copy_file("from", "to"), 1);
  EXPECT_EQ(testsupport::read_text("to"), std::string("bytes\0and more", 14));
  EXPECT_EQ(compiler_copy_file("missing", "to"), 0);
  EXPECT_EQ(testsupport::read_text("to"), std::string("bytes\0and more", 14));
}

TEST(Messages, GoToTheHandlerWholeAndFormatted) {
  std::vector<std::string> got;
  m_set_message_handler([](const char* m, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(m); },
                        &got);
  m_printf("%s has %d", "file", 3);
  std::string long_text(2000, 'L');
  m_printf("%s", long_text.c_str());
  m_printf("%s", "%s%n");  // caller data is never a format
  // The handler holds the address of the local vector, so it is removed before the ASSERT below,
  // which can leave the test early.
  m_set_message_handler(nullptr, nullptr);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "file has 3");
  EXPECT_EQ(got[1], long_text);
  EXPECT_EQ(got[2], "%s%n");
}

TEST(Timers, CountCallsAndTimePerTagAndOperation) {
  TimerEnd();
  for (int i = 0; i < 3; ++i) {
    int outer = TimerOn("lobj", "get_slot_value");
    int inner = TimerOn("ReadWrite", "Read");
    TimerOff(inner);
    TimerOff(outer);
  }
  int h = TimerOn("lobj", "sleep");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  TimerOff(h);
  TimerOff(h);    // a second stop of one handle counts nothing
  TimerOff(999);  // nor does an unknown handle
  struct Row {
    std::string tag, operation;
    long long calls;
    double seconds;
  };
  std::vector<Row> rows;
  TimerForEachTotal(
      [](const char* tag, const char* op, long long calls, double seconds, void* c) {
        static_cast<std::vector<Row>*>(c)->push_back({tag, op, calls, seconds});
      },
      &rows);
  // Seven completed timings fall into three pairs of tag and operation, and repeats add to the row
  // of their pair.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].tag, "ReadWrite");
  EXPECT_EQ(rows[0].calls, 3);
  EXPECT_EQ(rows[1].operation, "get_slot_value");
  EXPECT_EQ(rows[1].calls, 3);
  EXPECT_EQ(rows[2].operation, "sleep");
  EXPECT_EQ(rows[2].calls, 1);
  // The bound lies below the 5 ms sleep to allow for clock differences. There is no upper bound,
  // since a sleep may last longer than asked.
  EXPECT_GE(rows[2].seconds, 0.004);
  TimerEnd();
}

TEST(Paths, SplitIntoDirectoryObjectFileAndFileName) {
  struct Case {
    const char* path;
    const char* directory;
    const char* object_file;
    const char* file;
  };
  // Only the last ending is split off, so a.b.wfz gives "a.b". A file in the root keeps "/" as its
  // directory, while a bare name has an empty one.
  for (const Case& c : {Case{"/data/lib/pump.d01", "/data/lib", "pump", "pump.d01"}, Case{"pump", "", "pump", "pump"},
                        Case{"lib/a.b.wfz", "lib", "a.b", "a.b.wfz"}, Case{"/top.wfz", "/", "top", "top.wfz"}}) {
    FTFilePathParser parser(c.path);
    parser.FTParse();
    char out[512];
    parser.FTDirectory(out);
    EXPECT_STREQ(out, c.directory);
    parser.FTDOFile(out);
    EXPECT_STREQ(out, c.object_file);
    parser.FTFile(out);
    EXPECT_STREQ(out, c.file);
  }
}

TEST(Modules, FunctionsAreFoundThroughTheDynamicLoader) {
  void* handle = nullptr;
  // The loader gives an untyped address, so the cast must state the function's real signature.
  auto* strlen_fn = reinterpret_cast<size_t (*)(const char*)>(ZqDllGetFunction("libc.so.6", "strlen", &handle));
  ASSERT_NE(strlen_fn, nullptr);
  EXPECT_EQ(strlen_fn("four"), 4u);
  ZqDllFree(handle);
  EXPECT_EQ(ZqDllGetFunction("libc.so.6", "no_such_function_here", &handle), nullptr);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(ZqDllGetFunction("libno-such-module.so", "f", &handle), nullptr);
}

}  // namespace
