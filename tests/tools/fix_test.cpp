// objstore fix and check on damaged sets: every walk ends, the records the
// repair could not carry over are listed, and it exits 1 then.
#include <filesystem>
#include <string>

#include "tool_fixture.h"

namespace tooltest {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const char* name) {
  return fs::path(__FILE__).parent_path().parent_path() / "legacy" / "fixtures" / name;
}

void copy_fixture(const char* name, const std::string& to) {
  for (int n = 1; n <= 5; ++n) {
    std::string file = to + ".d0" + std::to_string(n);
    fs::copy_file(fixture(name) / ("s.d0" + std::to_string(n)), file, fs::copy_options::overwrite_existing);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  }
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(ToolTest, FixListsWhatItCouldNotCarryOverAndNeverSaysRepairedThen) {
  struct Case {
    const char* fixture;
    size_t dropped;        // lines of records not carried over
    size_t records;        // of them naming one record (the others name what a read could not reach)
    const char* names;     // a name the list gives
  };
  for (const Case& c : {Case{"type-text-without-end", 1, 1, "('pump')"},
                       Case{"index-walk-goes-round", 10, 7, "'object18'"}}) {
    SCOPED_TRACE(c.fixture);
    copy_fixture(c.fixture, "set");
    ToolRun check = run_tool({"check", "set"});
    EXPECT_EQ(check.exit_code, 1);
    ToolRun fix = run_tool({"fix", "set"});
    EXPECT_EQ(fix.exit_code, 1) << fix.err;
    EXPECT_NE(fix.out.find("the repair could not carry over " + std::to_string(c.dropped) +
                           " record(s); the backups set.bk1 .. set.bk5 still hold them"),
              std::string::npos)
        << fix.out;
    EXPECT_EQ(count(fix.out, ") not carried over: "), c.records) << fix.out;
    EXPECT_NE(fix.out.find(c.names), std::string::npos);
    EXPECT_EQ(fix.out.find("\nrepaired "), std::string::npos);
    // Run again on what the first run left: what it carried over stays.
    ToolRun again = run_tool({"fix", "set", "--format", "json"});
    EXPECT_TRUE(again.json()["not_carried_over"].empty()) << again.out;
    EXPECT_EQ(again.json()["repaired"], again.exit_code == 0);
  }
}

}  // namespace
}  // namespace tooltest
