// Text paths and work files that are no regular files, and copies that cannot
// be written: the parser neither blocks nor runs on, and leaves no copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "text/comment_blanking.h"
#include "text/text_fixture.h"

namespace {

using texttest::TextTest;
using testsupport::read_text;
using testsupport::write_text;

// An object file "f" holding object "keep", so that what a refused pass
// would have emptied can be seen.
void make_kept_object_file() {
  ASSERT_EQ(_zq_ld_22("f"), 1);
  ASSERT_EQ(_zq_ld_20("f", "keep", ""), 1);
}

TEST_F(TextTest, TextPathsThatAreNoRegularFilesAreRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);  // no writer: opening it plainly blocks for ever
  ASSERT_EQ(symlink("/dev/zero", "zero.txt"), 0);  // endless
  std::filesystem::create_directory("dir.txt");
  make_kept_object_file();
  for (const char* path : {"fifo.txt", "zero.txt", "dir.txt"}) {
    SCOPED_TRACE(path);
    ObParser translate;
    EXPECT_EQ(translate.TranslateOb(path, "f"), OB_TEXT_CANNOT_OPEN);
    ObParser add;
    EXPECT_EQ(add.AddOb(path, "f"), OB_TEXT_CANNOT_OPEN);
    EXPECT_EQ(objects(), std::vector<std::string>{"keep"});
  }
  for (const char* work : {"fifo.p0", "fifo.obe", "zero.p0", "zero.obe", "dir.p0", "dir.obe"}) {
    EXPECT_FALSE(exists(work)) << work;
  }
}

TEST_F(TextTest, WorkFilesThatAreFifosDoNotBlockThePass) {
  write_text("in.txt", "object: o\n");
  make_kept_object_file();
  ASSERT_EQ(mkfifo("in.p0", 0600), 0);
  ObParser copy_is_fifo;
  EXPECT_EQ(copy_is_fifo.TranslateOb("in.txt", "f"), OB_TEXT_CANNOT_OPEN);
  ASSERT_EQ(unlink("in.p0"), 0);
  std::filesystem::remove("in.obe");  // left empty by the refused pass

  ASSERT_EQ(mkfifo("in.obe", 0600), 0);
  ObParser report_is_fifo;
  EXPECT_EQ(report_is_fifo.TranslateOb("in.txt", "f"), OB_TEXT_REPORT_NOT_CREATED);
  EXPECT_FALSE(exists("in.p0"));
  EXPECT_EQ(objects(), std::vector<std::string>{"keep"});
}

// A text file of a tebibyte of zero bytes (sparse, so it takes no room; 64
// gibibytes where the file system allows no more) and a copy that cannot be
// written: blanking must stop at the first failed write, not read the whole
// input.
TEST_F(TextTest, ACopyThatCannotBeWrittenStopsThePassAndIsRemoved) {
  {
    const int fd = ::open("huge.txt", O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(::ftruncate(fd, off_t{1} << 40) == 0 || ::ftruncate(fd, off_t{1} << 36) == 0);
    ::close(fd);
  }
  ASSERT_EQ(symlink("/dev/full", "huge.p0"), 0);  // every write fails: no space left
  EXPECT_FALSE(objtext::blank_comments("huge.txt", "huge.p0"));
  EXPECT_FALSE(std::filesystem::is_symlink("huge.p0"));  // the copy is removed

  ASSERT_EQ(symlink("/dev/full", "huge.p0"), 0);
  make_kept_object_file();
  ObParser parser;
  EXPECT_EQ(parser.TranslateOb("huge.txt", "f"), OB_TEXT_CANNOT_OPEN);
  EXPECT_FALSE(std::filesystem::is_symlink("huge.p0"));
  EXPECT_EQ(objects(), std::vector<std::string>{"keep"});
}

TEST_F(TextTest, ObjectFileNamesThatArePathsAreRefused) {
  std::filesystem::create_directory("sub");
  write_text("in.txt", "object: o\n");
  for (const char* file : {"../up", "sub/f", ".", ".."}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(_zq_ld_50(file, "in.txt"), 0);
    EXPECT_EQ(_zq_ld_53(file, "in.txt"), 0);
  }
  EXPECT_EQ(l_obj_commit(0), 0);  // nothing was made
  EXPECT_FALSE(exists("../up.wfz"));
  EXPECT_TRUE(std::filesystem::is_empty("sub"));
}

}  // namespace
