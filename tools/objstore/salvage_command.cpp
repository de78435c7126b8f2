// objstore salvage SET --into FILE.wfz: every record that can be read from
// the data files of a legacy file set, in file order and without its
// indexes, into a new container file; the legacy files are only read.
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "library_messages.h"
#include "location.h"
#include "objstore/conversion.h"
#include "output.h"
#include "set_check.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace objstore_tool {

namespace {

// The parser fills these fields after add_salvage_command has returned, and run_salvage gets them
// read-only; format stays text unless the format option changes it.
struct SalvageOptions {
  std::string set;
  std::string into;
  Format format = Format::text;
};

// Splits the report's problem text at each '\n' and keeps empty lines in between: "a\n\nb" gives
// "a", "", "b". The text must be non-null and end in '\0', since the loop stops nowhere else.
std::vector<std::string> lines_of(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '\n') {
      line += *p;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  // A last line without '\n' still counts, while a closing '\n' adds no empty line: "a\nb" and
  // "a\nb\n" both give two lines, and "" gives none.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Checks the names first, then lets the library do the whole salvage in one call, then prints its
// report as JSON or text. It returns 0 for a whole salvage and 1 for a partial one; fail_usage
// does not return, so nothing is written to standard output when a check or the salvage itself
// fails.
int run_salvage(const SalvageOptions& options) {
  const Location where = locate(options.set);
  const std::string base = legacy_base(where, "salvage");
  // Made absolute so that parent_path() names a real directory even for a bare "out.wfz"; a
  // relative one would have an empty parent and fail the directory check below. Messages still
  // quote the path as the user typed it.
  const fs::path into = fs::absolute(options.into);
  if (!has_extension(into.filename().string(), ".wfz") || into.stem().empty()) {
    fail_usage("the container to write must be named FILE.wfz, not " + quoted(options.into));
  }
  // With an error_code these queries return false instead of throwing. The code itself is not
  // read: a path whose state cannot be determined passes the exists test, but fails the directory
  // test.
  std::error_code error;
  if (fs::exists(into, error)) fail_usage(quoted(options.into) + " exists already; salvage writes a new container file");
  if (!fs::is_directory(into.parent_path(), error)) {
    fail_usage("no directory " + quoted(into.parent_path().string()) + " for " + quoted(options.into));
  }

  // Set up before the library call and emptied straight after it, so the text taken belongs to
  // this salvage.
  LibraryMessages messages;
  auto result = std::make_unique<objstore_salvage_report>();
  const int outcome = objstore_salvage_file_set(base.c_str(), into.c_str(), result.get());
  const std::string library = messages.take();
  // Split before the outcome is looked at, because the failure message, both output formats and
  // the closing count all use the lines.
  const std::vector<std::string> problems = lines_of(result->problems);
  // The reason comes from the most specific source that has one: the report's first problem line,
  // else the library's message, else a fixed phrase.
  if (outcome == OBJSTORE_SALVAGE_UNREADABLE) {
    fail_usage("cannot salvage " + quoted(options.set) + " into " + quoted(options.into) + ": " +
               (problems.empty() ? (library.empty() ? "nothing could be written" : library) : problems.front()));
  }
  const std::string stand_in_note = "slots whose owner is no readable object are under objects named salvaged-owner-N "
                                    "(N the owner's number)";
  // The JSON object carries every count, zeros included, and "complete" is true only for the whole
  // outcome; the text form leaves out the lines whose count is zero.
  if (options.format == Format::json) {
    print_json({{"set", options.set},
                {"container", into.string()},
                {"object_file", into.stem().string()},
                {"complete", outcome == OBJSTORE_SALVAGE_WHOLE},
                {"objects", result->objects},
                {"slots", result->slots},
                {"unowned_slots", result->unowned_slots},
                {"records_lost", result->records_lost},
                {"problems", problems},
                {"legacy_files", "unchanged"}});
  } else {
    std::cout << "salvaged " << options.set << " into " << options.into << " (object file " << into.stem().string()
              << "): " << count_text(static_cast<std::size_t>(result->objects), "object", "objects") << ", "
              << count_text(static_cast<std::size_t>(result->slots), "slot", "slots") << '\n';
    if (result->unowned_slots > 0) {
      std::cout << count_text(static_cast<std::size_t>(result->unowned_slots), "slot", "slots") << " without a readable owner: "
                << stand_in_note << '\n';
    }
    if (result->records_lost > 0) {
      std::cout << count_text(static_cast<std::size_t>(result->records_lost), "record", "records")
                << " could not be read\n";
    }
    for (const auto& problem : problems) std::cout << "  " << problem << '\n';
    std::cout << "the legacy files of " << options.set << " are unchanged\n";
  }
  // An unreadable outcome has already left through fail_usage, so what arrives here is a partial
  // salvage. The summary is printed by then, and a script gets both the output and exit code 1.
  if (outcome != OBJSTORE_SALVAGE_WHOLE) {
    report(quoted(options.set) + ": not everything could be carried as it was (" +
           count_text(problems.size(), "problem", "problems") + "); the legacy files still hold it all");
    return static_cast<int>(ExitCode::problems);
  }
  return 0;
}

}  // namespace

// The parser keeps references to the option fields and fills them later, so they live in a
// shared_ptr. The returned lambda holds a copy of it, which keeps the fields alive after this
// function ends and until the command has run.
Command add_salvage_command(CLI::App& root) {
  auto options = std::make_shared<SalvageOptions>();
  CLI::App* app = root.add_subcommand(
      "salvage", "Write every record that can be read from a legacy file set, indexes or not, into a new container file");
  app->add_option("SET", options->set, "The legacy file set dir/N (its member files dir/N.d01 .. dir/N.d05)")
      ->type_name("")
      ->required();
  app->add_option("--into", options->into, "The container file to write (it must not exist yet)")
      ->type_name("FILE.wfz")
      ->required();
  add_format_option(*app, options->format);
  app->footer(
      "Reads both data files in file order, without the indexes, and writes every object (name, type) and slot "
      "(kind, text, number) that it can read into FILE.wfz, as the object file named after it (FILE). Slots whose "
      "owner is no readable object go under an object named salvaged-owner-N, N the owner's number; a second "
      "object or slot of a name already taken gets \" (record at offset X)\" added to its name. The container is "
      "read back and compared. The legacy files are only read.\n\n"
      "Exit codes:\n"
      "  0  every record was carried under its own name\n"
      "  1  something could not be read, or was carried under another name (listed)\n"
      "  2  wrong usage, no such set, or the container could not be written\n"
      "Data goes to standard output, errors to standard error.");
  return {app, [options] { return run_salvage(*options); }};
}

}  // namespace objstore_tool
