// export of a set whose listing would not import back: no listing, the
// object and slot named, exit code 1.
#include <string>

#include "objstore/legacy_store.h"
#include "tool_fixture.h"

namespace tooltest {
namespace {

TEST_F(ToolTest, ExportRefusesAListingThatWouldNotReadBack) {
  ASSERT_EQ(l_obj_initialize_old(), 1);
  ASSERT_EQ(l_obj_create_old("plant"), 1);
  ASSERT_EQ(l_obj_create_object_old("plant", "Pump", ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("plant", "Pump", "note", "see /* below"), 1);
  ASSERT_EQ(l_obj_terminate_old(), 1);

  ToolRun run = run_tool({"export", "plant"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot list legacy file set 'plant' so that it reads back: object \"Pump\", slot \"note\""),
            std::string::npos)
      << run.err;
  run = run_tool({"export", "plant", "-o", "listing.txt"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists("listing.txt"));
}

}  // namespace
}  // namespace tooltest
