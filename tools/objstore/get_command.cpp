// objstore get FILE OBJECT SLOT: one value, for scripts.
#include <iostream>
#include <memory>
#include <string>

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

// Prints the value of one slot of one object, as a bare line of text or as a JSON document.
// add_get_command declares the arguments and returns a callback, which runs run_get on the parsed
// options. run_get opens the source, checks that the object exists, reads the slot and picks the
// output form, so a wrong object name and a missing slot give different messages.
struct GetOptions {
  std::string file;
  std::string object;
  std::string slot;
  bool inherit = false;
  Format format = Format::text;
};

int run_get(const GetOptions& options) {
  std::unique_ptr<ObjectSource> source = open_object_source(locate(options.file));
  if (!source->has_object(options.object)) {
    fail_problem("no object " + quoted(options.object) + " in " + quoted(options.file));
  }
  std::optional<SlotValue> value = source->read_slot(options.object, options.slot, options.inherit);
  // An empty optional means no slot was found, also not in a parent when --inherit is set. The
  // value is dereferenced below, so this code relies on fail_problem not returning.
  if (!value) {
    fail_problem("object " + quoted(options.object) + " of " + quoted(options.file) + " has no slot " +
                 quoted(options.slot) + (options.inherit ? " and inherits none" : ""));
  }
  if (options.format == Format::json) {
    json document = slot_json(*value);
    document.erase("name");
    document["file"] = options.file;
    document["store"] = source->store_name();
    document["object_file"] = source->object_file();
    document["object"] = options.object;
    document["slot"] = options.slot;
    print_json(document);
  } else {
    std::cout << value_text(*value) << '\n';
  }
  // Damage does not hold the value back: it is printed first, and only the exit code reports the
  // problem.
  return source->damaged() ? static_cast<int>(ExitCode::problems) : 0;
}

}  // namespace

Command add_get_command(CLI::App& root) {
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned. The callback's copy of the shared pointer keeps them alive until then.
  auto options = std::make_shared<GetOptions>();
  CLI::App* app = root.add_subcommand(
      "get", "Print one slot's value: the number of a number slot, the text of a text or list slot");
  app->add_option("FILE", options->file, "The object file: a container file dir/N.wfz (or dir/N), or a legacy file set dir/N (its member files dir/N.d01 .. dir/N.d05)")
      ->type_name("")
      ->required();
  app->add_option("OBJECT", options->object, "The object's name (exact letter case)")->type_name("")->required();
  app->add_option("SLOT", options->slot, "The slot's name (any letter case); \"type\" gives the type text")
      ->type_name("")
      ->required();
  app->add_flag("--inherit", options->inherit, "When the object lacks the slot, look in its parents, depth first");
  add_format_option(*app, options->format);
  app->footer(std::string(kLegacyReadNote) + "\n\n" + kExitCodeHelp);
  return {app, [options] { return run_get(*options); }};
}

}  // namespace objstore_tool
