// diff and graph on object files the library writes, in both stores.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "objstore/current_store.h"
#include "tulvex32/container.h"
#include "tool_fixture.h"

namespace tooltest {
namespace {

using nlohmann::json;

// A container file `name`.wfz holding object file `name`, built by `build`.
template <typename Build>
void write_container(const std::string& name, Build build) {
  // A test may write several containers in turn within this process, so ftRelease is called both
  // before the build and after the commit.
  ftRelease();
  ASSERT_EQ(_zq_ld_22(name.c_str()), 1);
  // An ASSERT_* that fails inside `build` returns from `build` alone. The commit still runs, but
  // the test counts as failed.
  build(name.c_str());
  ASSERT_EQ(l_obj_commit(0), 1);
  ftRelease();
}

// The common starting point of the diff tests: 2 objects and 3 slots. Pump has Machine as parent
// and no "Maker" of its own, which the test with --inherit relies on.
void base_plant(const char* f) {
  ASSERT_EQ(_zq_ld_20(f, "Machine", ""), 1);
  ASSERT_EQ(_zq_ld_12(f, "Machine", "Power", 7.5), 1);
  ASSERT_EQ(_zq_ld_13(f, "Machine", "Maker", "Acme"), 1);
  ASSERT_EQ(_zq_ld_20(f, "Pump", "Machine"), 1);
  ASSERT_EQ(_zq_ld_12(f, "Pump", "Flow", 120), 1);
}

class DiffGraphTest : public ToolTest {};

TEST_F(DiffGraphTest, DiffNamesEveryKindOfDifferenceAndExitsOneOnlyWhenTheFilesDiffer) {
  write_container("a", base_plant);
  write_container("same", base_plant);
  // `b` starts equal to `a`, and the four calls after base_plant make one difference each. Writing
  // a slot that exists replaces its value, so Power ends as 9.
  write_container("b", [](const char* f) {
    base_plant(f);
    ASSERT_EQ(_zq_ld_12(f, "Machine", "Power", 9), 1);       // number changed
    ASSERT_EQ(_zq_ld_13(f, "Pump", "Flow", "high"), 1);      // kind and text changed
    ASSERT_EQ(_zq_ld_13(f, "Pump", "Seal", "new"), 1);       // slot only in b
    ASSERT_EQ(_zq_ld_20(f, "Valve", "Pump"), 1);             // object only in b
  });

  ToolRun same = run_tool({"diff", "a.wfz", "same.wfz"});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(same.out, "0 differences between 'a.wfz' (2 objects) and 'same.wfz' (2 objects)\n");

  ToolRun text = run_tool({"diff", "a.wfz", "b.wfz"});
  EXPECT_EQ(text.exit_code, 1) << text.err;
  // Rows come in order of object and then slot. Flow differs in kind and in text but is one row,
  // so the total is 4: Power, Flow, Seal and Valve.
  EXPECT_EQ(text.out,
            "object 'Machine', slot 'Power': number 7.5 in 'a.wfz', 9 in 'b.wfz'\n"
            "object 'Pump', slot 'Flow': kind 'f' in 'a.wfz', 'c' in 'b.wfz'; text '' in 'a.wfz', 'high' in 'b.wfz'\n"
            "object 'Pump', slot 'Seal': only in 'b.wfz' (kind 'c', text 'new')\n"
            "object 'Valve': only in 'b.wfz'\n"
            "4 differences between 'a.wfz' (2 objects) and 'b.wfz' (3 objects)\n");

  // In the JSON, "a" and "b" mean the first and the second argument, not the file names. With the
  // arguments swapped, what b.wfz alone holds reads "only in a", side "a" has the number 9, and
  // side "b" has 2 objects.
  ToolRun reversed = run_tool({"diff", "b.wfz", "a.wfz", "--format", "json"});
  EXPECT_EQ(reversed.exit_code, 1);
  const json document = reversed.json();  // a copy: run.json() parses anew
  EXPECT_EQ(document["equal"], false);
  std::vector<std::string> changes;
  for (const auto& row : document["differences"]) changes.push_back(row["change"].get<std::string>());
  EXPECT_EQ(changes, (std::vector<std::string>{"slot changed", "slot changed", "slot only in a", "object only in a"}));
  // `fields` lists what differs within the slot. Power has the same kind on both sides, so only
  // "number" appears.
  EXPECT_EQ(document["differences"][0]["fields"], json({"number"}));
  EXPECT_EQ(document["differences"][0]["a"]["number"], 9.0);
  EXPECT_EQ(document["b"]["objects"], 2);
}

TEST_F(DiffGraphTest, DiffWithInheritComparesWhatInheritingReadsGive) {
  write_container("a", base_plant);
  write_container("b", [](const char* f) {
    base_plant(f);
    ASSERT_EQ(_zq_ld_13(f, "Machine", "Maker", "Zenith"), 1);
  });
  // Without --inherit the changed Maker counts once, at Machine where it is stored.
  ToolRun own = run_tool({"diff", "a.wfz", "b.wfz", "--format", "json"});
  const json own_rows = own.json()["differences"];
  EXPECT_EQ(own_rows.size(), 1u);
  ToolRun inherited = run_tool({"diff", "a.wfz", "b.wfz", "--inherit", "--format", "json"});
  EXPECT_EQ(inherited.exit_code, 1);
  const json rows = inherited.json()["differences"];
  // Pump reads Maker from Machine, so the one change now shows at both objects. The size is
  // asserted first because indexing a const json array past its end is undefined.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["object"], "Pump");
  EXPECT_EQ(rows[1]["a"]["inherited_from"], "Machine");
  EXPECT_EQ(rows[1]["b"]["text"], "Zenith");
}

TEST_F(DiffGraphTest, DiffComparesAContainerWithALegacySetOfTheSameText) {
  {
    // The text has values continued over a second line, both for the parents of Pump-1 and for its
    // ports, so the two importers must join such lines alike for the diff to be empty.
    std::ofstream text("plant.txt");
    text << "object : Machine\nvoltage : 400\nobject : Motor\nrpm : 1450\n"
            "object : Pump-1\ntype : Machine,\n       Motor\nports : inlet,\n        outlet\n";
  }
  ASSERT_EQ(run_tool({"import", "plant.txt", "--into", "plant"}).exit_code, 0);
  ASSERT_EQ(run_tool({"import", "plant.txt", "--into", "old", "--legacy"}).exit_code, 0);
  // With --inherit, what Pump-1 gets from its two parents, voltage and rpm, is compared as well.
  ToolRun run = run_tool({"diff", "plant.wfz", "old", "--inherit"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "0 differences between 'plant.wfz' (3 objects) and 'old' (3 objects), inherited slots included\n");
  ToolRun wrong = run_tool({"diff", "plant.wfz", "nothing-here"});
  // A path that cannot be opened gives 2, which keeps it apart from 1 for files that differ.
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_NE(wrong.err.find("'nothing-here'"), std::string::npos) << wrong.err;
}

class GraphTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // Parents are separated by newlines and need not exist: "Ghost" is never created, and Loop-A
    // names Loop-B before that object is made. The two loops are each other's parent, which gives
    // the cycle.
    write_container("g", [](const char* f) {
      ASSERT_EQ(_zq_ld_20(f, "Machine", ""), 1);
      ASSERT_EQ(_zq_ld_20(f, "Pump", "Machine"), 1);
      ASSERT_EQ(_zq_ld_20(f, "Pump-1", "Pump\nGhost"), 1);
      ASSERT_EQ(_zq_ld_20(f, "Loop-A", "Loop-B"), 1);
      ASSERT_EQ(_zq_ld_20(f, "Loop-B", "Loop-A"), 1);
    });
  }
};

TEST_F(GraphTest, DotShowsEveryParentMissingParentsDashedAndCyclesMarked) {
  ToolRun run = run_tool({"graph", "g.wfz"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The whole text is compared, so the order counts: objects by name, then the parent that is not
  // in the file, then edges by child with its parents as stored. Edges run from child to parent,
  // and rankdir=BT therefore draws parents above. "\\n" reaches DOT as a backslash and n, its line
  // break in a label.
  EXPECT_EQ(run.out,
            "digraph \"g\" {\n"
            "  rankdir=BT;\n"
            "  node [shape=box];\n"
            "  \"Loop-A\";\n"
            "  \"Loop-B\";\n"
            "  \"Machine\";\n"
            "  \"Pump\";\n"
            "  \"Pump-1\";\n"
            "  \"Ghost\" [style=dashed, label=\"Ghost\\n(not in the file)\"];\n"
            "  \"Loop-A\" -> \"Loop-B\" [color=red, label=\"cycle\"];\n"
            "  \"Loop-B\" -> \"Loop-A\" [color=red, label=\"cycle\"];\n"
            "  \"Pump\" -> \"Machine\";\n"
            "  \"Pump-1\" -> \"Pump\";\n"
            "  \"Pump-1\" -> \"Ghost\";\n"
            "}\n");
}

TEST_F(GraphTest, AnObjectGivesItsAncestorsAndDescendantsOnly) {
  ToolRun run = run_tool({"graph", "g.wfz", "Pump", "--format", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json graph = run.json();
  std::vector<std::string> nodes;
  for (const auto& node : graph["nodes"]) nodes.push_back(node["name"].get<std::string>());
  // Ghost is a parent of a descendant, neither ancestor nor descendant.
  EXPECT_EQ(nodes, (std::vector<std::string>{"Machine", "Pump", "Pump-1"}));
  // The edges are Pump to Machine and Pump-1 to Pump. The edge from Pump-1 to Ghost goes because
  // Ghost is no node here.
  EXPECT_EQ(graph["edges"].size(), 2u);
  // An object that the file does not hold gives 1, unlike a file that cannot be opened, which
  // gives 2.
  EXPECT_EQ(run_tool({"graph", "g.wfz", "Nobody"}).exit_code, 1);
}

TEST_F(GraphTest, SvgIsDrawnByGraphvizOrRefusedSayingItIsMissing) {
  const char* path = std::getenv("PATH");
  // The value is copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = path != nullptr ? path : "";
  // No directory "empty-path" is created, so dot cannot be found through PATH even on a machine
  // that has Graphviz.
  setenv("PATH", (std::filesystem::current_path() / "empty-path").c_str(), 1);
  ToolRun missing = run_tool({"graph", "g.wfz", "--format", "svg"});
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("graphviz"), std::string::npos) << missing.err;

  // The skip comes after the first half, so the refusal is tested on machines without Graphviz
  // too.
  if (std::system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "Graphviz's dot is not installed";
  ToolRun drawn = run_tool({"graph", "g.wfz", "--format", "svg"});
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  // Only the opening tag is looked for, since the drawing itself depends on the installed
  // Graphviz.
  EXPECT_NE(drawn.out.find("<svg"), std::string::npos);
}

}  // namespace
}  // namespace tooltest
