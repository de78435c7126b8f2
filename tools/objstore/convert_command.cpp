// objstore convert SET|DIR: legacy file sets into container files, each
// set compared afterwards with a read of its data files that does not depend
// on its indexes.
//
// Each set N of a directory D goes through objstore_convert_file_set on its
// own (include/objstore/conversion.h):
//   1. with verification, both data files are read in file order, every
//      record checked whole and consistent and the indexes checked to reach
//      exactly the live records; this read only reads;
//   2. the container D/N.wfz is written from the legacy store's walks;
//   3. with verification, the container is read back from disk and compared
//      with what step 1 read (objects, types, slots with kind, text, number);
//   4. in library mode with verification the legacy files are deleted, but
//      only when step 1 found no problem and step 3 no difference; a set of
//      which an earlier run deleted some members is finished when what is
//      left agrees with its container. --no-verify never deletes.
// In project mode the marker "_$project.wfz" is written last, exactly as
// ftConvertProjectDirectory writes it, and only when every set of the
// directory converted without a difference. Without --library or --project
// the legacy files are kept and no marker is written.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "legacy_set.h"
#include "library_messages.h"
#include "location.h"
#include "objstore/conversion.h"
#include "objstore/legacy_store.h"
#include "output.h"
#include "snapshot.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace objstore_tool {

namespace {

constexpr const char* kProjectMarker = "_$project.wfz";
constexpr const char* kProjectMarkerText = "<root><convertdo>true</convertdo></root>";
// Differences printed per set in text output; JSON has them all.
constexpr std::size_t kDifferencesShown = 20;
// A directory of at least this many sets shows a progress line on a terminal.
constexpr std::size_t kProgressFrom = 5;

enum class Mode { keep, library, project };

struct ConvertOptions {
  std::string path;
  bool library = false;
  bool project = false;
  bool verify = true;
  Format format = Format::text;
};

struct SetOutcome {
  std::string name;
  fs::path container;
  bool converted = false;  // a container was written
  bool deleted = false;    // the legacy files are gone
  std::size_t objects = 0;
  std::size_t slots = 0;
  bool finished = false;  // an earlier run had begun deleting the legacy files; this one finished
  std::vector<std::string> set_problems;  // what the read of the set found wrong
  std::vector<std::string> differences;   // between the container and the set
  std::string problem;  // why the set was not converted
  bool ok() const {
    return finished || (converted && differences.empty() && set_problems.empty() && problem.empty());
  }
};

const char* mode_name(Mode mode) {
  switch (mode) {
    case Mode::library:
      return "library";
    case Mode::project:
      return "project";
    case Mode::keep:
      break;
  }
  return "keep";
}

std::vector<std::string> lines_of(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *p;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

SetOutcome convert_set(const fs::path& directory, const std::string& name, Mode mode, bool verify) {
  SetOutcome outcome;
  outcome.name = name;
  outcome.container = directory / (name + ".wfz");
  LibraryMessages messages;
  const int legacy = !verify                 ? OBJSTORE_LEGACY_KEEP
                     : mode == Mode::library ? OBJSTORE_LEGACY_DELETE
                                             : OBJSTORE_LEGACY_COMPARE;
  auto report = std::make_unique<objstore_conversion_report>();
  {
    // The conversion leaves the working directory at the set's directory.
    WorkingDirectory here(fs::current_path());
    objstore_convert_file_set(outcome.container.c_str(), legacy, report.get());
  }
  // What the library reported through its messages is in the report too.
  messages.take();
  outcome.deleted = report->legacy_deleted != 0;
  outcome.finished = report->deletion_finished != 0;
  if (outcome.finished) {
    outcome.objects = static_cast<std::size_t>(report->objects);
    outcome.slots = static_cast<std::size_t>(report->slots);
    return outcome;
  }
  if (report->container_written == 0) {
    outcome.problem = report->failure[0] != '\0' ? report->failure : "no container was written";
    outcome.set_problems = lines_of(report->problems);
    return outcome;
  }
  outcome.converted = true;
  if (verify) {
    outcome.objects = static_cast<std::size_t>(report->objects);
    outcome.slots = static_cast<std::size_t>(report->slots);
    outcome.set_problems = lines_of(report->problems);
    outcome.differences = lines_of(report->differences);
    return outcome;
  }
  try {
    const FileSnapshot after = snapshot_container(outcome.container, name);
    outcome.objects = after.objects.size();
    outcome.slots = after.slot_count();
  } catch (const ToolError& unreadable) {
    outcome.problem = unreadable.what();
  }
  return outcome;
}

// The marker of a converted project: written to a temporary file and
// renamed into place, so that it is whole or absent.
bool write_project_marker(const fs::path& directory) {
  const fs::path marker = directory / kProjectMarker;
  const fs::path temporary = directory / (std::string(kProjectMarker) + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << kProjectMarkerText;
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, marker, error);
  if (error) fs::remove(temporary, error);
  return !error;
}

class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), shown_(total >= kProgressFrom && isatty(STDERR_FILENO)) {}
  ~Progress() {
    if (shown_ && width_ > 0) std::cerr << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void step(std::size_t done, const std::string& name) {
    if (!shown_) return;
    std::string line = "converting " + std::to_string(done + 1) + "/" + std::to_string(total_) + ": " + name;
    if (line.size() > 78) line.resize(78);
    std::cerr << '\r' << line << std::string(width_ > line.size() ? width_ - line.size() : 0, ' ') << std::flush;
    width_ = line.size();
  }

 private:
  std::size_t total_;
  bool shown_;
  std::size_t width_ = 0;
};

json outcome_json(const SetOutcome& set) {
  json entry{{"set", set.name},
             {"container", set.container.string()},
             {"converted", set.converted},
             {"objects", set.objects},
             {"slots", set.slots},
             {"differences", set.differences},
             {"set_problems", set.set_problems},
             {"deletion_finished", set.finished},
             {"legacy_files", set.deleted ? "deleted" : "kept"}};
  entry["problem"] = set.problem.empty() ? json(nullptr) : json(set.problem);
  return entry;
}

void print_lines(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size() && i < kDifferencesShown; ++i) std::cout << "  " << lines[i] << '\n';
  if (lines.size() > kDifferencesShown) std::cout << "  ... and " << lines.size() - kDifferencesShown << " more\n";
}

