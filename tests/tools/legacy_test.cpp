// The tool on legacy file sets the library wrote: ls, show, get, import
// --legacy, export, check, fix and convert.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "objstore/legacy_store.h"
#include "tool_fixture.h"

namespace tooltest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Members that do not exist are left out of the map. Comparing two maps therefore also notices a
// member that was added or removed, an empty map means that no member is left, and a whole set
// gives five entries.
std::map<std::string, std::vector<unsigned char>> member_bytes(const std::string& base) {
  std::map<std::string, std::vector<unsigned char>> bytes;
  for (int n = 1; n <= 5; ++n) {
    const std::string member = base + ".d0" + std::to_string(n);
    if (fs::exists(member)) bytes[member] = testsupport::read_bytes(member);
  }
  return bytes;
}

// The source must have all five members, since copy_file throws on a missing one. Existing targets
// are overwritten, so the same target can be damaged and then restored for the next case.
void copy_set(const std::string& from, const std::string& to) {
  for (int n = 1; n <= 5; ++n) {
    fs::copy_file(from + ".d0" + std::to_string(n), to + ".d0" + std::to_string(n),
                  fs::copy_options::overwrite_existing);
  }
}

// The objects of show --format json without the fields naming the file.
json objects_of(const ToolRun& run) { return run.json()["objects"]; }

class LegacyToolTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    write_legacy_plant("plant");
  }

  // The legacy set `base` with the objects of write_plant (Machine's type
  // text is empty: a legacy object always has one).
  static void write_legacy_plant(const std::string& base) {
    // The order matters: the library is initialised, the set created, an object created before its
    // slots are added, and the library terminated before the tool opens the files. A failing
    // ASSERT leaves only this function, not the test that called it.
    ASSERT_EQ(l_obj_initialize_old(), 1);
    ASSERT_EQ(l_obj_create_old(base.c_str()), 1);
    const char* b = base.c_str();
    ASSERT_EQ(l_obj_create_object_old(b, "Machine", ""), 1);
    ASSERT_EQ(l_obj_add_slot_value_n_old(b, "Machine", "Power", 7.5), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old(b, "Machine", "Maker", "Acme"), 1);
    ASSERT_EQ(l_obj_create_object_old(b, "Pump", "Machine"), 1);
    ASSERT_EQ(l_obj_add_slot_value_n_old(b, "Pump", "Flow", 120), 1);
    ASSERT_EQ(l_obj_add_slot_value_x_old(b, "Pump", "Ports", "in\nout"), 1);
    // Valve names two parents, one to a line, and has no slots of its own, so whatever it shows
    // with --inherit comes from Pump or Machine.
    ASSERT_EQ(l_obj_create_object_old(b, "Valve", "Pump\nMachine"), 1);
    ASSERT_EQ(l_obj_terminate_old(), 1);
  }

  // Slots are expected in name order, not in the order written: Maker comes before Power although
  // Power was added first. The same value serves for the original set, for one imported from a
  // listing, for a repaired one and for a converted container, so an empty type has to stay "" and
  // not become null on those ways.
  static json expected_objects() {
    return json::parse(R"([
      {"name": "Machine", "type": "", "parents": [], "slots": [
        {"name": "Maker", "kind": "c", "number": null, "text": "Acme", "inherited_from": null},
        {"name": "Power", "kind": "f", "number": 7.5, "text": null, "inherited_from": null}]},
      {"name": "Pump", "type": "Machine", "parents": ["Machine"], "slots": [
        {"name": "Flow", "kind": "f", "number": 120.0, "text": null, "inherited_from": null},
        {"name": "Ports", "kind": "x", "number": null, "text": "in\nout", "inherited_from": null}]},
      {"name": "Valve", "type": "Pump\nMachine", "parents": ["Pump", "Machine"], "slots": []}])");
  }
};

