// objstore: the command-line tool over the library's exports.
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "errors.h"
#include "output.h"

#ifndef OBJSTORE_VERSION
#error "OBJSTORE_VERSION must name the project version"
#endif

using namespace objstore_tool;

namespace {

// The first word that is not an option names the subcommand (the tool's own
// options take no values). Empty when there is none.
std::string subcommand_word(int argc, char** argv) {
  // Looks at the raw arguments before any parsing: "objstore -v ls dir" gives "ls". An option of
  // the tool that took a separate value would break this, as its value would be taken for the
  // subcommand.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return i + 1 < argc ? argv[i + 1] : "";
    // A lone "-" counts as a word, not as an option.
    if (argv[i][0] != '-' || argv[i][1] == '\0') return argv[i];
  }
  return "";
}

// A failure as --format json gives it on standard output.
void print_json_error(const std::string& command, const std::string& message, int code) {
  // Gives one object with the single key error, holding the command, the message and the exit
  // code.
  print_json({{"error", {{"command", command}, {"message", message}, {"exit_code", code}}}});
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "objstore: inspect, check, repair and convert object files, and load text object files into them.\n"
      "A FILE is a container file dir/N.wfz (or dir/N): the tool works in dir and uses its object file N;\n"
      "or a legacy file set dir/N, the member files dir/N.d01 .. dir/N.d05 (a SET).",
      "objstore"};
  app.set_version_flag("--version", "objstore " OBJSTORE_VERSION, "Print the version and exit");
  app.require_subcommand(1);
  // Both flags are bound by reference and get their values only in app.parse, so they are not
  // looked at before it.
  bool quiet = false;
  bool verbose = false;
  app.add_flag("-q,--quiet", quiet, "Print only errors on standard error: no warnings or progress");
  app.add_flag("-v,--verbose", verbose, "Also say on standard error what each command reads and does");
  // -q and -v may also follow the subcommand.
  app.fallthrough();
  // Set before the subcommands are made, which inherit it.
  app.footer(kExitCodeHelp);

  // Each entry pairs the parser's subcommand with the closure that runs it. The order here is also
  // the order of the names in the unknown-subcommand message.
  const std::vector<Command> commands{
      add_ls_command(app),
      add_show_command(app),
      add_get_command(app),
      add_import_command(app),
      add_export_command(app),
      add_check_command(app),
      add_fix_command(app),
      add_convert_command(app),
      add_diff_command(app),
      add_graph_command(app),
      add_salvage_command(app),
  };

  // Done ahead of the real parse so that a wrong name is answered with the list of valid ones. An
  // empty word, as with --help alone, goes straight on to the parser.
  const std::string word = subcommand_word(argc, argv);
  if (!word.empty()) {
    bool known = false;
    std::string names;
    for (const auto& command : commands) {
      known = known || command.app->check_name(word);
      names += (names.empty() ? "" : ", ") + command.app->get_name();
    }
    if (!known) {
      report("unknown subcommand " + quoted(word) + "; the subcommands are: " + names +
             " (objstore --help says what each does)");
      return static_cast<int>(ExitCode::usage);
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version end with 0; every other parse error is wrong usage.
    const int code = app.exit(error);
    return code == 0 ? 0 : static_cast<int>(ExitCode::usage);
  }

  // Tested after the parse, so --help and --version have already ended the program by then.
  if (quiet && verbose) {
    report("-q and -v exclude each other");
    return static_cast<int>(ExitCode::usage);
  }
  set_verbosity(quiet ? Verbosity::quiet : verbose ? Verbosity::verbose : Verbosity::normal);

  for (const auto& command : commands) {
    // require_subcommand(1) lets exactly one subcommand through, so the first match is the one to
    // run and the loop returns from it.
    if (!command.app->parsed()) continue;
    set_command_name(command.app->get_name());
    // The message goes out through report in any case. The JSON form on standard output is added
    // when --format json was parsed, so that a reader of JSON still gets a document.
    const auto fail = [&](const std::string& message, int code) {
      report(message);
      if (json_errors()) print_json_error(command.app->get_name(), message, code);
      return code;
    };
    try {
      const int code = command.run();
      // Output is buffered, so a failed write, on a full disk for example, may show only after the
      // flush. Testing the stream before it could return success for lost output.
      std::cout.flush();
      if (!std::cout) {
        report("cannot write to standard output");
        return static_cast<int>(ExitCode::usage);
      }
      return code;
    } catch (const ToolError& error) {
      // A ToolError carries its own exit code; other standard exceptions have none and end with
      // the usage code.
      return fail(error.what(), static_cast<int>(error.code()));
    } catch (const std::exception& error) {
      return fail(error.what(), static_cast<int>(ExitCode::usage));
    }
  }
  return static_cast<int>(ExitCode::usage);
}