void print_outcome(const SetOutcome& set, bool verify) {
  if (set.finished) {
    std::cout << set.name << ": an earlier conversion had begun deleting its legacy files and " << set.container.filename().string()
              << " holds what was left: the deletion was finished\n";
    return;
  }
  if (!set.problem.empty()) {
    std::cout << set.name << ": not converted, legacy files kept\n";
    print_lines(set.set_problems);
    return;
  }
  std::cout << set.name << ": " << count_text(set.objects, "object", "objects") << ", "
            << count_text(set.slots, "slot", "slots");
  if (!set.set_problems.empty()) std::cout << ", " << count_text(set.set_problems.size(), "problem", "problems");
  if (verify) std::cout << ", " << count_text(set.differences.size(), "difference", "differences");
  std::cout << " -> " << set.container.filename().string() << " (legacy files "
            << (set.deleted ? "deleted" : "kept") << ")\n";
  print_lines(set.set_problems);
  print_lines(set.differences);
}

int run_convert(const ConvertOptions& options) {
  const Mode mode = options.library ? Mode::library : options.project ? Mode::project : Mode::keep;
  const Location where = locate(options.path);
  fs::path directory;
  std::vector<std::string> names;
  if (where.kind == PathKind::directory) {
    directory = where.file;
    names = legacy_sets_in(directory, where.given);
    if (names.empty()) {
      if (options.format == Format::json) {
        print_json({{"path", where.given}, {"mode", mode_name(mode)}, {"verify", options.verify},
                    {"sets", json::array()}, {"nothing_to_convert", true}});
      } else {
        std::cout << "nothing to convert\n";
      }
      return 0;
    }
  } else if (where.kind == PathKind::legacy_set) {
    directory = where.directory;
    names.push_back(where.name);
  } else {
    fail_usage("no legacy file set or directory " + quoted(where.given));
  }

  std::vector<SetOutcome> outcomes;
  {
    Progress progress(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      progress.step(i, names[i]);
      outcomes.push_back(convert_set(directory, names[i], mode, options.verify));
    }
  }

  std::size_t converted = 0, failed = 0, differing = 0, objects = 0, slots = 0, differences = 0;
  for (const auto& set : outcomes) {
    if (!set.problem.empty()) {
      ++failed;
      continue;
    }
    ++converted;
    objects += set.objects;
    slots += set.slots;
    differences += set.differences.size();
    if (!set.differences.empty() || !set.set_problems.empty()) ++differing;
  }
  if (options.format == Format::text) {
    for (const auto& set : outcomes) print_outcome(set, options.verify);
  }
  for (const auto& set : outcomes) {
    if (!set.problem.empty()) {
      report(quoted(set.name) + " was not converted and keeps its legacy files: " + set.problem);
    } else if (!set.set_problems.empty()) {
      report(quoted(set.name) + " is damaged (" + set.set_problems.front() +
             (set.set_problems.size() > 1 ? ", and " + count_text(set.set_problems.size() - 1, "more problem", "more problems") : "") +
             "); its legacy files are kept");
    } else if (!set.differences.empty()) {
      report(quoted(set.name) + " differs from its container in " +
             count_text(set.differences.size(), "place", "places") + "; its legacy files are kept");
    }
  }
  if (mode == Mode::library && !options.verify) {
    report("--no-verify keeps the legacy files: they are deleted only after a verified conversion");
  }
  const bool all_ok = failed == 0 && differing == 0;

  json marker = nullptr;
  bool marker_failed = false;
  if (mode == Mode::project && where.kind == PathKind::directory) {
    if (!all_ok) {
      report("the directory " + quoted(where.given) + " is not marked as converted (" + kProjectMarker +
             "): not every set converted without differences");
      marker = false;
    } else if (!write_project_marker(directory)) {
      report(std::string("cannot write the marker ") + kProjectMarker + " in " + quoted(where.given));
      marker = false;
      marker_failed = true;
    } else {
      marker = true;
    }
  }

  if (options.format == Format::json) {
    json sets = json::array();
    for (const auto& set : outcomes) sets.push_back(outcome_json(set));
    print_json({{"path", where.given},
                {"mode", mode_name(mode)},
                {"verify", options.verify},
                {"sets", std::move(sets)},
                {"totals",
                 {{"sets", outcomes.size()},
                  {"converted", converted},
                  {"not_converted", failed},
                  {"differing", differing},
                  {"objects", objects},
                  {"slots", slots},
                  {"differences", differences}}},
                {"project_marker", marker}});
  } else {
    std::cout << "summary: " << count_text(outcomes.size(), "set", "sets") << ", " << converted << " converted";
    if (failed != 0) std::cout << ", " << failed << " not converted";
    std::cout << "; " << count_text(objects, "object", "objects") << ", " << count_text(slots, "slot", "slots");
    if (options.verify) {
      std::cout << ", " << count_text(differences, "difference", "differences");
    } else {
      std::cout << " (not verified)";
    }
    std::cout << '\n';
    if (marker == true) std::cout << "marked " << where.given << " as a converted project (" << kProjectMarker << ")\n";
  }
  if (marker_failed) return static_cast<int>(ExitCode::usage);
  return all_ok ? 0 : static_cast<int>(ExitCode::problems);
}

}  // namespace

