// Shared mode: two processes, and two instances of one process, on one data
// file and its index; the probe for byte-range lock support.
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/locking.h"
#include "engine_fixture.h"

using enginetest::EngineTest;
using enginetest::key_def;

namespace {

constexpr int kPerProcess = 250;

// Leaves both files closed, so that each user opens them in a mode of its own. Order 2 keeps the
// nodes small and splits frequent. A failed ASSERT returns only from this helper, so callers check
// HasFatalFailure() afterwards.
void create_files(int instance) {
  int file = isam_create_data_file("sh.dat", -1, 0, nullptr, instance);
  ASSERT_EQ(file, 0);
  isam_set_scramble(file, 1);
  isam_key_def def = key_def({{'U', 0, 0}}, 2);
  ASSERT_EQ(isam_create_index(file, "sh.idx", 1, &def, instance), 0);
  ASSERT_EQ(isam_close_file(file, instance), 0);
}

// Opens both files in shared mode and adds records; true when all went well.
bool add_shared(int instance, uint32_t first_serial) {
  if (isam_set_sharing('y', instance) != 0) return false;
  int file = isam_open_data_file("sh.dat", instance);
  if (file < 0) return false;
  isam_set_scramble(file, 1);
  if (isam_open_index(file, "sh.idx", "y", instance) != 0) return false;
  for (int i = 0; i < kPerProcess; ++i) {
    unsigned char record[12] = {};
    // 7919 and 1000 share no factor, so the 250 serials of one process differ. They come out of
    // order: 0, 919, 838 and so on above first_serial.
    uint32_t serial = first_serial + static_cast<uint32_t>(i) * 7919 % 1000;
    std::memcpy(record, &serial, 4);
    std::memset(record + 4, 'a' + i % 26, 8);
    if (isam_add_record(file, record, 4 + i % 9, 'y', instance) != 0) return false;
  }
  bool ok = isam_close_file(file, instance) == 0;
  // Sharing is switched off even when the close failed, because that call stands first in the
  // condition.
  return isam_set_sharing('n', instance) == 0 && ok;
}

}  // namespace

TEST_F(EngineTest, TwoProcessesAddingToOneFileLoseNothing) {
  create_files(instance_);
  ASSERT_FALSE(HasFatalFailure());
  // The files are closed at this point, so parent and child each open them for themselves and
  // share no descriptor.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit keeps the child from running the rest of the test program and the fixture's cleanup,
  // which belong to the parent.
  if (child == 0) _exit(add_shared(instance_, 100000) ? 0 : 1);
  // The parent's result is checked only after waitpid, so that the child is collected even if the
  // adds here failed.
  bool parent_ok = add_shared(instance_, 200000);
  int child_status = 0;
  ASSERT_EQ(waitpid(child, &child_status, 0), child);
  EXPECT_TRUE(parent_ok);
  ASSERT_TRUE(WIFEXITED(child_status));
  EXPECT_EQ(WEXITSTATUS(child_status), 0);

  int file = isam_open_data_file("sh.dat", instance_);
  ASSERT_EQ(file, 0);
  isam_set_scramble(file, 1);
  ASSERT_EQ(isam_open_index(file, "sh.idx", "y", instance_), 0);
  // A multiset, so that a record stored twice shows as well as a lost one. File order depends on
  // how the two processes took turns and is not checked.
  std::multiset<uint32_t> expected;
  for (uint32_t base : {100000u, 200000u})
    for (int i = 0; i < kPerProcess; ++i) expected.insert(base + static_cast<uint32_t>(i) * 7919 % 1000);
  std::multiset<uint32_t> in_file;
  unsigned char record[16];
  int deleted = 0;
  for (int s = isam_read_first(file, record, &deleted, instance_); s == 0;
       s = isam_read_next(file, record, &deleted, instance_)) {
    uint32_t serial;
    std::memcpy(&serial, record, 4);
    in_file.insert(serial);
  }
  EXPECT_EQ(in_file, expected);
  std::vector<uint32_t> by_key;
  for (int s = isam_first_by_key(file, 0, 0, record, &deleted, instance_); s == 0;
       s = isam_next_by_key(file, 0, 0, record, &deleted, instance_)) {
    uint32_t serial;
    std::memcpy(&serial, record, 4);
    by_key.push_back(serial);
  }
  // By key the order does count: the walk must give the serials ascending, as the multiset holds
  // them.
  EXPECT_EQ(by_key, std::vector<uint32_t>(expected.begin(), expected.end()));
}

