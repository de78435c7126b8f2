// import: text object files loaded through the tool, read back through the
// library.
#include <filesystem>
#include <string>
#include <vector>

#include "objstore/current_store.h"
#include "tool_fixture.h"
#include "tulvex32/container.h"

namespace tooltest {
namespace {

using nlohmann::json;

// This text declares two objects and three slots: Power, Maker and Ports. The "type" line sets the
// parent of Pump and is not counted as a slot. The comma after "in" carries the value on to the
// next line, so Ports is a two-element list that reads back as "in\nout".
const char* const kPlantText =
    "/* a small plant */\n"
    "object : Machine\n"
    "Power : 7.5\n"
    "Maker : Acme\n"
    "\n"
    "object : Pump\n"
    "type : Machine\n"
    "Ports : in,\n"
    "out\n";

struct Read {
  int result;
  std::string kind;
  std::string text;
  double number;
};

// The file argument is the bare object file name, without directory or extension, so the working
// directory must be the one that holds the container. The buffers start empty, so whatever the
// call does not write stays an empty string or 0.
Read read_back(const char* object, const char* slot, const char* file = "plant") {
  char text[6144] = "";
  char kind[2] = "";
  double number = 0;
  // The call fills the local buffers while the struct is being initialised, so they are copied
  // into it only afterwards.
  Read read{_zq_ld_8(file, object, slot, text, kind, &number, ""), "", "", 0};
  read.kind = kind;
  read.text = text;
  read.number = number;
  return read;
}

class ImportTest : public ToolTest {};

TEST_F(ImportTest, ImportMakesTheContainerThatTheLibraryReadsBack) {
  testsupport::write_text("plant.txt", kPlantText);
  std::filesystem::create_directory("site");
  ToolRun run = run_tool({"import", "plant.txt", "--into", "site/plant.wfz", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.json(), json::parse(R"({"text": "plant.txt", "file": "site/plant.wfz", "store": "current", "object_file": "plant",
      "mode": "replace", "loaded": true, "object_count": 2, "slot_count": 3})"));
  // A successful import leaves neither of these beside the text file, whereas a failed one keeps
  // its .obe report.
  EXPECT_FALSE(std::filesystem::exists("plant.obe"));
  EXPECT_FALSE(std::filesystem::exists("plant.p0"));

  // The library is asked for "plant" by name alone, so the test has to stand in the directory of
  // the container, and goes back before it lists "site" by its relative path.
  std::filesystem::current_path("site");
  Read power = read_back("Machine", "Power");
  EXPECT_EQ(power.result, 1);
  EXPECT_EQ(power.kind, "f");
  EXPECT_EQ(power.number, 7.5);
  Read ports = read_back("Pump", "Ports");
  EXPECT_EQ(ports.kind, "x");
  EXPECT_EQ(ports.text, "in\nout");
  char type[6144] = "";
  EXPECT_EQ(l_obj_get_object_type("plant", "Pump", type), 1);
  EXPECT_STREQ(type, "Machine");
  std::filesystem::current_path("..");
  // The container is all the import leaves in its directory.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator("site")) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"plant.wfz"});
}

TEST_F(ImportTest, AddKeepsTheObjectsThereAndReplaceDropsThem) {
  write_plant();
  testsupport::write_text("tank.txt", "object : Tank\nVolume : 30\n");
  ToolRun run = run_tool({"import", "tank.txt", "--into", "plant.wfz", "--add"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // write_plant gives 3 objects with 4 slots, and Tank adds one of each: 4 objects, 5 slots.
  EXPECT_EQ(run.out, "added tank.txt into plant.wfz (object file plant): 4 objects, 5 slots\n");
  EXPECT_FALSE(std::filesystem::exists("__tmp1.wfz"));
  EXPECT_EQ(read_back("Machine", "Maker").text, "Acme");
  EXPECT_EQ(read_back("Tank", "Volume").number, 30);

  ftRelease();
  // Without --add the mode is replace, so only Tank with its one slot is left of the file.
  run = run_tool({"import", "tank.txt", "--into", "plant.wfz"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "imported tank.txt into plant.wfz (object file plant): 1 object, 1 slot\n");
  EXPECT_EQ(_zq_ld_27("plant", "Machine"), 0);
  EXPECT_EQ(read_back("Tank", "Volume").number, 30);
}

TEST_F(ImportTest, ASyntaxErrorNamesFileAndLineWritesNothingAndExitsWithOne) {
  write_plant();
  const auto before = testsupport::read_bytes("plant.wfz");
  // The blank third line counts, which puts the faulty line at 4.
  testsupport::write_text("bad.txt", "object : Tank\nVolume : 30\n\nno colon here\nLevel : 2\n");

  ToolRun run = run_tool({"import", "bad.txt", "--into", "plant.wfz"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  // Comparing the position with 0 requires the message to open the error output, not just to occur
  // in it.
  EXPECT_EQ(run.err.find("bad.txt:4: error: the line has no ':' (code 29)\n  no colon here\n"), 0u) << run.err;
  EXPECT_NE(run.err.find("'plant.wfz' is left unchanged"), std::string::npos) << run.err;
  EXPECT_EQ(testsupport::read_bytes("plant.wfz"), before);
  EXPECT_TRUE(std::filesystem::exists("bad.obe"));

  // The same failure in JSON goes to the standard output, and the report is named by its full path
  // in the scratch directory.
  run = run_tool({"import", "bad.txt", "--into", "plant.wfz", "--format", "json"});
  EXPECT_EQ(run.exit_code, 1);
  const json error = run.json()["error"];
  EXPECT_EQ(error["line"], 4);
  EXPECT_EQ(error["text"], "no colon here");
  EXPECT_EQ(error["code"], 29);
  EXPECT_EQ(error["report_file"], (scratch_.path() / "bad.obe").string());
  EXPECT_EQ(testsupport::read_bytes("plant.wfz"), before);
}

// These cases exit with 2 because the import cannot start, while a syntax error inside a readable
// text exits with 1. An unreadable target is refused even in replace mode, so its bytes must still
// be there at the end, and --add must not create the container it misses.
TEST_F(ImportTest, ImportRefusesWhatItCannotDo) {
  write_plant();
  testsupport::write_text("tank.txt", "object : Tank\n");
  testsupport::write_text("broken.wfz", "not a container");
  struct Case {
    std::vector<std::string> arguments;
    std::string err_part;
  };
  const std::vector<Case> cases{
      {{"import", "missing.txt", "--into", "plant.wfz"}, "cannot read the text file 'missing.txt'"},
      {{"import", "tank.txt", "--into", "new.wfz", "--add"}, "no container file 'new.wfz' to add to"},
      {{"import", "tank.txt", "--into", "broken.wfz"}, "cannot read container file 'broken.wfz'"},
      {{"import", "tank.txt", "--into", "nowhere/plant.wfz"}, "no directory"},
      {{"import", "tank.txt"}, "--into is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err_part);
    ToolRun run = run_tool(c.arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
  }
  EXPECT_EQ(testsupport::read_text("broken.wfz"), "not a container");
  EXPECT_FALSE(std::filesystem::exists("new.wfz"));
}

}  // namespace
}  // namespace tooltest
