// objstore fix SET: the legacy store's repair of a file set, keeping the
// backups, and a check afterwards.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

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

// The lines of the library's report of records the repair did not carry
// over, and the rest of what it reported.
struct FixReport {
  std::vector<std::string> dropped;
  std::string other;
};

FixReport split_report(const std::string& messages) {
  FixReport report;
  const std::string mark = "fix files: ";
  size_t start = 0;
  while (start <= messages.size()) {
    size_t end = messages.find('\n', start);
    std::string line = messages.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.rfind(mark, 0) == 0) {
      report.dropped.push_back(line.substr(mark.size()));
    } else if (!line.empty()) {
      if (!report.other.empty()) report.other += "; ";
      report.other += line;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return report;
}

int run_fix(const FixOptions& options) {
  const Location where = locate(options.set);
  const std::string base = legacy_base(where, "fix");
  const SetCheck before = check_set(base);

  LibraryMessages messages;
  bool repaired = false;
  int status = 0;
  {
    LegacyStore store;
    repaired = l_obj_fix_files_old(base.c_str()) == 1;
    status = l_obj_get_error_number_old();
  }
  const FixReport report = split_report(messages.take());
  const SetCheck after = check_set(base);
  // A repair that backed nothing up has changed nothing: the name named no
  // set, a data file was missing, or a member file could not be copied.
  const bool untouched = !repaired && (status == 26 || (status > 20 && status <= 25));
  const bool sound_after = after.verdict == OBJSTORE_CHECK_SOUND;
  const std::string backups = options.set + ".bk1 .. " + options.set + ".bk5";

  if (options.format == Format::json) {
    json document{{"set", options.set},
                  {"base", base},
                  {"repaired", repaired && sound_after},
                  {"status", status},
                  {"not_carried_over", report.dropped},
                  {"backups", untouched ? json::array() : json::array({base + ".bk1", base + ".bk2", base + ".bk3",
                                                                      base + ".bk4", base + ".bk5"})},
                  {"before", check_json(before)},
                  {"after", check_json(after)}};
    print_json(document);
  } else {
    std::cout << "before the repair: ";
    print_check_text(options.set, before);
    if (!report.dropped.empty()) {
      std::cout << "the repair could not carry over " << report.dropped.size() << " record(s); the backups "
                << backups << " still hold them:\n";
      for (const std::string& line : report.dropped) std::cout << "  " << line << '\n';
    }
    if (repaired && sound_after) {
      std::cout << "repaired " << options.set << "; the files as they were are kept in " << backups << '\n';
    } else if (repaired || !report.dropped.empty()) {
      std::cout << "the repair of " << options.set << " is not whole"
                << (sound_after ? "" : ": the check afterwards still finds damage") << "; the files as they were are kept in "
                << backups << '\n';
    } else {
      std::cout << "the repair failed: status " << status << " (" << legacy_status_meaning(status) << ")"
                << (untouched ? "; nothing was changed" : "; parts that could not be repaired were left as they were")
                << '\n';
    }
    std::cout << "after the repair: ";
    print_check_text(options.set, after);
  }
  if (!report.other.empty()) objstore_tool::report(report.other);
  if (untouched && after.verdict == OBJSTORE_CHECK_UNREADABLE) return static_cast<int>(ExitCode::usage);
  return repaired && sound_after ? 0 : static_cast<int>(ExitCode::problems);
}

}  // namespace

Command add_fix_command(CLI::App& root) {
  auto options = std::make_shared<FixOptions>();
  CLI::App* app = root.add_subcommand(
      "fix", "Repair a legacy file set (backups kept in SET.bk1 .. SET.bk5), then check it again");
  app->add_option("SET", options->set, "The legacy file set dir/N (its member files dir/N.d01 .. dir/N.d05)")
      ->type_name("")
      ->required();
  add_format_option(*app, options->format);
  app->footer(
      "Checks the set, copies its member files to SET.bk1 .. SET.bk5 (replacing older backups), recovers each "
      "data file up to its last whole record, adds the records its index still reaches after a damaged one, builds new "
      "data files of every whole record with fresh indexes, recomputes the last object number and the freed numbers "
      "of the control file .d05 from the records, and checks the set again. Every record it could not carry over "
      "(a damaged one) is listed; the backups still hold it.\n\n"
      "Exit codes:\n"
      "  0  repaired, and the check afterwards finds the set sound\n"
      "  1  records could not be carried over, the repair failed in a part, or the check afterwards still finds damage\n"
      "  2  wrong usage, or the set cannot be repaired at all (a data file missing, no backup possible)\n"
      "Data goes to standard output, errors to standard error.");
  return {app, [options] { return run_fix(*options); }};
}

}  // namespace objstore_tool
