#pragma once
// The subcommands of objstore. Each lives in a source file of its own
// (NAME_command.cpp) and is added to the program by one line of main.cpp.
#include <functional>

#include <CLI/CLI.hpp>

namespace objstore_tool {

struct Command {
  CLI::App* app;             // the subcommand, with its options
  std::function<int()> run;  // runs it once the command line is parsed; the exit code
};

Command add_ls_command(CLI::App& root);
Command add_show_command(CLI::App& root);
Command add_get_command(CLI::App& root);
Command add_import_command(CLI::App& root);
Command add_export_command(CLI::App& root);
Command add_check_command(CLI::App& root);
Command add_fix_command(CLI::App& root);
Command add_convert_command(CLI::App& root);
Command add_diff_command(CLI::App& root);
Command add_graph_command(CLI::App& root);
Command add_salvage_command(CLI::App& root);

}  // namespace objstore_tool