TEST_F(LegacyToolTest, ShowGetAndLsReadTheSetWithoutWritingIt) {
  // Taken before the first run and compared after the last one, so a write by one of the reading
  // commands in between shows up.
  const auto before = member_bytes("plant");
  ToolRun run = run_tool({"show", "plant", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.json()["store"], "legacy");
  EXPECT_EQ(objects_of(run), expected_objects());

  // A set can be named by one of its member files as well as by its base name.
  run = run_tool({"show", "plant.d01", "Valve", "--inherit", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json slots = objects_of(run)[0]["slots"];
  std::vector<std::string> seen;
  for (const auto& slot : slots) {
    seen.push_back(slot["name"].get<std::string>() + " from " + slot["inherited_from"].get<std::string>());
  }
  // Flow and Ports come from Pump, Maker and Power from Machine, and the merged list is in name
  // order again.
  EXPECT_EQ(seen, (std::vector<std::string>{"Flow from Pump", "Maker from Machine", "Ports from Pump",
                                            "Power from Machine"}));

  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
  };
  // A slot that is only inherited is not found without --inherit. That and an unknown object give
  // exit code 1 with nothing on the standard output, so a script cannot take a message for a
  // value. The type is fetched as if it were a slot, though it is not in the slot counts.
  for (const Case& c : std::vector<Case>{
           {{"get", "plant", "Pump", "Ports"}, 0, "in\nout\n"},
           {{"get", "plant", "Valve", "Power", "--inherit"}, 0, "7.5\n"},
           {{"get", "plant", "Valve", "type"}, 0, "Pump\nMachine\n"},
           {{"get", "plant", "Valve", "Power"}, 1, ""},
           {{"get", "plant", "Nobody", "Power"}, 1, ""},
       }) {
    SCOPED_TRACE(c.arguments[2] + " " + c.arguments[3]);
    run = run_tool(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  // Pump has no Power of its own; its type text leads to Machine, which holds 7.5.
  run = run_tool({"get", "plant", "Pump", "Power", "--inherit", "--format", "json"});
  EXPECT_EQ(run.json()["inherited_from"], "Machine");
  EXPECT_EQ(run.json()["number"], 7.5);

  run = run_tool({"ls", "plant", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.json()["kind"], "legacy set");
  EXPECT_EQ(run.json()["object_count"], 3);
  EXPECT_EQ(run.json()["slot_count"], 4);
  EXPECT_EQ(run.json()["objects"][1], json::parse(R"({"name": "Pump", "type": "Machine", "slot_count": 2})"));
  run = run_tool({"ls", "plant"});
  // The text form joins the parents of Valve with a comma, where the JSON form keeps the line
  // break of the type text.
  EXPECT_EQ(run.out,
            "plant: legacy file set plant, 3 objects, 4 slots\n"
            "  object   type           slots\n"
            "  Machine                 2\n"
            "  Pump     Machine        2\n"
            "  Valve    Pump, Machine  0\n");
  EXPECT_EQ(member_bytes("plant"), before);
}

TEST_F(LegacyToolTest, LsOfADirectoryListsContainersAndLegacySets) {
  // The container plant.wfz now lies beside the legacy set plant, and the two are counted apart
  // although they share a base name.
  write_plant();
  // A single member file is enough to be listed as a set. It raises legacy_sets to 2 and
  // unreadable to 1, and makes the exit code 1, while the object and slot totals still come from
  // the readable set: 3 and 4.
  testsupport::write_text("lonely.d01", "not a data file");
  ToolRun run = run_tool({"ls", ".", "--format", "json"});
  EXPECT_EQ(run.exit_code, 1);
  const json totals = run.json()["totals"];
  EXPECT_EQ(totals["containers"], 1);
  EXPECT_EQ(totals["legacy_sets"], 2);
  EXPECT_EQ(totals["legacy_objects"], 3);
  EXPECT_EQ(totals["legacy_slots"], 4);
  EXPECT_EQ(totals["unreadable"], 1);
  EXPECT_NE(run.err.find("'lonely'"), std::string::npos) << run.err;

  run = run_tool({"ls", "."});
  EXPECT_NE(run.out.find("plant.d0*   plant (legacy set)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("lonely.d0*  (legacy set, cannot be read)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("; 2 legacy file sets: 3 objects, 4 slots; 1 cannot be read\n"), std::string::npos)
      << run.out;
}

TEST_F(LegacyToolTest, ExportReadsBackThroughImportLegacy) {
  ToolRun run = run_tool({"export", "plant"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Object: Pump"), std::string::npos) << run.out;
  testsupport::write_text("listing.txt", run.out);

  // With --legacy the target is a base name and not a container file. The set does not exist yet,
  // so the import creates it.
  run = run_tool({"import", "listing.txt", "--into", "copy", "--legacy"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "imported listing.txt into legacy file set copy: 3 objects, 4 slots\n");
  // The round trip has to keep the empty type of Machine, the two parents of Valve and the line
  // break in Ports, not just the counts.
  EXPECT_EQ(objects_of(run_tool({"show", "copy", "--format", "json"})), expected_objects());

  // To a file, and only the objects named.
  run = run_tool({"export", "plant", "-o", "pump.txt", "--objects", "Pump,Valve"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  run = run_tool({"import", "pump.txt", "--into", "pumps", "--legacy", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Only the two named objects are in the listing. Their parent Machine is not pulled in, and the
  // import accepts types that name an object the new set does not have.
  EXPECT_EQ(run.json()["object_count"], 2);
  EXPECT_EQ(run_tool({"show", "pumps", "--format", "json"}).json()["objects"][0]["name"], "Pump");

  // One unknown name among the objects gives exit code 1, whereas a set that does not exist gives
  // 2.
  run = run_tool({"export", "plant", "--objects", "Pump,Nobody"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("no object 'Nobody' in 'plant'"), std::string::npos) << run.err;
  EXPECT_EQ(run_tool({"export", "nothing"}).exit_code, 2);
}

TEST_F(LegacyToolTest, ImportLegacyWithASyntaxErrorNamesFileAndLineAndLeavesTheSetAlone) {
  testsupport::write_text("bad.txt", "object : Tank\nVolume : 12\nno colon here\n");
  const auto before = member_bytes("plant");
  // Both modes have to leave the set byte for byte as it was, so the snapshot taken before the
  // loop holds for the two passes.
  for (const char* mode : {"replace", "add"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> arguments{"import", "bad.txt", "--into", "plant", "--legacy", "--format", "json"};
    if (std::string(mode) == "add") arguments.push_back("--add");
    ToolRun run = run_tool(arguments);
    EXPECT_EQ(run.exit_code, 1);
    const json error = run.json()["error"];
    EXPECT_EQ(error["line"], 3);
    EXPECT_EQ(error["text"], "no colon here");
    EXPECT_EQ(error["code"], 29);
    // The legacy import calls the number a status, where the import into a container calls it a
    // code. The value 29 is the same for a line without a colon.
    EXPECT_EQ(run.err.find("bad.txt:3: error: the line has no ':' (status 29)\n  no colon here\n"), 0u) << run.err;
    // The JSON error carries the text of the report itself, not the path of a report file.
    EXPECT_NE(error["report"].get<std::string>().find(">>>no colon here<<<\n     VEM - error 29."), std::string::npos);
    EXPECT_NE(run.err.find("'plant' is left unchanged"), std::string::npos) << run.err;
    EXPECT_EQ(member_bytes("plant"), before);
  }
  // The failed imports must not leave a set of this name beside the real one.
  EXPECT_FALSE(fs::exists("plant.objstore-import.d01"));

  testsupport::write_text("tank.txt", "object : Tank\nVolume : 12\n");
  // After two refused imports the set still takes a correct one: 3 objects and 4 slots become 4
  // and 5.
  ToolRun run = run_tool({"import", "tank.txt", "--into", "plant", "--legacy", "--add"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "added tank.txt into legacy file set plant: 4 objects, 5 slots\n");
  EXPECT_EQ(run_tool({"get", "plant", "Tank", "Volume"}).out, "12\n");
}

TEST_F(LegacyToolTest, CheckFindsDamageAndFixRepairsIt) {
  ToolRun run = run_tool({"check", "plant", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.json()["verdict"], "sound");
  // The four slots are Power, Maker, Flow and Ports, so a sound set reaches all of them by key.
  EXPECT_EQ(run.json()["slots"]["reachable_by_key"], 4);

  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; they work on the
    // fixed set name "damaged", which must have been copied before the call.
    void (*damage)();
    const char* finding;
  };
  const std::vector<Case> cases{
      {"truncated data file", [] { testsupport::shrink_file("damaged.d02", 60); }, "slot data file"},
      {"garbage index node",
       [] {
         auto bytes = testsupport::read_bytes("damaged.d03");
         // The first 1062 bytes stay as they are and the rest gets a repeatable pattern: at i =
         // 1062 the value is 39305, which is cut to the byte 137. The damage is thus the same in
         // each run.
         for (size_t i = 1062; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
         testsupport::write_bytes("damaged.d03", bytes);
       },
       "object index"},
      {"missing member file", [] { fs::remove("damaged.d04"); }, "damaged.d04 is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copying the whole set again undoes the damage of the case before, including a shortened
    // member.
    copy_set("plant", "damaged");
    c.damage();
    const auto before = member_bytes("damaged");
    run = run_tool({"check", "damaged"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    // The first word is the name of the set, the second the verdict.
    EXPECT_NE(run.out.find("damaged: damaged"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.finding), std::string::npos) << run.out;
    // The check only reports: it neither repairs the set nor puts back the missing member.
    EXPECT_EQ(member_bytes("damaged"), before);
  }

  // The garbage index is rebuilt; the old files stay in the backups.
  copy_set("plant", "damaged");
  // Index 1 is the garbage index node, so the order of the cases matters here.
  cases[1].damage();
  // Read before the repair, because fix replaces damaged.d03; the backup numbered 3 must hold
  // exactly these bytes.
  const auto damaged = testsupport::read_bytes("damaged.d03");
  run = run_tool({"fix", "damaged", "--format", "json"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.json()["before"]["verdict"], "damaged");
  EXPECT_EQ(run.json()["after"]["verdict"], "sound");
  EXPECT_EQ(testsupport::read_bytes("damaged.bk3"), damaged);
  // Exit code 0 and a sound verdict would not show a lost record, so the objects are compared as
  // well.
  EXPECT_EQ(objects_of(run_tool({"show", "damaged", "--format", "json"})), expected_objects());

  EXPECT_EQ(run_tool({"check", "nothing"}).exit_code, 2);
  EXPECT_EQ(run_tool({"fix", "nothing"}).exit_code, 2);
}

TEST_F(LegacyToolTest, ConvertVerifiesEachSetAndKeepsTheOneThatCannotBeRead) {
  fs::create_directory("lib");
  write_legacy_plant("lib/plant");
  write_legacy_plant("lib/spare");
  copy_set("lib/plant", "lib/broken");
  // Removed before the snapshot, so the snapshot holds the four members that are left, and the
  // conversion must keep just those.
  fs::remove("lib/broken.d03");
  const auto broken = member_bytes("lib/broken");

  ToolRun run = run_tool({"convert", "lib", "--library", "--format", "json"});
  EXPECT_EQ(run.exit_code, 1);
  const json document = run.json();
  // The two sets that convert give 2 x 3 = 6 objects and 2 x 4 = 8 slots. The broken one adds
  // nothing to these totals but still makes the exit code 1.
  EXPECT_EQ(document["totals"], json::parse(R"({"sets": 3, "converted": 2, "not_converted": 1, "differing": 0,
                                               "objects": 6, "slots": 8, "differences": 0})"));
  // The sets are reported in name order, which puts "broken" first.
  EXPECT_EQ(document["sets"][0]["set"], "broken");
  EXPECT_EQ(document["sets"][0]["legacy_files"], "kept");
  EXPECT_NE(run.err.find("'broken' was not converted and keeps its legacy files"), std::string::npos) << run.err;
  EXPECT_EQ(member_bytes("lib/broken"), broken);
  EXPECT_FALSE(fs::exists("lib/broken.wfz"));
  for (const char* set : {"plant", "spare"}) {
    SCOPED_TRACE(set);
    // In library mode a converted set loses its legacy files, so the container is the only place
    // left to read the objects from.
    EXPECT_TRUE(member_bytes(std::string("lib/") + set).empty());
    run = run_tool({"show", std::string("lib/") + set + ".wfz", "--format", "json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(objects_of(run), expected_objects());
  }

  // Project mode keeps the legacy files and marks the directory only when
  // every set converted.
  fs::create_directory("prj");
  write_legacy_plant("prj/plant");
  run = run_tool({"convert", "prj", "--project"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "plant: 3 objects, 4 slots, 0 differences -> plant.wfz (legacy files kept)\n"
            "summary: 1 set, 1 converted; 3 objects, 4 slots, 0 differences\n"
            "marked prj as a converted project (_$project.wfz)\n");
  EXPECT_EQ(testsupport::read_text("prj/_$project.wfz"), "<root><convertdo>true</convertdo></root>");
  EXPECT_EQ(member_bytes("prj/plant").size(), 5u);

  copy_set("prj/plant", "prj/broken");
  fs::remove("prj/broken.d05");
  // The marker of the successful run has to go first; otherwise its presence after the next run
  // would prove nothing.
  fs::remove("prj/_$project.wfz");
  // One set without its fifth member is enough to withhold the marker and give exit code 1, also
  // when the comparison is switched off.
  run = run_tool({"convert", "prj", "--project", "--no-verify"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(fs::exists("prj/_$project.wfz"));
  EXPECT_NE(run.out.find("(not verified)"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tooltest
