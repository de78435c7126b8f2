// Comment blanking: the copy the parser reads its lines from.
#include <string>

#include "support/test_support.h"
#include "text/comment_blanking.h"

namespace {

class CommentBlankingTest : public testsupport::InScratchDir {};

// Each byte of a comment becomes one space and line ends stay, so columns and line numbers hold:
// the five-byte comment between a and c gives five spaces. The opening's star may also close, so
// three bytes can make a whole comment and the x behind them stays. An unclosed comment is blanked
// to the end, and a byte 26 ends the input.
TEST_F(CommentBlankingTest, BlanksCommentsAndKeepsLines) {
  struct Case {
    std::string input;
    std::string copy;  // without the closing byte 26
  };
  const Case cases[] = {
      {"a/*b*/c", "a     c"},
      {"x/*1\n2\r\n3*/y", "x   \n \r\n   y"},
      {"/*/x", "   x"},
      {"a/", "a/"},
      {"a//b", "a//b"},
      {"a*/b/", "a*/b/"},
      {"a/*bc", "a    "},
      {"a\x1a/*b", "a"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    testsupport::write_text("in.txt", c.input);
    ASSERT_TRUE(objtext::blank_comments("in.txt", "in.p0"));
    EXPECT_EQ(testsupport::read_text("in.p0"), c.copy + '\x1a');
  }
}

TEST_F(CommentBlankingTest, LargeInputStreamsThrough) {
  std::string input;
  std::string expected;
  // The comment's seven bytes and the space on either side make the nine spaces expected; the
  // 40000 lines come to about 829 kB.
  for (int i = 0; i < 40000; ++i) {
    input += "line " + std::to_string(i) + " /* c */ v\n";
    expected += "line " + std::to_string(i) + "         v\n";
  }
  testsupport::write_text("in.txt", input);
  ASSERT_TRUE(objtext::blank_comments("in.txt", "in.p0"));
  EXPECT_EQ(testsupport::read_text("in.p0"), expected + '\x1a');
}

TEST_F(CommentBlankingTest, MissingInputMakesNoCopy) {
  EXPECT_FALSE(objtext::blank_comments("missing.txt", "in.p0"));
  EXPECT_FALSE(std::filesystem::exists("in.p0"));
}

}  // namespace