TEST_F(EngineTest, ACursorNoticesRecordsAddedByAnotherUser) {
  create_files(instance_);
  ASSERT_FALSE(HasFatalFailure());
  int other = isam_open_instance();
  ASSERT_GE(other, 0);
  ASSERT_EQ(isam_set_sharing('y', instance_), 0);
  ASSERT_EQ(isam_set_sharing('y', other), 0);
  int mine = isam_open_data_file("sh.dat", instance_);
  int theirs = isam_open_data_file("sh.dat", other);
  ASSERT_GE(mine, 0);
  ASSERT_GE(theirs, 0);
  isam_set_scramble(mine, 1);
  isam_set_scramble(theirs, 1);
  ASSERT_EQ(isam_open_index(mine, "sh.idx", "y", instance_), 0);
  ASSERT_EQ(isam_open_index(theirs, "sh.idx", "y", other), 0);
  for (uint32_t v : {10u, 20u, 30u}) {
    unsigned char record[4];
    std::memcpy(record, &v, 4);
    ASSERT_EQ(isam_add_record(mine, record, 4, 'y', instance_), 0);
  }
  unsigned char record[4];
  int deleted = 0;
  // Puts the cursor on 10. The other user then adds 15, exactly where the next step would go.
  ASSERT_EQ(isam_first_by_key(mine, 0, 0, record, &deleted, instance_), 0);
  uint32_t v = 15;
  unsigned char added[4];
  std::memcpy(added, &v, 4);
  ASSERT_EQ(isam_add_record(theirs, added, 4, 'y', other), 0);
  EXPECT_EQ(isam_next_by_key(mine, 0, 0, record, &deleted, instance_), isam::kChangedByOtherUser);
  // The header is current again: the walk goes on and sees the new key.
  ASSERT_EQ(isam_first_by_key(mine, 0, 0, record, &deleted, instance_), 0);
  ASSERT_EQ(isam_next_by_key(mine, 0, 0, record, &deleted, instance_), 0);
  std::memcpy(&v, record, 4);
  EXPECT_EQ(v, 15u);
  EXPECT_EQ(isam_close_file(theirs, other), 0);
  EXPECT_EQ(isam_close_file(mine, instance_), 0);
  isam_set_sharing('n', other);
  isam_set_sharing('n', instance_);
  isam_release_work_area(other);
  isam_close_instance(other);
}

