// ls, show and get on container files the library wrote.
#include <filesystem>
#include <string>
#include <vector>

#include "objstore/current_store.h"
#include "tulvex32/container.h"
#include "tool_fixture.h"

namespace tooltest {
namespace {

using nlohmann::json;

// Each test starts with plant.wfz in the working directory: Machine with Maker and Power, Pump
// with Flow and Ports and the parent Machine, and Valve with two parents and no slots. That makes
// the 3 objects and 4 slots the tests count on.
class ReadingTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    write_plant();
  }
};

TEST_F(ReadingTest, ShowJsonGivesEveryObjectWithTypeKindsNumbersAndTexts) {
  ToolRun run = run_tool({"show", "plant.wfz", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Kind "f" fills the number and leaves the text null; kinds "c" and "x" do the reverse. The
  // parents are the type text split at its line breaks, and an object without a type has null
  // there and an empty list of parents.
  const json expected = json::parse(R"({
    "file": "plant.wfz", "store": "current", "object_file": "plant", "inherit": false,
    "objects": [
      {"name": "Machine", "type": null, "parents": [], "slots": [
        {"name": "Maker", "kind": "c", "number": null, "text": "Acme", "inherited_from": null},
        {"name": "Power", "kind": "f", "number": 7.5, "text": null, "inherited_from": null}]},
      {"name": "Pump", "type": "Machine", "parents": ["Machine"], "slots": [
        {"name": "Flow", "kind": "f", "number": 120.0, "text": null, "inherited_from": null},
        {"name": "Ports", "kind": "x", "number": null, "text": "in\nout", "inherited_from": null}]},
      {"name": "Valve", "type": "Pump\nMachine", "parents": ["Pump", "Machine"], "slots": []}],
    "missing": []})");
  // The whole document is compared, so a field added to or dropped from the output fails this
  // test.
  EXPECT_EQ(run.json(), expected);
}

TEST_F(ReadingTest, ShowTextAlignsSlotsAndPutsListElementsOnLinesOfTheirOwn) {
  // The extension may be left off, and the objects come out under the names asked for.
  ToolRun run = run_tool({"show", "plant", "Pump", "Valve"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The second element of Ports is indented to the text column, so it cannot be taken for another
  // slot.
  EXPECT_EQ(run.out,
            "object Pump\n"
            "  type: Machine\n"
            "  slot   kind  number  text\n"
            "  Flow   f     120\n"
            "  Ports  x             in\n"
            "                       out\n"
            "\n"
            "object Valve\n"
            "  type: Pump, Machine\n"
            "  (no slots)\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(ReadingTest, ShowInheritAddsInheritedSlotsDepthFirstWithTheirSource) {
  ToolRun run = run_tool({"show", "plant.wfz", "Valve", "--inherit", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json slots = run.json()["objects"][0]["slots"];
  std::vector<std::string> seen;
  for (const auto& slot : slots) {
    // Reading inherited_from as a string throws if it is null, so this loop also requires that no
    // slot is marked as Valve's own.
    seen.push_back(slot["name"].get<std::string>() + " from " + slot["inherited_from"].get<std::string>());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Flow from Pump", "Maker from Machine", "Ports from Pump",
                                            "Power from Machine"}));
  // Index 3 is Power, the last of the four names in order.
  EXPECT_EQ(slots[3]["number"], 7.5);

  // In text form the source follows the value, and the columns stay as wide as for the slots of
  // the object itself.
  run = run_tool({"show", "plant.wfz", "Pump", "--inherit"});
  EXPECT_NE(run.out.find("  Power  f     7.5           (inherited from Machine)\n"), std::string::npos) << run.out;
}

// A missing name does not stop the rest: Pump is still shown, and the document still parses, while
// the exit code 1, the "missing" list and the error output tell of the other.
TEST_F(ReadingTest, ShowOfAMissingObjectShowsTheOthersAndExitsWithOne) {
  ToolRun run = run_tool({"show", "plant.wfz", "Pump", "Nothing", "--format", "json"});
  EXPECT_EQ(run.exit_code, 1);
  const json document = run.json();
  EXPECT_EQ(document["objects"].size(), 1u);
  EXPECT_EQ(document["missing"], json::array({"Nothing"}));
  EXPECT_NE(run.err.find("no object 'Nothing' in 'plant.wfz'"), std::string::npos) << run.err;
}

TEST_F(ReadingTest, GetPrintsOneValueForScripts) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    std::string err_part;
  };
  // Exit code 1 means that the container was read but has no such object or slot; 2 means that the
  // container is missing or the arguments are incomplete. Slot names match without regard to case,
  // as "maker" finds Maker.
  const std::vector<Case> cases{
      {{"get", "plant.wfz", "Machine", "Power"}, 0, "7.5\n", ""},
      {{"get", "plant.wfz", "Machine", "maker"}, 0, "Acme\n", ""},
      {{"get", "plant.wfz", "Pump", "Ports"}, 0, "in\nout\n", ""},
      {{"get", "plant.wfz", "Valve", "type"}, 0, "Pump\nMachine\n", ""},
      {{"get", "plant.wfz", "Valve", "Power", "--inherit"}, 0, "7.5\n", ""},
      {{"get", "plant.wfz", "Valve", "Power"}, 1, "", "object 'Valve' of 'plant.wfz' has no slot 'Power'"},
      {{"get", "plant.wfz", "Valve", "Speed", "--inherit"}, 1, "", "has no slot 'Speed' and inherits none"},
      {{"get", "plant.wfz", "Tank", "Power"}, 1, "", "no object 'Tank' in 'plant.wfz'"},
      {{"get", "tank.wfz", "Tank", "Power"}, 2, "", "no such container file 'tank.wfz'"},
      {{"get", "plant.wfz", "Pump"}, 2, "", "SLOT is required"},
  };
  for (const auto& c : cases) {
    // The last case stops after the object name, so the fourth argument may be used only after the
    // size check.
    SCOPED_TRACE(c.arguments[2] + " " + (c.arguments.size() > 3 ? c.arguments[3] : ""));
    ToolRun run = run_tool(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    // A value that was found must come with no message at all, not merely without an error.
    if (c.err_part.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
    }
  }
}

TEST_F(ReadingTest, GetJsonNamesTheValueAndWhereItCameFrom) {
  ToolRun run = run_tool({"get", "plant", "Pump", "POWER", "--inherit", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The answer repeats the file and the slot as they were typed, "plant" and "POWER", not as they
  // are stored.
  EXPECT_EQ(run.json(), json::parse(R"({"kind": "f", "number": 7.5, "text": null, "inherited_from": "Machine",
      "file": "plant", "store": "current", "object_file": "plant", "object": "Pump", "slot": "POWER"})"));
}

TEST_F(ReadingTest, PathsInOtherDirectoriesAndRenamedCopiesAreFound) {
  write_plant("site/area");
  // The copy is named backup but still holds an object file named plant. Being the only one in the
  // container, it is found despite the different name.
  std::filesystem::copy_file("plant.wfz", "site/backup.wfz");
  // The last path differs from the file on disk in case alone and must still lead to it.
  for (const std::string path : {"site/area/plant.wfz", "site/area/plant", "site/backup.wfz", "site/BACKUP.WFZ"}) {
    SCOPED_TRACE(path);
    ToolRun run = run_tool({"get", path, "Machine", "Maker"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Acme\n");
  }
}

TEST_F(ReadingTest, LsOfAContainerListsItsObjectFileAndObjects) {
  ToolRun run = run_tool({"ls", "plant.wfz", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json document = run.json();
  EXPECT_EQ(document["kind"], "container");
  // Asked for one container, ls names its objects; for a directory it gives only the counts of an
  // object file.
  EXPECT_EQ(document["object_files"], json::parse(R"([{"name": "plant", "object_count": 3, "slot_count": 4,
      "objects": [{"name": "Machine", "type": null, "slot_count": 2},
                  {"name": "Pump", "type": "Machine", "slot_count": 2},
                  {"name": "Valve", "type": "Pump\nMachine", "slot_count": 0}]}])"));

  run = run_tool({"ls", "plant"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "plant: object file plant, 3 objects, 4 slots\n"
            "  object   type           slots\n"
            "  Machine                 2\n"
            "  Pump     Machine        2\n"
            "  Valve    Pump, Machine  0\n");
}

TEST_F(ReadingTest, LsOfADirectoryCountsEveryContainerAndReportsUnreadableOnes) {
  write_plant("site");
  // The container is written to disk by the commit, so it has to come before the copy into "site".
  // Tank has no slots, which makes it add one object and nothing else to the totals.
  ASSERT_EQ(_zq_ld_22("tank"), 1);  // the working directory's tank.wfz, one object
  ASSERT_EQ(_zq_ld_20("tank", "Tank", ""), 1);
  ASSERT_EQ(l_obj_commit(0), 1);
  std::filesystem::copy_file("tank.wfz", "site/tank.wfz");
  testsupport::write_text("site/broken.wfz", "not a container");
  testsupport::write_text("site/_$project.wfz", "<root><convertdo>true</convertdo></root>");

  ToolRun run = run_tool({"ls", "site", "--format", "json"});
  EXPECT_EQ(run.exit_code, 1);
  const json document = run.json();
  // The unreadable container still counts among the 3 containers, but only plant and tank give
  // object files: 3 + 1 = 4 objects and 4 + 0 = 4 slots. The project marker is in none of the
  // totals.
  EXPECT_EQ(document["totals"], json::parse(R"({"containers": 3, "object_files": 2, "objects": 4, "slots": 4,
      "legacy_sets": 0, "legacy_objects": 0, "legacy_slots": 0, "unreadable": 1})"));
  // Four entries in name order: the marker, broken, plant and tank. The indexes below rely on that
  // order.
  ASSERT_EQ(document["files"].size(), 4u);
  EXPECT_EQ(document["files"][0], json::parse(R"({"file": "_$project.wfz", "kind": "project marker"})"));
  EXPECT_EQ(document["files"][1]["file"], "broken.wfz");
  EXPECT_NE(document["files"][1]["error"].get<std::string>().find("broken.wfz"), std::string::npos);
  EXPECT_EQ(document["files"][3]["object_files"],
            json::parse(R"([{"name": "tank", "object_count": 1, "slot_count": 0}])"));
  EXPECT_NE(run.err.find("cannot read container file 'broken.wfz'"), std::string::npos) << run.err;

  // With the unreadable file gone the exit code turns to 0, so the marker by itself is no error.
  std::filesystem::remove("site/broken.wfz");
  run = run_tool({"ls", "site"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "file           object file       objects  slots\n"
            "_$project.wfz  (project marker)\n"
            "plant.wfz      plant             3        4\n"
            "tank.wfz       tank              1        0\n"
            "2 container files: 2 object files, 4 objects, 4 slots\n");
}

TEST_F(ReadingTest, AContainerWithSeveralObjectFilesIsListedWholeAndShownOnlyByName) {
  ASSERT_EQ(_zq_ld_22("multi"), 1);
  ASSERT_EQ(_zq_ld_20("multi", "A", ""), 1);
  // The second object file is added through the container that is already open. The library then
  // finds it by its own name, "second", and a single commit writes both.
  FTZipFile* zip = ftOpenZipFile("multi");
  ASSERT_NE(zip, nullptr);
  ASSERT_NE(zip->SetDOFile("second"), nullptr);
  ASSERT_EQ(_zq_ld_20("second", "B", ""), 1);
  ASSERT_EQ(l_obj_commit(0), 1);
  // Under the new name neither object file matches the container any more.
  std::filesystem::copy_file("multi.wfz", "other.wfz");

  ToolRun run = run_tool({"ls", "multi.wfz", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json files = run.json()["object_files"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["name"], "multi");
  EXPECT_EQ(files[1]["name"], "second");
  EXPECT_EQ(files[1]["objects"][0]["name"], "B");

  // The object file named like its container is the one taken, although there are two.
  run = run_tool({"get", "multi.wfz", "A", "type"});
  EXPECT_EQ(run.exit_code, 1) << run.err;  // found the object file; A has no type
  // With two object files and no matching name there is no single choice, so the tool refuses and
  // lists both names. A renamed container with just one object file is accepted.
  run = run_tool({"show", "other.wfz"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("container file 'other.wfz' holds no object file named 'other'; it holds 'multi', 'second'"),
            std::string::npos)
      << run.err;
}

TEST_F(ReadingTest, UnreadableOrMissingInputExitsWithTwoAndNamesTheFile) {
  testsupport::write_text("broken.wfz", "not a container");
  std::filesystem::create_directory("empty");
  struct Case {
    std::vector<std::string> arguments;
    std::string err_part;
  };
  // ls takes a directory but show does not, so an existing directory is an error for show only.
  // The message for ls on an unknown name therefore lists the three things it would have accepted.
  const std::vector<Case> cases{
      {{"show", "broken.wfz"}, "cannot read container file 'broken.wfz'"},
      {{"ls", "broken.wfz"}, "cannot read container file 'broken.wfz'"},
      {{"show", "empty"}, "'empty' is a directory"},
      {{"ls", "nowhere"}, "no such container file, legacy file set or directory: 'nowhere'"},
      {{"show", "nowhere/plant.wfz"}, "no such container file 'nowhere/plant.wfz'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    ToolRun run = run_tool(c.arguments);
    EXPECT_EQ(run.exit_code, 2);
    // Nothing may reach the standard output here, not even a heading, so a caller never gets half
    // a listing.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tooltest
