// objstore convert deletes only what its container holds, and objstore
// salvage carries what a damaged set's data files hold; both run as a user
// runs them, on sets the library writes and on damaged sets of the
// conversion's fixtures.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "objstore/legacy_store.h"
#include "tools/tool_fixture.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace tooltest {
namespace {

// The path is built from where this source file was compiled: two parents up from
// tests/tools/convert_salvage_test.cpp is tests, then convert/fixtures. The source tree must
// therefore still be there when the test runs.
const fs::path kFixtures = fs::path(__FILE__).parent_path().parent_path() / "convert" / "fixtures";

// Members that do not exist are left out of the map. Comparing two maps thus notices a deleted
// member as well as a changed byte, an empty map means the whole set is gone, and five entries
// mean it is complete.
std::map<std::string, std::vector<unsigned char>> member_bytes(const std::string& base) {
  std::map<std::string, std::vector<unsigned char>> bytes;
  for (int n = 1; n <= 5; ++n) {
    const std::string member = base + ".d0" + std::to_string(n);
    if (fs::exists(member)) bytes[member] = testsupport::read_bytes(member);
  }
  return bytes;
}

// copy_file carries the permission bits over, so a read-only fixture would give read-only copies.
// Owner write is added so that a set found unchanged was not merely protected by its permissions.
void copy_fixture(const std::string& fixture, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& file : fs::directory_iterator(kFixtures / fixture)) {
    fs::copy_file(file.path(), to / file.path().filename());
    fs::permissions(to / file.path().filename(), fs::perms::owner_write, fs::perm_options::add);
  }
}

