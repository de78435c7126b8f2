// The conventions every subcommand keeps: unknown subcommands named, "-" for
// standard input, failures in JSON, -q and -v, and import errors in the
// FILE:LINE: form with unprintable bytes shown.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace tooltest {
namespace {

using nlohmann::json;

// Runs the tool through the shell with `input` on its standard input.
ToolRun run_with_input(const std::string& input, const std::string& arguments) {
  // The input travels through a file, so its bytes never meet the shell. `arguments` is pasted
  // into the command line as it stands, so a caller must quote what the shell would change.
  testsupport::write_text("stdin-input", input);
  const std::string command = std::string(OBJSTORE_TOOL) + " " + arguments + " <stdin-input >stdout-out 2>stderr-out";
  ToolRun run;
  const int status = std::system(command.c_str());
  // WEXITSTATUS has a meaning only after a normal exit. A shell killed by a signal, or a
  // std::system that failed and gave -1, yields -1 here, which no expected exit code equals.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = testsupport::read_text("stdout-out");
  run.err = testsupport::read_text("stderr-out");
  return run;
}

class ConventionsTest : public ToolTest {};

TEST_F(ConventionsTest, AnUnknownSubcommandIsNamedWithTheKnownOnes) {
  // The match ends at "import", so subcommands listed after it do not disturb the test.
  ToolRun run = run_tool({"frobnicate", "x"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("unknown subcommand 'frobnicate'; the subcommands are: ls, show, get, import"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run_tool({"-q", "ls", "-v", "."}).exit_code, 2);  // -q and -v exclude each other
}

TEST_F(ConventionsTest, FailuresWithJsonGiveAnErrorObjectOnStandardOutput) {
  // Nothing creates these paths, so each run fails while opening its file, and the loop checks
  // that three subcommands shape that failure alike.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"show", "missing.wfz", "--format", "json"},
        std::vector<std::string>{"diff", "missing.wfz", "other.wfz", "--format", "json"},
        std::vector<std::string>{"graph", "missing.wfz", "--format", "json"}}) {
    SCOPED_TRACE(arguments[0]);
    ToolRun run = run_tool(arguments);
    EXPECT_EQ(run.exit_code, 2);
    // The error object must be the parseable content of standard output even though the run
    // failed, so a program reading JSON need not look at standard error.
    const json document = run.json();
    EXPECT_EQ(document["error"]["command"], arguments[0]);
    EXPECT_EQ(document["error"]["exit_code"], 2);
    // The wording is left open and just the path is required. For diff both paths are absent, and
    // the message has to name the first.
    EXPECT_NE(document["error"]["message"].get<std::string>().find("missing.wfz"), std::string::npos);
  }
}

TEST_F(ConventionsTest, VerboseSaysWhatWasReadAndQuietKeepsOnlyErrors) {
  write_plant();
  // -v stands before the subcommand here and -q after the operands below, so both places are
  // covered. The note goes to standard error, which keeps the graph on standard output usable.
  ToolRun verbose = run_tool({"-v", "graph", "plant.wfz"});
  EXPECT_EQ(verbose.exit_code, 0);
  EXPECT_NE(verbose.err.find("read container file 'plant.wfz': object file 'plant', 3 objects"), std::string::npos)
      << verbose.err;
  ToolRun quiet = run_tool({"graph", "plant.wfz", "-q"});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, "");
}

// One import that must be refused: `name` labels the trace and `text` is the exact input. A new
// case needs an `error` that names the failing line, counted from 1.
struct ImportCase {
  const char* name;
  std::string text;
  const char* legacy;  // "" or "--legacy"
  std::string error;   // standard error begins with it
};

