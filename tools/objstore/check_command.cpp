// objstore check SET: every record, key and index of a legacy file set
// against its data files; the set is only read.
#include <memory>
#include <string>

#include "commands.h"
#include "errors.h"
#include "location.h"
#include "output.h"
#include "set_check.h"

using json = nlohmann::ordered_json;

namespace objstore_tool {

namespace {

// Filled by the command line parser and read by run_check only afterwards; text output is the
// default.
struct CheckOptions {
  std::string set;
  Format format = Format::text;
};

// Prints the result in the chosen format and returns the verdict as the command's result, so the
// verdict values have to agree with the exit codes listed in the footer.
int run_check(const CheckOptions& options) {
  const Location where = locate(options.set);
  const SetCheck check = check_set(legacy_base(where, "check"));
  if (options.format == Format::json) {
    json document{{"set", options.set}, {"base", where.file.string()}};
    // Merged after "set" and "base", and since the document is ordered those two stay in front.
    document.update(check_json(check));
    print_json(document);
  } else {
    print_check_text(options.set, check);
  }
  // The result is printed for an unreadable set too; this message comes in addition.
  if (check.verdict == OBJSTORE_CHECK_UNREADABLE) report("cannot check " + quoted(options.set));
  return check.verdict;
}

}  // namespace

// The options are held by a shared pointer because the parser keeps references to their fields and
// the returned function reads them, both after this function has ended. The function's own copy of
// the pointer keeps them alive.
Command add_check_command(CLI::App& root) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* app = root.add_subcommand(
      "check", "Check every record, key and index of a legacy file set against its data files");
  app->add_option("SET", options->set, "The legacy file set dir/N (its member files dir/N.d01 .. dir/N.d05)")
      ->type_name("")
      ->required();
  add_format_option(*app, options->format);
  app->footer(
      "Reads both data files in file order (every record, live and deleted, its stored length against the lengths "
      "its fields give), walks both indexes in key order (every key must lead to a record), searches every live "
      "record by its own key, and checks the control file, object numbers and slot owners. Nothing is written, "
      "not even the upgrade of a set of an older version.\n\n"
      "Exit codes:\n"
      "  0  the set is sound\n"
      "  1  damage found (listed under findings); objstore fix SET repairs what can be repaired\n"
      "  2  wrong usage, or the set cannot be read (no member file there, or one that cannot be opened)\n"
      "Data goes to standard output, errors to standard error.");
  return {app, [options] { return run_check(*options); }};
}

}  // namespace objstore_tool