Command add_convert_command(CLI::App& root) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* app = root.add_subcommand(
      "convert", "Convert legacy file sets into container files (dir/N.wfz), verifying every object and slot");
  app->add_option("PATH", options->path,
                  "A legacy file set dir/N (converted into dir/N.wfz) or a directory (every legacy set in it)")
      ->type_name("SET|DIR")
      ->required();
  CLI::Option* library = app->add_flag(
      "--library", options->library,
      "Library mode: delete a set's legacy files once its container was written and verified (never with "
      "--no-verify)");
  CLI::Option* project = app->add_flag(
      "--project", options->project,
      "Project mode: keep the legacy files; for a directory, write the marker _$project.wfz once every set "
      "converted without differences");
  library->excludes(project);
  app->add_flag("--verify,!--no-verify", options->verify,
                "Read both data files of a set in file order, check every record and the indexes, and compare "
                "the container written, read back from disk, with that read (default); --no-verify converts "
                "without comparing and keeps the legacy files");
  add_format_option(*app, options->format);
  app->footer(std::string("Without --library or --project the legacy files are kept and no marker is written. A set "
                          "that cannot be read or converted, that is damaged, or whose container differs, is named on "
                          "standard error, keeps its legacy files, and makes the exit code 1; the other sets are "
                          "still converted. A container N.wfz already there is written again. A directory with no "
                          "legacy file set left prints \"nothing to convert\" and exits 0.\n\n") +
              kLegacyUpgradeNote + "\n\n" + kExitCodeHelp);
  return {app, [options] { return run_convert(*options); }};
}

}  // namespace objstore_tool