TEST_F(ConventionsTest, ImportFromStandardInputReportsFileLineAndShowsBytesVisibly) {
  // Bytes that cannot be printed appear as \x and two upper-case hex digits, while the printable
  // "[2J" after the escape byte stays; sent raw, that sequence would clear a terminal. The long
  // line counts "s : " and the value without the newline: 4 + 6200 = 6204, above 6143. The two
  // stores word the missing colon differently, "code 29" against "status 29".
  const std::vector<ImportCase> cases{
      {"no colon", "object : A\nx : 1\nno colon\n", "", "<stdin>:3: error: the line has no ':' (code 29)\n  no colon\n"},
      {"binary bytes", "object : A\nbad \x01\x1b[2J\xff\n", "",
       "<stdin>:2: error: the line has no ':' (code 29)\n  bad \\x01\\x1B[2J\\xFF\n"},
      {"type before any object", "type : Machine\n", "",
       "<stdin>:1: error: a type or slot line before the first object line (code 50)\n"},
      {"object without name", "object :\n", "", "<stdin>:1: error: an object line without an object name (code 50)\n"},
      {"line too long", "object : A\ns : " + std::string(6200, 'v') + "\n", "",
       "<stdin>:2: error: line too long: 6204 characters, at most 6143\n"},
      {"line too long, legacy", "object : A\ns : " + std::string(6200, 'v') + "\n", "--legacy",
       "<stdin>:2: error: line too long: 6204 characters, at most 6143\n"},
      {"legacy no colon", "object : A\nno colon\n", "--legacy",
       "<stdin>:2: error: the line has no ':' (status 29)\n  no colon\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = run_with_input(c.text, std::string("import - --into target ") + c.legacy);
    EXPECT_EQ(run.exit_code, 1);
    // Comparing a prefix lets further output follow the expected lines. If standard error is
    // shorter, substr gives what there is and the comparison fails.
    EXPECT_EQ(run.err.substr(0, c.error.size()), c.error) << run.err;
    // In several cases "object : A" was read before the bad line, so these checks show that no
    // half-loaded target stays behind in either store.
    EXPECT_FALSE(std::filesystem::exists("target.wfz"));
    EXPECT_FALSE(std::filesystem::exists("target.d01"));
  }
  // The same target name now loads, which shows that the refused imports do not stand in the way
  // of a good one.
  ToolRun loaded = run_with_input("object : A\nx : 1\n", "import - --into target");
  EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_EQ(loaded.out, "imported <stdin> into target (object file target): 1 object, 1 slot\n");
  EXPECT_EQ(run_tool({"get", "target", "A", "x"}).out, "1\n");
}

}  // namespace
}  // namespace tooltest

namespace tooltest {
namespace {

TEST_F(ConventionsTest, SeveralPathsExportJsonAndReasonsForWhatFails) {
  write_plant();
  {
    // The block closes the stream, so the text is on disk before the tool reads it.
    std::ofstream text("plant.txt");
    text << "object : Machine\npower : 7.5\n";
  }
  ASSERT_EQ(run_tool({"import", "plant.txt", "--into", "old", "--legacy"}).exit_code, 0);

  // With several paths the JSON is one array with an element for each path, here a container and a
  // legacy set side by side.
  ToolRun both = run_tool({"ls", "plant.wfz", "old", "--format", "json"});
  EXPECT_EQ(both.exit_code, 0) << both.err;
  const json listed = both.json();
  ASSERT_TRUE(listed.is_array());
  EXPECT_EQ(listed.size(), 2u);
  // A path that fails does not suppress the others: `old` is still listed, and the exit code 2
  // reports the failure.
  ToolRun one_missing = run_tool({"ls", "old", "missing.wfz"});
  EXPECT_EQ(one_missing.exit_code, 2);
  EXPECT_NE(one_missing.out.find("old: legacy file set old"), std::string::npos) << one_missing.out;

  ToolRun exported = run_tool({"export", "old", "--format", "json"});
  EXPECT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_NE(exported.json()["listing"].get<std::string>().find("Object: Machine"), std::string::npos);
  ToolRun unwritable = run_tool({"export", "old", "-o", "no-such-dir/listing.txt"});
  EXPECT_EQ(unwritable.exit_code, 2);
  EXPECT_NE(unwritable.err.find("No such file or directory"), std::string::npos) << unwritable.err;

  // A set the store cannot open is named with the reason, not as "no file set".
  testsupport::write_text("old.d01", "garbage");
  // This step comes last because it ruins `old`, which the steps above read.
  ToolRun damaged = run_tool({"show", "old"});
  EXPECT_EQ(damaged.exit_code, 2);
  EXPECT_EQ(damaged.err.find("names no file set"), std::string::npos) << damaged.err;
  EXPECT_NE(damaged.err.find("old.d01"), std::string::npos) << damaged.err;
}

}  // namespace
}  // namespace tooltest