namespace {

constexpr int kPresent = 200;
constexpr int kAddedByOther = 1000;

// Even keys from 0 to 398, each once, as 37 and 200 share no factor: 0, 74, 148 and so on.
uint32_t present_key(int i) { return static_cast<uint32_t>(2 * (i * 37 % kPresent)); }
// Odd keys from 1 to 1999, each once: 1, 1203, 405 and so on. They can't equal a present key, and
// those below 400 fall between present ones, so nodes holding these are split.
uint32_t added_key(int i) { return static_cast<uint32_t>(2 * (i * 601 % kAddedByOther) + 1); }

bool open_shared(int instance, int* file) {
  if (isam_set_sharing('y', instance) != 0) return false;
  *file = isam_open_data_file("sh.dat", instance);
  if (*file < 0) return false;
  isam_set_scramble(*file, 1);
  return isam_open_index(*file, "sh.idx", "y", instance) == 0;
}

// One pass: `kPresent` records, then another process adds more while this one
// finds each present key again and again. The number of finds that missed.
void find_while_another_adds(int instance, int* missed, int* failed) {
  std::filesystem::remove("sh.dat");
  std::filesystem::remove("sh.idx");
  create_files(instance);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  int file = isam_open_data_file("sh.dat", instance);
  ASSERT_EQ(file, 0);
  isam_set_scramble(file, 1);
  ASSERT_EQ(isam_open_index(file, "sh.idx", "y", instance), 0);
  for (int i = 0; i < kPresent; ++i) {
    uint32_t key = present_key(i);
    ASSERT_EQ(isam_add_record(file, &key, 4, 'y', instance), 0);
  }
  // Closed before the fork, so that each process opens the files itself, in shared mode.
  ASSERT_EQ(isam_close_file(file, instance), 0);

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_ends[0]);
    int mine = -1;
    bool ok = open_shared(instance, &mine);
    char ready = 'r';
    // The byte is sent even if opening failed, so the parent doesn't wait in vain. The failure
    // reaches it through the exit status.
    if (write(pipe_ends[1], &ready, 1) != 1) ok = false;
    for (int i = 0; ok && i < kAddedByOther; ++i) {
      uint32_t key = added_key(i);
      ok = isam_add_record(mine, &key, 4, 'y', instance) == 0;
    }
    ok = isam_close_file(mine, instance) == 0 && ok;
    _exit(ok ? 0 : 1);
  }
  // With this end left open the parent would itself count as a writer, and its read would block
  // forever if the child ended without sending the byte.
  close(pipe_ends[1]);
  ASSERT_TRUE(open_shared(instance, &file));
  char ready = 0;
  ASSERT_EQ(read(pipe_ends[0], &ready, 1), 1);
  close(pipe_ends[0]);
  int child_status = 0;
  for (bool running = true; running;) {
    // Asked before the finds and not after them, so one more full round runs once the child has
    // ended. waitpid gives 0 while it is still running.
    running = waitpid(child, &child_status, WNOHANG) == 0;
    for (int i = 0; i < kPresent; ++i) {
      uint32_t key = present_key(i), found = 0;
      int deleted = 0;
      int status = isam_find_by_key(file, 0, 0, &key, &found, &deleted, instance);
      // A key reported as not found is counted apart from other errors and wrong records, as it is
      // the sign of a search that went astray during a split.
      if (status == isam::kKeyNotFound) ++*missed;
      else if (status != 0 || found != key) ++*failed;
    }
  }
  ASSERT_TRUE(WIFEXITED(child_status));
  EXPECT_EQ(WEXITSTATUS(child_status), 0);
  // Everything the other process added is there as well.
  for (int i = 0; i < kAddedByOther; ++i) {
    uint32_t key = added_key(i), found = 0;
    int deleted = 0;
    EXPECT_EQ(isam_find_by_key(file, 0, 0, &key, &found, &deleted, instance), 0);
  }
  EXPECT_EQ(isam_close_file(file, instance), 0);
  isam_set_sharing('n', instance);
}

}  // namespace

TEST_F(EngineTest, FindNeverMissesAKeyWhileAnotherProcessSplitsNodes) {
  // Both counts add up over the passes, as the helper only increments them.
  int missed = 0, failed = 0;
  // A miss needs another user's split between two node reads of one search:
  // a few passes make one likely.
  for (int pass = 0; pass < 4; ++pass) {
    find_while_another_adds(instance_, &missed, &failed);
    ASSERT_FALSE(HasFatalFailure());
  }
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(failed, 0);
}

TEST(SharingProbe, MakesItsFileInTmpdir) {
  testsupport::ScratchDir dir;
  std::filesystem::create_directory("probe");
  std::string probe = (dir.path() / "probe").string();
  EXPECT_EQ(isam::probe_directory(probe.c_str()), probe);
  EXPECT_EQ(isam::probe_directory(""), ".");
  EXPECT_EQ(isam::probe_directory(nullptr), ".");
  // Non-blocking, so that the read below fails at once if the probe made no file there, instead of
  // hanging the test.
  int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, probe.c_str(), IN_CREATE | IN_DELETE), 0);
  const char* held = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the string getenv returned. Afterwards `held` only tells
  // whether the variable was set at all, so that an unset one is not left behind as empty.
  std::string saved = held != nullptr ? held : "";
  setenv("TMPDIR", probe.c_str(), 1);
  int support = isam::probe_sharing_support(isam::probe_directory(std::getenv("TMPDIR")));
  // The environment is put back before the first check of the result, so later tests in this
  // process see the old value.
  if (held != nullptr) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_EQ(support, isam::kSharingSupported);
  alignas(inotify_event) char events[4096];
  ssize_t got = read(watch, events, sizeof events);
  close(watch);
  EXPECT_GT(got, 0);  // the probe file was made (and removed) there
  EXPECT_TRUE(std::filesystem::is_empty(probe));
  // In a directory that doesn't exist no probe file can be made, and the answer is 0.
  EXPECT_EQ(isam::probe_sharing_support((dir.path() / "missing").string()), 0);
}
