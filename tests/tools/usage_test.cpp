// The command line itself: help, version, wrong usage.
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace tooltest {
namespace {

class UsageTest : public ToolTest {};

TEST_F(UsageTest, VersionIsTheProjectVersion) {
  ToolRun run = run_tool({"--version"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, std::string("objstore ") + OBJSTORE_EXPECTED_VERSION + "\n");
}

// The empty string stands for the tool without a command, whose usage line need only begin with
// "Usage: objstore ".
TEST_F(UsageTest, EveryHelpExplainsTheExitCodes) {
  for (const std::string command : {"", "ls", "show", "get", "import"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments;
    // Passing the empty string on would hand the tool an empty word as its command.
    if (!command.empty()) arguments.push_back(command);
    arguments.push_back("--help");
    ToolRun run = run_tool(arguments);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("Usage: objstore " + command), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  2  wrong usage"), std::string::npos) << run.out;
  }
}

TEST_F(UsageTest, WrongUsageExitsWithTwo) {
  // Covers no arguments, an unknown command, a missing operand, a bad option value and an unknown
  // option. The complaint goes to standard error with a pointer to --help, so nothing reaches a
  // script reading standard output.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"show"}, {"ls", "--format", "xml"}, {"ls", "--colour"}}) {
    ToolRun run = run_tool(arguments);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tooltest
