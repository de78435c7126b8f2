#include "errors.h"

#include <iostream>

namespace objstore_tool {

const char* const kExitCodeHelp =
    "Exit codes:\n"
    "  0  success\n"
    "  1  the work found problems (damage, differences, syntax errors, an object or slot that is not there)\n"
    "  2  wrong usage, input that cannot be read, or output that cannot be written\n"
    "Data goes to standard output, errors and progress to standard error.";

namespace {
std::string& command_name() {
  static std::string name;
  return name;
}
Verbosity& verbosity() {
  static Verbosity level = Verbosity::normal;
  return level;
}
bool& json_requested() {
  static bool json = false;
  return json;
}
}  // namespace

void fail_usage(const std::string& message) { throw ToolError(ExitCode::usage, message); }

void fail_problem(const std::string& message) { throw ToolError(ExitCode::problems, message); }

void set_command_name(const std::string& name) { command_name() = name; }

void report(const std::string& message) {
  // Flushing first keeps data already printed ahead of the message when both streams go to the
  // same terminal.
  std::cout.flush();
  std::cerr << "objstore";
  // Until a name is set the prefix is just "objstore: ".
  if (!command_name().empty()) std::cerr << ' ' << command_name();
  std::cerr << ": " << message << '\n';
}

void set_verbosity(Verbosity level) { verbosity() = level; }

void warn(const std::string& message) {
  if (verbosity() != Verbosity::quiet) report(message);
}

void inform(const std::string& message) {
  if (verbosity() == Verbosity::verbose) report(message);
}

void set_json_errors(bool json) { json_requested() = json; }

bool json_errors() { return json_requested(); }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace objstore_tool
