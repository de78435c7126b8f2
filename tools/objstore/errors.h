#pragma once
// Exit codes of the tool, the error that ends a command, and messages on
// standard error. Every message names what went wrong and which file.
#include <stdexcept>
#include <string>

namespace objstore_tool {

enum class ExitCode : int {
  success = 0,   // the work is done and found nothing wrong
  problems = 1,  // the work found problems: damage, differences, a syntax
                 // error, an object or slot that is not there
  usage = 2,     // wrong usage, input that cannot be read, output that
                 // cannot be written
};

// The exit codes as the help of every command explains them.
extern const char* const kExitCodeHelp;

// Ends the running command; main prints "objstore COMMAND: message" on
// standard error and exits with the code.
class ToolError : public std::runtime_error {
 public:
  ToolError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

// Exit code 2: wrong usage, unreadable input, unwritable output.
[[noreturn]] void fail_usage(const std::string& message);
// Exit code 1: the work found a problem and cannot go on.
[[noreturn]] void fail_problem(const std::string& message);

// The name of the running command, for the prefix of every message.
void set_command_name(const std::string& name);
// Writes "objstore COMMAND: message" on standard error; the command goes on.
void report(const std::string& message);

// How much goes to standard error besides errors: -q keeps only errors,
// -v adds what each command read and did.
enum class Verbosity { quiet, normal, verbose };
void set_verbosity(Verbosity verbosity);
// A warning or progress: printed like report, but not with -q.
void warn(const std::string& message);
// Detail for -v only.
void inform(const std::string& message);

// --format json was asked for: a failure is then also given on standard
// output, as {"error": {...}}, so that a script reading the output sees it.
void set_json_errors(bool json);
bool json_errors();

// A name or path as messages show it: in single quotes.
std::string quoted(const std::string& text);

}  // namespace objstore_tool
