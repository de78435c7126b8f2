// objstore fix SET: the legacy store's repair of a file set, keeping the
// backups, and a check afterwards.
#include <iostream>
#include <memory>
#include <string>

#include "commands.h"
#include "errors.h"
#include "legacy_set.h"
#include "library_messages.h"
#include "location.h"
#include "objstore/legacy_store.h"
#include "output.h"
#include "set_check.h"

using json = nlohmann::ordered_json;

namespace objstore_tool {

namespace {

struct FixOptions {
  std::string set;
  Format format = Format::text;
};

// Runs check, repair and check again, in that order. The repair's own result and the second
// check's verdict together decide the exit code, so a repair that reports success can still end in
// a failure code.
int run_fix(const FixOptions& options) {
  const Location where = locate(options.set);
  const std::string base = legacy_base(where, "fix");
  const SetCheck before = check_set(base);

  // Created before the store starts and taken after the store's block has closed, so its span
  // covers the start, the repair and the shutdown.
  LibraryMessages messages;
  bool repaired = false;
  int status = 0;
  {
    // The block ends the store before the second check, which therefore looks at the member files
    // after the shutdown. The status has to be read inside the block, straight after the repair
    // and before any other legacy request.
    LegacyStore store;
    repaired = l_obj_fix_files_old(base.c_str()) == 1;
    status = l_obj_get_error_number_old();
  }
  const std::string reason = messages.take();
  const SetCheck after = check_set(base);
  // A repair that backed nothing up has changed nothing: the name named no
  // set, a data file was missing, or a member file could not be copied.
  const bool untouched = !repaired && (status == 26 || (status > 20 && status <= 25));

  if (options.format == Format::json) {
    // For an untouched set the backups list is empty; otherwise it holds the five paths built from
    // base, such as dir/7.bk1 for base dir/7.
    json document{{"set", options.set},
                  {"base", base},
                  {"repaired", repaired},
                  {"status", status},
                  {"backups", untouched ? json::array() : json::array({base + ".bk1", base + ".bk2", base + ".bk3",
                                                                      base + ".bk4", base + ".bk5"})},
                  {"before", check_json(before)},
                  {"after", check_json(after)}};
    print_json(document);
  } else {
    std::cout << "before the repair: ";
    print_check_text(options.set, before);
    if (repaired) {
      std::cout << "repaired " << options.set << "; the files as they were are kept in " << options.set << ".bk1 .. "
                << options.set << ".bk5\n";
    } else {
      std::cout << "the repair failed: status " << status << " (" << legacy_status_meaning(status) << ")"
                << (untouched ? "; nothing was changed" : "; parts that could not be repaired were left as they were")
                << '\n';
    }
    std::cout << "after the repair: ";
    print_check_text(options.set, after);
  }
  if (!reason.empty()) report(reason);
  // The usage code needs both conditions. Status 22 with an unreadable set afterwards gives it,
  // while status 22 with any other verdict goes on to the next line and gives the problems code.
  if (untouched && after.verdict == OBJSTORE_CHECK_UNREADABLE) return static_cast<int>(ExitCode::usage);
  return repaired && after.verdict == OBJSTORE_CHECK_SOUND ? 0 : static_cast<int>(ExitCode::problems);
}

}  // namespace

Command add_fix_command(CLI::App& root) {
  // The parser writes into these fields after this function has returned, so the options live on
  // the heap and the returned lambda holds a share that keeps them alive.
  auto options = std::make_shared<FixOptions>();
  CLI::App* app = root.add_subcommand(
      "fix", "Repair a legacy file set (backups kept in SET.bk1 .. SET.bk5), then check it again");
  app->add_option("SET", options->set, "The legacy file set dir/N (its member files dir/N.d01 .. dir/N.d05)")
      ->type_name("")
      ->required();
  add_format_option(*app, options->format);
  app->footer(
      "Checks the set, copies its member files to SET.bk1 .. SET.bk5 (replacing older backups), recovers each "
      "data file up to its last whole record (records after a damaged one stay in the backup only), compacts it and "
      "builds a fresh index, and checks the set again. The control file .d05 is not changed.\n\n"
      "Exit codes:\n"
      "  0  repaired, and the check afterwards finds the set sound\n"
      "  1  the repair failed in a part, or the check afterwards still finds damage\n"
      "  2  wrong usage, or the set cannot be repaired at all (a data file missing, no backup possible)\n"
      "Data goes to standard output, errors to standard error.");
  return {app, [options] { return run_fix(*options); }};
}

}  // namespace objstore_tool
