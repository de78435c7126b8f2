// objstore graph FILE [OBJECT]: the inheritance graph in Graphviz DOT, or
// drawn as SVG by Graphviz's dot.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "errors.h"
#include "inheritance_graph.h"
#include "legacy_set.h"
#include "location.h"
#include "output.h"
#include "whole_file.h"

// Prints the inheritance graph of an object file, or of the part around one object, as DOT, JSON
// or SVG. run_graph reads the whole file, builds the graph and then either turns it into JSON or
// makes DOT text. That DOT text is printed as it is or piped by draw_svg into a child process,
// which inherits this process's environment and standard output.
extern char** environ;

using json = nlohmann::ordered_json;

namespace objstore_tool {

namespace {

struct GraphOptions {
  std::string file;
  // Empty means that no OBJECT was given and the whole file is graphed; JSON then shows null.
  std::string object;
  std::string format = "dot";
};

// Edges hold indexes into graph.nodes, and the JSON replaces them by names: an edge from 0 to 2 is
// written with the names of nodes[0] and nodes[2].
json graph_json(const GraphOptions& options, const WholeFile& file, const InheritanceGraph& graph) {
  json nodes = json::array();
  for (const auto& node : graph.nodes) nodes.push_back({{"name", node.name}, {"in_file", node.in_file}});
  json edges = json::array();
  for (const auto& edge : graph.edges) {
    edges.push_back(
        {{"from", graph.nodes[edge.from].name}, {"to", graph.nodes[edge.to].name}, {"cycle", edge.cycle}});
  }
  return {{"file", options.file},
          {"store", file.store},
          {"object_file", file.object_file},
          {"object", options.object.empty() ? json(nullptr) : json(options.object)},
          {"nodes", std::move(nodes)},
          {"edges", std::move(edges)}};
}

// Runs Graphviz's dot (found on PATH, no shell) with the DOT text on its
// standard input and its SVG on ours.
void draw_svg(const std::string& dot) {
  int input[2];
  if (pipe(input) != 0) fail_usage(std::string("cannot start Graphviz's dot: ") + std::strerror(errno));
  // The child writes to the same standard output, so text still buffered here must go out first to
  // keep its place.
  std::cout.flush();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, input[0]);
  // The child must not keep its copy of the write end, or it would never see the end of its input.
  posix_spawn_file_actions_addclose(&actions, input[1]);
  char program[] = "dot";
  char format[] = "-Tsvg";
  char* arguments[] = {program, format, nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program, &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the child holding the only read end, a write fails once dot is gone instead of blocking
  // on a full pipe.
  close(input[0]);
  // posix_spawnp returns the error number itself, so the messages use spawned and not errno.
  if (spawned != 0) {
    close(input[1]);
    if (spawned == ENOENT) {
      fail_usage(
          "--format svg needs Graphviz's dot, which is not installed (no 'dot' on PATH; Debian package graphviz); "
          "--format dot prints the graph for any other viewer");
    }
    fail_usage(std::string("cannot start Graphviz's dot: ") + std::strerror(spawned));
  }
  // dot may stop reading early; a broken pipe is then its failure to report.
  struct sigaction ignore {}, previous {};
  // Ignored only after the spawn, so that dot does not inherit the setting. A write to a closed
  // pipe now returns an error instead of ending this process.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::size_t written = 0;
  while (written < dot.size()) {
    const ssize_t n = write(input[1], dot.data() + written, dot.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A write may take only part of the text: if 65536 of 100000 bytes go out, the next round
    // starts at offset 65536 with 34464 left.
    written += static_cast<std::size_t>(n);
  }
  // Closing the write end tells dot that the graph is complete. It must come before waitpid, or
  // both processes would wait for each other.
  close(input[1]);
  sigaction(SIGPIPE, &previous, nullptr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code, so the message then leaves it out.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail_usage("Graphviz's dot failed" +
               (WIFEXITED(status) ? " with exit code " + std::to_string(WEXITSTATUS(status)) : std::string()));
  }
}

int run_graph(const GraphOptions& options) {
  const WholeFile file = read_whole_file(locate(options.file));
  std::optional<std::string> focus;
  if (!options.object.empty()) {
    if (file.contents.objects.count(options.object) == 0)
      fail_problem("no object " + quoted(options.object) + " in " + quoted(options.file));
    focus = options.object;
  }
  // Without a focus the graph covers every object of the file.
  const InheritanceGraph graph = inheritance_graph(file.contents, focus);
  if (options.format == "json") {
    print_json(graph_json(options, file, graph));
    return 0;
  }
  // The title is the object file's name, followed by the object if one is in focus, as in "N:
  // OBJECT".
  const std::string dot = graph_dot(graph, focus ? file.object_file + ": " + *focus : file.object_file);
  if (options.format == "svg") {
    draw_svg(dot);
  } else {
    std::cout << dot;
  }
  return 0;
}

}  // namespace

Command add_graph_command(CLI::App& root) {
  auto options = std::make_shared<GraphOptions>();
  CLI::App* app = root.add_subcommand(
      "graph", "The inheritance graph (objects and the parents their type lists name) as Graphviz DOT or SVG");
  app->add_option("FILE", options->file,
                  "The object file: a container file dir/N.wfz (or dir/N), or a legacy file set dir/N (its member "
                  "files dir/N.d01 .. dir/N.d05)")
      ->type_name("")
      ->required();
  app->add_option("OBJECT", options->object, "Only this object, its ancestors and its descendants; default: every object")
      ->type_name("");
  // A callback is used because the choice also switches how errors are printed, which has to be
  // set before run_graph can fail. It runs only when --format is given, so otherwise "dot" stays.
  // The IsMember check limits the values to three, which lets run_graph treat whatever is neither
  // json nor svg as dot.
  app->add_option_function<std::string>(
         "--format",
         [options](const std::string& value) {
           options->format = value;
           set_json_errors(value == "json");
         },
                  "Output: dot (default, Graphviz DOT text), svg (drawn by Graphviz's dot, which must be installed) "
                  "or json (nodes and edges)")
      ->check(CLI::IsMember({"dot", "svg", "json"}))
      ->option_text("dot|svg|json");
  app->footer(
      "Each edge goes from an object to a parent named in its type list; parents that are no object of the file are "
      "drawn dashed, and edges on a cycle of type lists red.\n\n" +
      std::string(kLegacyUpgradeNote) + "\n\n" + kExitCodeHelp);
  return {app, [options] { return run_graph(*options); }};
}

}  // namespace objstore_tool