// Writes 2 objects and 3 slots, totals that the expected outputs below repeat, so both must change
// together. ASSERT_* returns from this function alone: after a failure here the calling test still
// goes on.
void write_set(const std::string& base) {
  ASSERT_EQ(l_obj_initialize_old(), 1);
  ASSERT_EQ(l_obj_create_old(base.c_str()), 1);
  const char* b = base.c_str();
  ASSERT_EQ(l_obj_create_object_old(b, "Machine", ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old(b, "Machine", "Power", 7.5), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old(b, "Machine", "", "unnamed"), 1);
  ASSERT_EQ(l_obj_create_object_old(b, "Pump", "Machine"), 1);
  ASSERT_EQ(l_obj_add_slot_value_x_old(b, "Pump", "Ports", "in\nout"), 1);
  ASSERT_EQ(l_obj_terminate_old(), 1);
}

using ConvertToolTest = ToolTest;

// The first case of the fuzzing report: --verify said "0 differences" and
// deleted a set whose slot file held a record the index no longer reached.
TEST_F(ConvertToolTest, ADamagedSetIsKeptWhateverTheIndexWalkReads) {
  copy_fixture("convert-verify-damaged-slot-file", "lib");
  const auto before = member_bytes("lib/s");
  ToolRun run = run_tool({"convert", "lib", "--library", "--verify", "--format", "json"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // The comparison covers all members byte for byte, so a repair in place would fail the test just
  // as a deletion would.
  EXPECT_EQ(member_bytes("lib/s"), before);
  EXPECT_EQ(run.json()["sets"][0]["legacy_files"], "kept");
  EXPECT_FALSE(run.json()["sets"][0]["set_problems"].empty());
  EXPECT_NE(run.err.find("'s' is damaged (the slot record at offset 2990"), std::string::npos) << run.err;
}

TEST_F(ConvertToolTest, NoVerifyNeverDeletesAndARerunHasNothingToConvert) {
  fs::create_directory("lib");
  write_set("lib/plant");
  ToolRun run = run_tool({"convert", "lib", "--library", "--no-verify"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("(legacy files kept)"), std::string::npos) << run.out;
  EXPECT_EQ(member_bytes("lib/plant").size(), 5u);

  // The set is still there after the first run, so it is converted again although plant.wfz
  // exists. This time it is compared, and its members go once 0 differences are found.
  run = run_tool({"convert", "lib", "--library"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "plant: 2 objects, 3 slots, 0 differences -> plant.wfz (legacy files deleted)\n"
            "summary: 1 set, 1 converted; 2 objects, 3 slots, 0 differences\n");
  run = run_tool({"show", "lib/plant.wfz", "Machine", "--format", "json"});
  EXPECT_EQ(run.json()["objects"][0]["slots"][0]["name"], "") << run.out;

  // Just the container is left now. Finding no legacy set is a success with exit code 0, not an
  // error.
  run = run_tool({"convert", "lib", "--library"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "nothing to convert\n");
}

// A conversion killed while it deleted the members: the next run finishes.
TEST_F(ConvertToolTest, AHalfDeletedSetIsFinished) {
  fs::create_directory("lib");
  write_set("lib/plant");
  // This run leaves the container beside the legacy files. Removing two of the five members by
  // hand then gives the state a kill would leave.
  ASSERT_EQ(run_tool({"convert", "lib"}).exit_code, 0);
  fs::remove("lib/plant.d03");
  fs::remove("lib/plant.d04");
  ToolRun run = run_tool({"convert", "lib", "--library"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("plant: an earlier conversion had begun deleting its legacy files"), std::string::npos)
      << run.out;
  // The three members that were still there must be gone too.
  EXPECT_TRUE(member_bytes("lib/plant").empty());
}

TEST_F(ConvertToolTest, SalvageCarriesWhatTheDataFilesHoldAndKeepsTheSet) {
  copy_fixture("convert-verify-damaged-slot-file", "d");
  const auto before = member_bytes("d/s");
  ToolRun run = run_tool({"salvage", "d/s", "--into", "d/rescued.wfz", "--format", "json"});
  // Exit code 1 means that something was lost, not that nothing was written: the ls below opens
  // the rescued container. An undamaged set gives 0.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(member_bytes("d/s"), before);
  const json report = run.json();
  // These totals belong to the fixture: 30 objects and 115 slots were readable, and the one lost
  // record is the one at offset 2990 that convert also names.
  EXPECT_EQ(report["objects"], 30);
  EXPECT_EQ(report["slots"], 115);
  EXPECT_EQ(report["records_lost"], 1);
  EXPECT_NE(report["problems"][0].get<std::string>().find("offset 2990"), std::string::npos);
  run = run_tool({"ls", "d/rescued.wfz", "--format", "json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;

  fs::create_directory("ok");
  write_set("ok/plant");
  run = run_tool({"salvage", "ok/plant", "--into", "ok/copy.wfz"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The object file takes its name from the target, "copy", and not from the set "plant".
  EXPECT_EQ(run.out,
            "salvaged ok/plant into ok/copy.wfz (object file copy): 2 objects, 3 slots\n"
            "the legacy files of ok/plant are unchanged\n");
  // Three refusals with exit code 2: the target exists from the run above, the source set does not
  // exist, and --into is not given.
  EXPECT_EQ(run_tool({"salvage", "ok/plant", "--into", "ok/copy.wfz"}).exit_code, 2);
  EXPECT_EQ(run_tool({"salvage", "ok/none", "--into", "ok/other.wfz"}).exit_code, 2);
  EXPECT_EQ(run_tool({"salvage", "ok/plant"}).exit_code, 2);
}

// A slot whose owner is gone goes under a stand-in object.
TEST_F(ConvertToolTest, SalvagePutsSlotsWithoutOwnerUnderAStandIn) {
  fs::create_directory("d");
  write_set("d/plant");
  write_set("d/other");
  // The objects of another set: the slots of "Pump" (number 2) lose their owner.
  ASSERT_EQ(l_obj_initialize_old(), 1);
  // Pump was created second, hence number 2. It is deleted in `other`, and only that set's .d01 is
  // carried over, so the remaining members of `plant` still hold the slot "Ports" for an object
  // that .d01 no longer lists.
  ASSERT_EQ(l_obj_delete_object_old("d/other", "Pump"), 1);
  ASSERT_EQ(l_obj_terminate_old(), 1);
  // Without overwrite_existing, copy_file would fail because d/plant.d01 already exists.
  fs::copy_file("d/other.d01", "d/plant.d01", fs::copy_options::overwrite_existing);
  ToolRun run = run_tool({"salvage", "d/plant", "--into", "d/rescued.wfz"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.out.find("1 slot without a readable owner"), std::string::npos) << run.out;
  run = run_tool({"get", "d/rescued.wfz", "salvaged-owner-2", "Ports"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "in\nout\n");
}

}  // namespace
}  // namespace tooltest
