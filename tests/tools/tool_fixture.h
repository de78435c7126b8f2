#pragma once
// Runs the objstore program as a user would, in the test's working directory,
// on object files the library writes through its exports.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace tooltest {

struct ToolRun {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  // Standard output parsed as JSON (a test failure when it does not parse).
  nlohmann::json json() const;
};

// Runs the tool with `arguments` and waits for it.
ToolRun run_tool(const std::vector<std::string>& arguments);

class ToolTest : public testsupport::InScratchDir {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `dir`/plant.wfz through the library, holding object file "plant":
  //   Machine  no type; Power f 7.5, Maker c "Acme"
  //   Pump     type Machine; Flow f 120, Ports x "in\nout"
  //   Valve    type "Pump\nMachine"; no slots
  static void write_plant(const std::string& dir = ".");

  std::vector<std::string> messages_;
};

}  // namespace tooltest
