// objstore show FILE [OBJECT...]: objects with their types and slots.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "legacy_set.h"
#include "location.h"
#include "object_source.h"
#include "output.h"
#include "value_output.h"

using json = nlohmann::ordered_json;

namespace objstore_tool {

namespace {

// An empty objects list stands for every object in the file; run_show replaces it with the
// source's own names.
struct ShowOptions {
  std::string file;
  std::vector<std::string> objects;
  bool inherit = false;
  Format format = Format::text;
};

// Keeps an absent type apart from an empty one, "(no type)" against "(empty)", and otherwise joins
// the parent names: parents A and B give "A, B".
std::string type_line(const std::optional<std::string>& type) {
  if (!type) return "(no type)";
  if (type->empty()) return "(empty)";
  std::string joined;
  for (const auto& parent : parent_names(*type)) joined += (joined.empty() ? "" : ", ") + parent;
  return joined;
}

void print_object(const ObjectContents& object) {
  std::cout << "object " << object.name << '\n';
  std::cout << "  type: " << type_line(object.type) << '\n';
  if (object.slots.empty()) {
    std::cout << "  (no slots)\n";
    return;
  }
  TextTable table;
  // The fifth column has no heading because it holds only the inheritance note, which is blank for
  // an object's own slots.
  table.add_row({"slot", "kind", "number", "text", ""});
  for (const auto& slot : object.slots) {
    // Kind 0 means that no kind is set and prints as "-"; a slot without a number gets a blank
    // cell, so a missing number never looks like 0.
    table.add_row({slot.name, slot.kind != 0 ? kind_text(slot.kind) : "-", slot.number ? number_text(*slot.number) : "",
                   slot.text, slot.inherited_from ? "(inherited from " + *slot.inherited_from + ")" : ""});
  }
  table.print(std::cout, 2);
}

// Gives the type twice, as the stored text and split into parents. An absent type is null and an
// empty one "", a difference that "parents" alone would not show for an absent type, whose list is
// [].
json object_json(const ObjectContents& object) {
  json slots = json::array();
  for (const auto& slot : object.slots) slots.push_back(slot_json(slot));
  return {{"name", object.name},
          {"type", object.type ? json(*object.type) : json(nullptr)},
          {"parents", object.type ? parent_names(*object.type) : std::vector<std::string>{}},
          {"slots", std::move(slots)}};
}

// Reads every requested object before printing the first, so a read that fails midway leaves no
// partial listing on standard output. Names are taken in the order given, and one given twice is
// shown twice.
int run_show(const ShowOptions& options) {
  std::unique_ptr<ObjectSource> source = open_object_source(locate(options.file));
  std::vector<std::string> names = options.objects.empty() ? source->object_names() : options.objects;

  std::vector<ObjectContents> found;
  std::vector<std::string> missing;
  for (const auto& name : names) {
    // An unknown name is reported and remembered but does not stop the others from being shown; it
    // turns the exit code to 1 at the end.
    if (source->has_object(name)) {
      found.push_back(source->read_object(name, options.inherit));
    } else {
      missing.push_back(name);
      report("no object " + quoted(name) + " in " + quoted(options.file));
    }
  }

  if (options.format == Format::json) {
    json objects = json::array();
    for (const auto& object : found) objects.push_back(object_json(object));
    print_json({{"file", options.file},
                {"store", source->store_name()},
                {"object_file", source->object_file()},
                {"inherit", options.inherit},
                {"objects", std::move(objects)},
                {"missing", missing}});
  } else {
    // True only when no OBJECT was given and the file holds none; names that were all unknown
    // print nothing here, as each has been reported above.
    if (names.empty()) std::cout << options.file << ": object file " << source->object_file() << " has no objects\n";
    bool first = true;
    for (const auto& object : found) {
      if (!first) std::cout << '\n';
      print_object(object);
      first = false;
    }
  }
  // Damage is asked about after all reads. Either a missing object or a damaged source gives the
  // problems code, even though the objects found were printed.
  return missing.empty() && !source->damaged() ? 0 : static_cast<int>(ExitCode::problems);
}

}  // namespace

// The options are shared with the returned lambda because the parser writes to them after this
// function has returned. OBJECT is not marked required, so leaving it out yields the empty list
// that run_show expands.
Command add_show_command(CLI::App& root) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* app = root.add_subcommand("show", "Show objects with their types and slots (kind, number, text)");
  app->add_option("FILE", options->file, "The object file: a container file dir/N.wfz (or dir/N), or a legacy file set dir/N (its member files dir/N.d01 .. dir/N.d05)")
      ->type_name("")
      ->required();
  app->add_option("OBJECT", options->objects, "Objects to show; default: every object, sorted by name")
      ->type_name("");
  app->add_flag("--inherit", options->inherit,
                "Also show the slots each object inherits from its parents (its type list), depth first");
  add_format_option(*app, options->format);
  app->footer(std::string(kLegacyReadNote) + "\n\n" + kExitCodeHelp);
  return {app, [options] { return run_show(*options); }};
}

}  // namespace objstore_tool
