// Whole object files: copies, commit, reload, and container files on disk.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "store/store_fixture.h"

namespace {

using storetest::StoreTest;
using testsupport::read_bytes;

// Every byte value a text can hold, 1 to 255.
std::string all_bytes() {
  std::string s;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int b = 1; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// Fills object file "f" with values of every kind and shape.
void fill(const char* file) {
  // An empty type text at creation leaves the object without a type, which reads differently from
  // an empty one. That is why "emptytype" needs the extra replace call below.
  _zq_ld_20(file, "plain", "");
  _zq_ld_20(file, "typed", "plain");
  _zq_ld_20(file, "emptytype", "");
  l_obj_replace_object_type(file, "emptytype", "");
  _zq_ld_12(file, "plain", "n", -0.125);
  _zq_ld_12(file, "plain", "none", 1e38);
  _zq_ld_13(file, "plain", "t", "line one\nline: \"two\"");
  _zq_ld_13(file, "plain", "bytes", all_bytes().c_str());
  _zq_ld_43(file, "plain", "empty");
  _zq_ld_21(file, "plain", "bare");
  double n = 7;
  // Two stores build one slot: the first sets the number 7, the second sets the text and passes
  // null for the number, which leaves the 7 in place.
  _zq_ld_15(file, "typed", "both", "", &n, "f");
  _zq_ld_15(file, "typed", "both", "words", nullptr, "c");
  _zq_ld_15(file, "typed", "odd", "", nullptr, "q");
}

// Used after a reload and after copies alike, so it must match fill value for value; a change in
// one needs the same change in the other.
void expect_filled(const char* file) {
  char text[6144], kind[2];
  double number;
  EXPECT_EQ(l_obj_get_object_type(file, "plain", text), 0);  // absent stays absent
  ASSERT_EQ(l_obj_get_object_type(file, "emptytype", text), 1);  // empty stays empty
  EXPECT_STREQ(text, "");
  ASSERT_EQ(l_obj_get_object_type(file, "typed", text), 1);
  EXPECT_STREQ(text, "plain");
  struct Case {
    const char* object;
    const char* slot;
    std::string text;
    const char* kind;
    double number;
  };
  const Case cases[] = {
      {"plain", "n", "", "f", -0.125},
      {"plain", "none", "", "f", 1e38},
      {"plain", "t", "line one\nline: \"two\"", "x", 1e38},
      {"plain", "bytes", all_bytes(), "x", 1e38},
      {"plain", "empty", "", "c", 1e38},
      {"plain", "bare", "", "", 1e38},
      {"typed", "both", "words", "c", 7},
      {"typed", "odd", "", "q", 1e38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    ASSERT_EQ(_zq_ld_8(file, c.object, c.slot, text, kind, &number, ""), 1);
    // The expected side is a std::string, so this compares contents and not pointers.
    EXPECT_EQ(text, c.text);
    EXPECT_STREQ(kind, c.kind);
    EXPECT_EQ(number, c.number);
  }
  // "typed" has no slot "n" itself; its type names "plain", where -0.125 is found.
  double inherited = 0;
  EXPECT_EQ(_zq_ld_9(file, "typed", "n", &inherited, "inherit"), 1);
  EXPECT_EQ(inherited, -0.125);
  EXPECT_EQ(_zq_ld_9(file, "plain", "none", &inherited, ""), 0);  // 1e38 reads as no number
}

TEST_F(StoreTest, CommittedContainerReadsBackExactly) {
  fill("f");
  ASSERT_EQ(l_obj_file_commit("f"), 1);
  EXPECT_TRUE(std::filesystem::exists("f.wfz"));
  // Drops what is loaded, so the checks that follow have to read the file from disk.
  ftRelease();
  expect_filled("f");

  // And in a new process.
  pid_t child = fork();
  if (child == 0) {
    // The forked child starts with a copy of the parent's memory, so it too must let go of the
    // loaded container before reading.
    ftRelease();
    char text[6144], kind[2];
    double number;
    bool ok = _zq_ld_8("f", "plain", "bytes", text, kind, &number, "") == 1 && text == all_bytes();
    // The child reports through its exit status, since a failed expectation in it would not reach
    // the parent. _exit skips the exit handlers and buffer flushes that belong to the parent's
    // test run.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(StoreTest, CommitWritesOnlyMarkedContainers) {
  // "f" is already marked here, before this test has changed anything in it.
  EXPECT_EQ(l_obj_file_commit("f"), 1);
  EXPECT_EQ(l_obj_file_commit("f"), 0);  // no longer marked
  EXPECT_EQ(l_obj_file_commit("nofile"), 0);
  _zq_ld_22("g");
  FTZipFile* f = ftOpenZipFile("f");
  FTZipFile* g = ftOpenZipFile("g");
  EXPECT_EQ(g->GetDirtyflag(), 1);
  // At this point only "g" is marked, so this commit writes "g" alone and sets only its read flag.
  ASSERT_EQ(l_obj_commit(0), 1);
  EXPECT_EQ(f->GetReadflag(), 0);  // l_obj_file_commit does not count
  EXPECT_EQ(g->GetReadflag(), 1);
  EXPECT_EQ(g->GetDirtyflag(), 0);
  ftRelease();
  EXPECT_EQ(l_obj_commit(0), 0);  // nothing loaded
}

TEST_F(StoreTest, FailedStoreKeepsTheOldFileAndTheMark) {
  _zq_ld_20("f", "o", "");
  ASSERT_EQ(l_obj_file_commit("f"), 1);
  auto before = read_bytes("f.wfz");
  _zq_ld_13("f", "o", "big", std::string(100000, 'z').c_str());
  pid_t child = fork();
  if (child == 0) {
    // A file size limit makes the write of the new content fail.
    std::signal(SIGXFSZ, SIG_IGN);
    // The old size plus 10 bytes leaves no room for the larger new content. The limit holds for
    // the child alone, so the parent can still commit at the end.
    rlimit limit{static_cast<rlim_t>(before.size() + 10), static_cast<rlim_t>(before.size() + 10)};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool ok = l_obj_file_commit("f") == 0 && l_obj_commit(0) == 0 && ftOpenZipFile("f")->GetDirtyflag() == 1 &&
              ftOpenZipFile("f")->GetReadflag() == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_bytes("f.wfz"), before);
  // A failed write must not leave a temporary file behind in the working directory.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  // The parent's memory was not touched by the child, so its change is still marked and can now be
  // written.
  EXPECT_EQ(l_obj_file_commit("f"), 1);
}

TEST_F(StoreTest, UnreadableContainersAreRefusedAndNeverOverwritten) {
  _zq_ld_20("f", "o", "");
  _zq_ld_13("f", "o", "t", std::string(5000, 'q').c_str());
  ASSERT_EQ(l_obj_file_commit("f"), 1);
  auto good = read_bytes("f.wfz");
  struct Damage {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<unsigned char> flipped = good;
  // Flipping all bits of one byte is certain to change it, whatever its value was.
  flipped[flipped.size() / 3] ^= 0xFF;
  const Damage damages[] = {
      {"garbage", std::vector<unsigned char>(300, 'g')},
      {"truncated", truncated},
      {"flipped byte", flipped},
      {"empty file", {}},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // Each round starts with nothing loaded; otherwise the "f" still in memory from the round
    // before would answer the lookup.
    ftRelease();
    messages_.clear();
    testsupport::write_bytes("f.wfz", d.bytes);
    EXPECT_EQ(_zq_ld_31("f"), 0);
    EXPECT_EQ(_zq_ld_55(), 26);
    EXPECT_EQ(_zq_ld_57("f"), 0);  // reported once only
    // Two lookups but a single message, which is why the list is cleared at the start of each
    // round.
    EXPECT_EQ(messages_.size(), 1u);
    _zq_ld_22("f");  // a new, empty object file in memory
    _zq_ld_20("f", "new", "");
    // The new object file in memory has changes to write, yet both commits refuse, and the damaged
    // bytes on disk stay as they are.
    EXPECT_EQ(l_obj_commit(0), 0);
    EXPECT_EQ(l_obj_file_commit("f"), 0);
    EXPECT_EQ(read_bytes("f.wfz"), d.bytes);

    // Damaged under a loaded container: the reload refuses it, and the
    // changes in memory do not overwrite it either.
    ftRelease();
    testsupport::write_bytes("f.wfz", good);
    // The good file has to be loaded before the damage is written, so that memory and disk
    // disagree when the reload comes.
    ASSERT_EQ(_zq_ld_31("f"), 1);
    testsupport::write_bytes("f.wfz", d.bytes);
    messages_.clear();
    EXPECT_EQ(l_obj_file_reload("f"), 0);
    // The reload of everything gives 1 even though it refused this container, so its result does
    // not show the damage; the reload of the one file gives 0.
    EXPECT_EQ(l_obj_reload(), 1);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(_zq_ld_27("f", "o"), 1);  // memory is left as it was
    _zq_ld_20("f", "changed", "");
    EXPECT_EQ(l_obj_commit(0), 0);
    EXPECT_EQ(l_obj_file_commit("f"), 0);
    EXPECT_EQ(read_bytes("f.wfz"), d.bytes);
  }
}

TEST_F(StoreTest, ReloadDropsChangesNotCommitted) {
  _zq_ld_20("f", "o", "");
  _zq_ld_12("f", "o", "n", 1);
  ASSERT_EQ(l_obj_file_commit("f"), 1);
  _zq_ld_12("f", "o", "n", 2);
  ASSERT_EQ(l_obj_file_reload("f"), 1);
  EXPECT_EQ(read_all("o", "n").number, 1);
  // Memory equals the file again, so nothing is left to commit.
  EXPECT_EQ(ftOpenZipFile("f")->GetDirtyflag(), 0);
  _zq_ld_12("f", "o", "n", 3);
  ASSERT_EQ(l_obj_reload(), 1);
  EXPECT_EQ(read_all("o", "n").number, 1);
  EXPECT_EQ(l_obj_file_reload("nofile"), 0);
}

TEST_F(StoreTest, ContainerFilesAreFoundByNameInAnyCase) {
  _zq_ld_20("f", "o", "");
  ASSERT_EQ(l_obj_file_commit("f"), 1);
  std::filesystem::rename("f.wfz", "F.WFZ");
  // Without this the lookups would be answered by the container in memory and the renamed file
  // would not be searched for.
  ftRelease();
  EXPECT_EQ(_zq_ld_27("f", "o"), 1);
  EXPECT_EQ(_zq_ld_27("F", "o"), 1);
}

TEST_F(StoreTest, DeletingTheLastObjectFileRemovesTheContainer) {
  ASSERT_EQ(l_obj_file_commit("f"), 1);
  EXPECT_EQ(_zq_ld_26("f"), 1);
  // The object file is gone from memory at once, but its container stays on disk until the commit
  // below.
  EXPECT_EQ(_zq_ld_26("f"), 0);
  EXPECT_EQ(_zq_ld_31("f"), 0);
  ASSERT_EQ(l_obj_commit(0), 1);
  EXPECT_FALSE(std::filesystem::exists("f.wfz"));
  _zq_ld_22("f");  // made again in the same place
  EXPECT_EQ(l_obj_commit(0), 1);
  EXPECT_TRUE(std::filesystem::exists("f.wfz"));
}

TEST_F(StoreTest, CopyingObjectFilesAndObjects) {
  fill("f");
  _zq_ld_22("g");
  // Present only in the target: a copy of a whole object file replaces the content, so this object
  // must vanish.
  _zq_ld_20("g", "stale", "");
  _zq_ld_36("f", "g");
  char list[6144];
  _zq_ld_5("g", list, sizeof list);
  EXPECT_EQ(std::string(list).find("stale"), std::string::npos);
  _zq_ld_25("f", "emptytype");  // the copy is independent of its source
  expect_filled("g");
  // Copying onto itself would lose everything if the target were emptied before the source was
  // read.
  _zq_ld_36("g", "g");  // onto itself: nothing is lost
  expect_filled("g");

  // An object copied onto a present one merges into it.
  _zq_ld_20("g", "target", "old");
  _zq_ld_13("g", "target", "keep", "k");
  // Differs from the source's slot "n" in letter case only, so the merge must overwrite it: the
  // text is emptied and the number becomes -0.125.
  _zq_ld_13("g", "target", "N", "replaced");
  EXPECT_EQ(_zq_ld_38("g", "plain", "g", "target"), 1);
  // The copy succeeds with result 1 and still leaves code 10, because the target object was
  // already there.
  EXPECT_EQ(_zq_ld_55(), 10);
  EXPECT_EQ(read_in("g", "target", "keep").text, "k");
  char text[6144], kind[2];
  double number;
  ASSERT_EQ(_zq_ld_8("g", "target", "n", text, kind, &number, ""), 1);
  EXPECT_EQ(number, -0.125);
  EXPECT_STREQ(text, "");
  ASSERT_EQ(l_obj_get_object_type("g", "target", text), 1);
  EXPECT_STREQ(text, "old");  // a source without type leaves the type
  EXPECT_EQ(_zq_ld_38("g", "nobody", "g", "x"), 0);
  EXPECT_EQ(_zq_ld_55(), 1);
  EXPECT_EQ(_zq_ld_38("nofile", "plain", "g", "x"), 0);
}

}  // namespace
