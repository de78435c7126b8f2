// objstore: the command-line tool over the library's exports.
#include <exception>
#include <iostream>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "errors.h"

#ifndef OBJSTORE_VERSION
#error "OBJSTORE_VERSION must name the project version"
#endif

using namespace objstore_tool;

int main(int argc, char** argv) {
  CLI::App app{
      "objstore: inspect, check, repair and convert object files, and load text object files into them.\n"
      "A FILE is a container file dir/N.wfz (or dir/N): the tool works in dir and uses its object file N;\n"
      "or a legacy file set dir/N, the member files dir/N.d01 .. dir/N.d05 (a SET).",
      "objstore"};
  app.set_version_flag("--version", "objstore " OBJSTORE_VERSION, "Print the version and exit");
  app.require_subcommand(1);
  // Set before the subcommands are made, which inherit it.
  app.footer(kExitCodeHelp);

  const std::vector<Command> commands{
      add_ls_command(app),
      add_show_command(app),
      add_get_command(app),
      add_import_command(app),
      add_export_command(app),
      add_check_command(app),
      add_fix_command(app),
      add_convert_command(app),
      add_salvage_command(app),
  };

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version end with 0; every other parse error is wrong usage.
    const int code = app.exit(error);
    return code == 0 ? 0 : static_cast<int>(ExitCode::usage);
  }

  for (const auto& command : commands) {
    if (!command.app->parsed()) continue;
    set_command_name(command.app->get_name());
    try {
      const int code = command.run();
      std::cout.flush();
      if (!std::cout) {
        report("cannot write to standard output");
        return static_cast<int>(ExitCode::usage);
      }
      return code;
    } catch (const ToolError& error) {
      report(error.what());
      return static_cast<int>(error.code());
    } catch (const std::exception& error) {
      report(error.what());
      return static_cast<int>(ExitCode::usage);
    }
  }
  return static_cast<int>(ExitCode::usage);
}
