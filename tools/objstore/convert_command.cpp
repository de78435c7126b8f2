// objstore convert SET|DIR: legacy file sets into container files, each set
// read whole before it is converted and compared with the container
// written for it afterwards.
//
// Each set N of a directory D goes through these steps on its own:
//   1. with verification, every object (type) and slot (kind, text, number)
//      is read through the legacy exports; a set that cannot be read whole
//      is reported, keeps its files and is not converted;
//   2. ftConvertOneDOFile("D/N.wfz", 0) writes the container, keeping the
//      legacy files; a message of the library during it means the set was
//      not converted;
//   3. with verification, the container is read back from disk and compared
//      with what step 1 read;
//   4. in library mode the legacy files are deleted (l_obj_delete_old), but
//      only when steps 2 and 3 passed.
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
  std::vector<std::string> differences;
  std::string problem;  // why the set was not converted
  bool ok() const { return converted && differences.empty() && problem.empty(); }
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

std::string joined(const std::string& messages, const std::string& more) {
  if (messages.empty()) return more;
  return more.empty() ? messages : messages + "; " + more;
}

SetOutcome convert_set(const fs::path& directory, const std::string& name, Mode mode, bool verify) {
  SetOutcome outcome;
  outcome.name = name;
  outcome.container = directory / (name + ".wfz");
  const fs::path base = directory / name;
  LibraryMessages messages;

  FileSnapshot before;
  try {
    LegacyStore store;
    LegacySet set(base, name);
    if (verify) before = snapshot_legacy_set(set);
  } catch (const ToolError& unreadable) {
    outcome.problem = joined(messages.take(), unreadable.what());
    return outcome;
  }

  {
    // The conversion leaves the working directory at the set's directory.
    WorkingDirectory here(fs::current_path());
    ftConvertOneDOFile(outcome.container.c_str(), mode == Mode::library && !verify ? 1 : 0);
  }
  std::string reported = messages.take();
  std::error_code error;
  if (!reported.empty() || !fs::is_regular_file(outcome.container, error)) {
    outcome.problem = reported.empty() ? "no container was written" : reported;
    return outcome;
  }
  outcome.converted = true;

  try {
    const FileSnapshot after = snapshot_container(outcome.container, name);
    outcome.objects = after.objects.size();
    outcome.slots = after.slot_count();
    if (verify) {
      outcome.objects = before.objects.size();
      outcome.slots = before.slot_count();
      outcome.differences = compare_snapshots(before, after);
    }
  } catch (const ToolError& unreadable) {
    outcome.problem = joined(messages.take(), unreadable.what());
    return outcome;
  }
  if (mode == Mode::library && verify && outcome.ok()) l_obj_delete_old(base.c_str());
  outcome.deleted = mode == Mode::library && missing_members(base).size() == 5;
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
             {"legacy_files", set.deleted ? "deleted" : "kept"}};
  entry["problem"] = set.problem.empty() ? json(nullptr) : json(set.problem);
  return entry;
}

void print_outcome(const SetOutcome& set, bool verify) {
  if (!set.problem.empty()) {
    std::cout << set.name << ": not converted, legacy files kept\n";
    return;
  }
  std::cout << set.name << ": " << count_text(set.objects, "object", "objects") << ", "
            << count_text(set.slots, "slot", "slots");
  if (verify) std::cout << ", " << count_text(set.differences.size(), "difference", "differences");
  std::cout << " -> " << set.container.filename().string() << " (legacy files "
            << (set.deleted ? "deleted" : "kept") << ")\n";
  for (std::size_t i = 0; i < set.differences.size() && i < kDifferencesShown; ++i) {
    std::cout << "  " << set.differences[i] << '\n';
  }
  if (set.differences.size() > kDifferencesShown) {
    std::cout << "  ... and " << set.differences.size() - kDifferencesShown << " more\n";
  }
}

int run_convert(const ConvertOptions& options) {
  const Mode mode = options.library ? Mode::library : options.project ? Mode::project : Mode::keep;
  const Location where = locate(options.path);
  fs::path directory;
  std::vector<std::string> names;
  if (where.kind == PathKind::directory) {
    directory = where.file;
    names = legacy_sets_in(directory, where.given);
    if (names.empty()) fail_usage("no legacy file set in the directory " + quoted(where.given));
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
    if (!set.differences.empty()) ++differing;
  }
  if (options.format == Format::text) {
    for (const auto& set : outcomes) print_outcome(set, options.verify);
  }
  for (const auto& set : outcomes) {
    if (!set.problem.empty()) {
      report(quoted(set.name) + " was not converted and keeps its legacy files: " + set.problem);
    } else if (!set.differences.empty()) {
      report(quoted(set.name) + " differs from its container in " +
             count_text(set.differences.size(), "place", "places") + "; its legacy files are kept");
    }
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
      "Library mode: delete a set's legacy files once its container was written and verified");
  CLI::Option* project = app->add_flag(
      "--project", options->project,
      "Project mode: keep the legacy files; for a directory, write the marker _$project.wfz once every set "
      "converted without differences");
  library->excludes(project);
  app->add_flag("--verify,!--no-verify", options->verify,
                "Read every object and slot of a set before converting it and compare the container written "
                "with it (default); --no-verify converts without comparing");
  add_format_option(*app, options->format);
  app->footer(std::string("Without --library or --project the legacy files are kept and no marker is written. A set "
                          "that cannot be read or converted, or whose container differs, is named on standard "
                          "error, keeps its legacy files, and makes the exit code 1; the other sets are still "
                          "converted. A container N.wfz already there is written again.\n\n") +
              kLegacyUpgradeNote + "\n\n" + kExitCodeHelp);
  return {app, [options] { return run_convert(*options); }};
}

}  // namespace objstore_tool
