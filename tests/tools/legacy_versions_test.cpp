// Legacy sets written by another writer, in every version the library reads,
// convert with verification and come out of their containers whole.
#include <filesystem>
#include <string>
#include <vector>

#include "legacy/legacy_fixture.h"
#include "tool_fixture.h"

namespace tooltest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Writes the same three objects in three file versions and converts them in one run. Each set has
// 2 + 2 + 0 slots, so the totals are 3 × 3 = 9 objects and 3 × 4 = 12 slots.
TEST_F(ToolTest, SetsOfEveryVersionConvertWithoutDifferences) {
  const std::vector<legacytest::OldObject> objects = {
      {1, "Machine", "", {{"Power", 'f', "", 7.5}, {"Maker", 'c', "Acme Works", 0}}},
      {2, "Pump", "Machine", {{"Ports", 'x', "inlet\noutlet", 0}, {"Stages", 'f', "", 3}}},
      {3, "Valve", "Pump\nMachine", {}},
  };
  fs::create_directory("lib");
  for (uint32_t version : {7840u, 7839u, 13909u}) {
    legacytest::write_old_set("lib/v" + std::to_string(version), version, objects);
    // A failed ASSERT inside a helper returns from the helper alone, so the test has to look for
    // it here before going on. The set names must match the list further down.
    ASSERT_FALSE(HasFatalFailure());
  }
  ToolRun run = run_tool({"convert", "lib", "--library", "--verify", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.json()["totals"], json::parse(R"({"sets": 3, "converted": 3, "not_converted": 0, "differing": 0,
                                                  "objects": 9, "slots": 12, "differences": 0})"));
  for (const char* set : {"v7840", "v7839", "v13909"}) {
    SCOPED_TRACE(set);
    EXPECT_FALSE(fs::exists(std::string("lib/") + set + ".d01"));
    run = run_tool({"get", std::string("lib/") + set + ".wfz", "Pump", "Ports"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "inlet\noutlet\n");
    // Maker lies two steps up, from Valve through Pump to Machine, so this also shows that the
    // parent links survived the conversion.
    run = run_tool({"get", std::string("lib/") + set + ".wfz", "Valve", "Maker", "--inherit"});
    EXPECT_EQ(run.out, "Acme Works\n");
  }
}

}  // namespace
}  // namespace tooltest
