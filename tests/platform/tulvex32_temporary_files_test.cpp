// The temporary files of container commits: a commit killed while writing
// leaves its temporary file, the next commit of that container removes it,
// and a temporary file that a live process holds is left alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tulvex32/container.h"
#include "tulvex32/fault_injection.h"
#include "tulvex32/services.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temporary_files_of(const std::string& container) {
  std::vector<std::string> found;
  for (const auto& name : entries()) {
    if (name.rfind(container + ".tmp", 0) == 0) found.push_back(name);
  }
  return found;
}

bool commit(const char* path, const char* object_file) {
  FTZipFile zip(path);
  zip.SetDOFile(object_file);
  return zip.Store(true, true);
}

int kill_at_flush(ft_system_call call, void*) {
  if (call == FT_CALL_FSYNC) raise(SIGKILL);
  return 0;
}

// A child process that commits `path` and is killed once the new content is
// written, before it is flushed and renamed.
void commit_killed_before_rename(const char* path) {
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ft_set_system_call_hook(&kill_at_flush, nullptr);
    commit(path, "plant");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

class TemporaryFiles : public testsupport::InScratchDir {
 protected:
  void SetUp() override { ftRelease(); }
  void TearDown() override { ftRelease(); }
};

TEST_F(TemporaryFiles, TheNextCommitRemovesWhatAKilledCommitLeft) {
  ASSERT_TRUE(commit("plant.wfz", "plant"));
  const std::vector<unsigned char> committed = testsupport::read_bytes("plant.wfz");
  // A second killed commit already removes the file of the first.
  commit_killed_before_rename("plant.wfz");
  commit_killed_before_rename("plant.wfz");
  ASSERT_EQ(temporary_files_of("plant.wfz").size(), 1u);
  EXPECT_EQ(testsupport::read_bytes("plant.wfz"), committed);
  testsupport::write_text("plant.wfz.tmpZz9Yy8", "left by an older run");

  // Files of other names, also near misses of the pattern, stay.
  const std::vector<std::string> others = {"other.wfz.tmpAbC123", "plant.wfz.tmpAbC12", "plant.wfz.tmpAbC1234",
                                           "plant.wfz.tmp-bC123", "plant.wfz.bak"};
  for (const auto& name : others) testsupport::write_text(name, "keep");

  ASSERT_TRUE(commit("plant.wfz", "plant"));
  EXPECT_EQ(temporary_files_of("plant.wfz"),
            (std::vector<std::string>{"plant.wfz.tmp-bC123", "plant.wfz.tmpAbC12", "plant.wfz.tmpAbC1234"}));
  for (const auto& name : others) EXPECT_TRUE(fs::exists(name)) << name;
}

TEST_F(TemporaryFiles, ATemporaryFileThatALiveProcessHoldsIsLeftAlone) {
  ASSERT_TRUE(commit("plant.wfz", "plant"));
  commit_killed_before_rename("plant.wfz");
  ASSERT_EQ(temporary_files_of("plant.wfz").size(), 1u);
  const std::string stale = temporary_files_of("plant.wfz")[0];
  const std::string held = "plant.wfz.tmpHeld01";
  testsupport::write_text(held, "being written");

  // A live process holding the lock of a commit in progress.
  testsupport::ChildHoldingLock writer(held, O_RDWR);
  ASSERT_TRUE(writer.held());

  ASSERT_TRUE(commit("plant.wfz", "plant"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(held));

  // Once that process is gone, its file is stale too; removing the container
  // clears it as well.
  writer.release();
  FTZipFile empty("plant.wfz");
  ASSERT_TRUE(empty.Store(true, true));
  EXPECT_EQ(temporary_files_of("plant.wfz"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists("plant.wfz"));
}

}  // namespace
