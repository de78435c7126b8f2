// The reading subcommands (ls, show, get, export) never change a legacy set:
// sets of older versions and sets not closed cleanly are read from private
// copies, byte for byte as they were left; damaged sets are named and the
// exit code is 1.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "legacy/legacy_fixture.h"
#include "objstore/legacy_store.h"
#include "tool_fixture.h"

namespace tooltest {
namespace {

namespace fs = std::filesystem;

// Every file of the directory with its bytes.
std::map<std::string, std::vector<unsigned char>> directory_bytes(const fs::path& directory) {
  std::map<std::string, std::vector<unsigned char>> bytes;
  for (const auto& entry : fs::directory_iterator(directory)) {
    bytes[entry.path().filename().string()] = testsupport::read_bytes(entry.path());
  }
  return bytes;
}

const std::vector<legacytest::OldObject> kPlant = {
    {1, "Machine", "", {{"Power", 'f', "", 7.5}, {"Maker", 'c', "Acme Works", 0}}},
    {2, "Pump", "Machine", {{"Ports", 'x', "inlet\noutlet", 0}, {"Stages", 'f', "", 3}}},
    {3, "Valve", "Pump\nMachine", {}},
};

class ReadOnlyTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // The tool's private copies go here, so that the test sees them go.
    fs::create_directory("tmp");
    const char* previous = std::getenv("TMPDIR");
    if (previous != nullptr) previous_tmpdir_ = previous;
    had_tmpdir_ = previous != nullptr;
    setenv("TMPDIR", fs::absolute("tmp").c_str(), 1);
    fs::create_directory("sets");
  }
  void TearDown() override {
    if (had_tmpdir_)
      setenv("TMPDIR", previous_tmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    ToolTest::TearDown();
  }

  // Runs the tool and checks that it left the files of sets/ and tmp/ as
  // they were.
  ToolRun run_reading(const std::vector<std::string>& arguments) {
    const auto before = directory_bytes("sets");
    ToolRun run = run_tool(arguments);
    EXPECT_EQ(directory_bytes("sets"), before) << arguments[0];
    EXPECT_TRUE(fs::is_empty("tmp")) << arguments[0];
    return run;
  }

 private:
  std::string previous_tmpdir_;
  bool had_tmpdir_ = false;
};

TEST_F(ReadOnlyTest, SetsOfOlderVersionsAreReadFromPrivateCopies) {
  // What a tool killed while reading left: removed by the next copy.
  fs::create_directory("tmp/objstore-read-Left01");
  testsupport::write_text("tmp/objstore-read-Left01/s.d01", "copy");
  for (uint32_t version : {7839u, 13909u}) {
    SCOPED_TRACE(version);
    const std::string base = "sets/v" + std::to_string(version);
    legacytest::write_old_set(base, version, kPlant);
    ASSERT_FALSE(HasFatalFailure());

    ToolRun run = run_reading({"get", base, "Pump", "Ports"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "inlet\noutlet\n");
    EXPECT_EQ(run.err, "");
    run = run_reading({"get", base, "Valve", "Maker", "--inherit"});
    EXPECT_EQ(run.out, "Acme Works\n");
    run = run_reading({"show", base, "--inherit", "--format", "json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.json()["objects"].size(), 3u);
    run = run_reading({"ls", base, "--format", "json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.json()["slot_count"], 4);
    EXPECT_EQ(run.json()["damaged"], false);
    run = run_reading({"ls", "sets"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    run = run_reading({"export", base, "--objects", "Pump"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "\n\nObject: Pump\n        Type : Machine\n        Ports : inlet,\n                       outlet\n"
                       "        Stages : 3.000000");
    // The listing to a file beside the set: the only file added.
    const auto before = directory_bytes("sets");
    run = run_tool({"export", base, "-o", base + ".txt"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    auto after = directory_bytes("sets");
    after.erase(fs::path(base).filename().string() + ".txt");
    EXPECT_EQ(after, before);
    fs::remove(base + ".txt");
  }
}

TEST_F(ReadOnlyTest, ASetNotClosedCleanlyIsReadFromARecoveredCopyAndNamed) {
  legacytest::write_old_set("sets/plant", 7840, kPlant);
  ASSERT_FALSE(HasFatalFailure());
  // The mark of a set open for update whose writer stopped.
  std::vector<unsigned char> control = testsupport::read_bytes("sets/plant.d05");
  const double open_mark = 1.0;
  std::memcpy(control.data(), &open_mark, sizeof open_mark);
  testsupport::write_bytes("sets/plant.d05", control);

  struct Case {
    std::vector<std::string> arguments;
    std::string out;  // a part of what is shown
  };
  for (const Case& c : std::vector<Case>{{{"get", "sets/plant", "Machine", "Maker"}, "Acme Works\n"},
                                         {{"show", "sets/plant", "Pump"}, "inlet"},
                                         {{"ls", "sets/plant"}, "3 objects, 4 slots"},
                                         {{"export", "sets/plant"}, "Object: Valve"}}) {
    SCOPED_TRACE(c.arguments[0]);
    ToolRun run = run_reading(c.arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("legacy file set 'sets/plant' was not closed cleanly"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("read from a private copy"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  }
}

TEST_F(ReadOnlyTest, APrivateCopyThatALiveToolHoldsIsLeftAlone) {
  legacytest::write_old_set("sets/v7839", 7839, kPlant);
  ASSERT_FALSE(HasFatalFailure());
  fs::create_directory("tmp/objstore-read-Held01");
  testsupport::ChildHoldingLock reader("tmp/objstore-read-Held01", O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(reader.held());
  const ToolRun run = run_tool({"get", "sets/v7839", "Pump", "Stages"});
  EXPECT_EQ(run.out, "3\n");
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator("tmp"), fs::directory_iterator()),
            std::vector<fs::path>{fs::path("tmp/objstore-read-Held01")});
}

TEST_F(ReadOnlyTest, ASetWhoseWriterWasKilledIsLeftAsItWas) {
  legacytest::write_old_set("sets/plant", 7840, kPlant);
  ASSERT_FALSE(HasFatalFailure());
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A writer killed with the set open for update, after acknowledged writes.
    l_obj_initialize_old();
    l_obj_open_old("sets/plant");
    l_obj_create_object_old("sets/plant", "Tank", "Machine");
    l_obj_add_slot_value_n_old("sets/plant", "Tank", "Volume", 12);
    l_obj_add_slot_value_c_old("sets/plant", "Pump", "Maker", "Other Works");
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"show", "sets/plant"}, {"get", "sets/plant", "Machine", "Power"}, {"ls", "sets"}, {"export", "sets/plant"}}) {
    SCOPED_TRACE(arguments[0]);
    const ToolRun run = run_reading(arguments);
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.exit_code << run.err;
  }
}

TEST_F(ReadOnlyTest, ADamagedSetIsNamedAndTheExitCodeIsOne) {
  // A flipped length in the slot data file: slot 'service' of T-301 no
  // longer reads.
  const fs::path fixture = fs::path(__FILE__).parent_path() / "fixtures" / "damaged-slot-file";
  for (int n = 1; n <= 5; ++n) {
    const std::string member = "s.d0" + std::to_string(n);
    fs::copy_file(fixture / member, fs::path("sets") / member);
  }
  struct Case {
    std::vector<std::string> arguments;
    std::string out;  // a part of what is still shown
  };
  for (const Case& c : std::vector<Case>{{{"show", "sets/s", "T-301"}, "roof"},
                                         {{"get", "sets/s", "T-301", "roof"}, "external floating\n"},
                                         {{"ls", "sets/s"}, "30 objects, 115 slots (damaged)"},
                                         {{"ls", "sets"}, "1 damaged"},
                                         {{"export", "sets/s"}, "Object: T-301"}}) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    ToolRun run = run_reading(c.arguments);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("is damaged"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tooltest
