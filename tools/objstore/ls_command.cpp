// objstore ls PATH: what a container file, a legacy file set or a directory holds.
#include <strings.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "container_store.h"
#include "errors.h"
#include "legacy_set.h"
#include "location.h"
#include "output.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace objstore_tool {

namespace {

// The file a project conversion leaves in a directory; not a container.
constexpr const char* kProjectMarker = "_$project.wfz";

// The option parser writes into this object through references taken in add_ls_command, and run_ls
// reads it later. An empty paths means the user gave none, and run_ls then lists ".".
struct LsOptions {
  std::vector<std::string> paths;
  Format format = Format::text;
};

// Where a listing's JSON document goes: printed, or with several paths
// collected into one array that is printed at the end.
struct JsonOut {
  // Not owned: it points at the array local to run_ls, which outlives the listing calls. Null
  // means that put prints at once.
  nlohmann::ordered_json* collected = nullptr;
  void put(nlohmann::ordered_json document) const {
    if (collected != nullptr)
      collected->push_back(std::move(document));
    else
      print_json(document);
  }
};

// One entry of a directory listing.
struct ListedFile {
  // For a legacy set this is the base name without a member extension; the text table appends
  // ".d0*" to it.
  std::string file;  // the file's name in the directory
  enum class Kind { container, project_marker, legacy_set } kind = Kind::container;
  // A legacy set that was read has exactly one element in object_files. After a failed read the
  // list is empty, so error must be tested before element 0 is used.
  ContainerListing listing;    // a container's object files; a legacy set's one
  std::string error;  // set when the file cannot be read
  bool damaged = false;  // a legacy set the check found damaged
};

// Joins the parents with commas because a line feed inside a cell would make TextTable spread it
// over several lines: "a\nb" becomes "a, b". A missing type and an empty one both give an empty
// cell; only the JSON output tells them apart.
std::string type_cell(const std::optional<std::string>& type) {
  if (!type) return {};
  std::string joined;
  for (const auto& parent : parent_names(*type)) joined += (joined.empty() ? "" : ", ") + parent;
  return joined;
}

// The counts are written in either case. Directory listings pass false for with_objects and so
// stay at one short entry per object file.
json object_file_json(const ObjectFileSummary& file, bool with_objects) {
  json entry{{"name", file.name}, {"object_count", file.objects.size()}, {"slot_count", file.slot_count}};
  if (with_objects) {
    json objects = json::array();
    for (const auto& object : file.objects) {
      // An object without a type text gets null here, while an empty type text stays an empty
      // string.
      objects.push_back({{"name", object.name},
                         {"type", object.type ? json(*object.type) : json(nullptr)},
                         {"slot_count", object.slot_count}});
    }
    entry["objects"] = std::move(objects);
  }
  return entry;
}

// What one legacy set holds, read through the legacy store (started for
// this set alone, so that a directory of many sets never has more than one
// open at a time). `damaged`: the check found damage (said on standard error).
ObjectFileSummary read_legacy_summary(const fs::path& base, const std::string& name, const std::string& shown,
                                      bool& damaged) {
  // Declared before the set so that it is destroyed after it: the set is read through this store
  // and must not outlive it.
  LegacyStore store;
  LegacySet set(base, shown);
  // Set before any object is read, so the caller keeps the flag even when a later read throws.
  // Such a set then counts both as damaged and as unreadable in a directory's totals.
  damaged = set.damaged();
  ObjectFileSummary summary;
  summary.name = name;
  for (const auto& object : set.objects_in_file_order()) {
    ObjectSummary entry;
    entry.name = object;
    entry.type = set.type_of(object);
    entry.slot_count = set.slot_names(object).size();
    // Must come before the entry is moved away. Objects with 2 and 3 slots give the set a
    // slot_count of 5.
    summary.slot_count += entry.slot_count;
    summary.objects.push_back(std::move(entry));
  }
  // The order in the file is dropped for plain byte order, in which upper case sorts before lower
  // case.
  std::sort(summary.objects.begin(), summary.objects.end(),
            [](const ObjectSummary& a, const ObjectSummary& b) { return a.name < b.name; });
  return summary;
}

// Damage does not stop the listing: what was read is still shown, and only the exit code and the
// damaged mark tell of it. A set that cannot be read at all throws ToolError through to the
// caller.
int list_legacy_set(const Location& where, Format format, const JsonOut& out) {
  bool damaged = false;
  const ObjectFileSummary set = read_legacy_summary(where.file, where.name, where.given, damaged);
  const int exit_code = damaged ? static_cast<int>(ExitCode::problems) : 0;
  if (format == Format::json) {
    // Made only to reuse the rendering of the objects. Its counts and object list are copied into
    // a document that has path and base in place of a name.
    json entry = object_file_json(set, true);
    out.put({{"path", where.given},
                {"kind", "legacy set"},
                {"base", where.file.string()},
                {"damaged", damaged},
                {"object_count", entry["object_count"]},
                {"slot_count", entry["slot_count"]},
                {"objects", entry["objects"]}});
    return exit_code;
  }
  std::cout << where.given << ": legacy file set " << set.name << ", "
            << count_text(set.objects.size(), "object", "objects") << ", "
            << count_text(set.slot_count, "slot", "slots") << (damaged ? " (damaged)" : "") << '\n';
  // Without this an empty set would print a table holding nothing but its header row.
  if (set.objects.empty()) return exit_code;
  TextTable table;
  table.add_row({"object", "type", "slots"});
  for (const auto& object : set.objects) {
    table.add_row({object.name, type_cell(object.type), std::to_string(object.slot_count)});
  }
  table.print(std::cout, 2);
  return exit_code;
}

// Text output gives each object file its own heading and table, since a container may hold several
// or none. A read failure is not caught here: run_ls reports it when there are several paths, main
// when there is one.
int list_container(const Location& where, Format format, const JsonOut& out) {
  const ContainerListing listing = read_container_listing(where.file, where.given);
  if (format == Format::json) {
    json files = json::array();
    for (const auto& file : listing.object_files) files.push_back(object_file_json(file, true));
    out.put({{"path", where.given},
                {"kind", "container"},
                {"file", where.file.string()},
                {"object_files", std::move(files)}});
    return 0;
  }
  // The JSON document shows the same case as an empty object_files array.
  if (listing.object_files.empty()) std::cout << where.given << ": no object file\n";
  for (const auto& file : listing.object_files) {
    std::cout << where.given << ": object file " << file.name << ", "
              << count_text(file.objects.size(), "object", "objects") << ", "
              << count_text(file.slot_count, "slot", "slots") << '\n';
    if (file.objects.empty()) continue;
    TextTable table;
    table.add_row({"object", "type", "slots"});
    for (const auto& object : file.objects) {
      table.add_row({object.name, type_cell(object.type), std::to_string(object.slot_count)});
    }
    table.print(std::cout, 2);
  }
  return 0;
}

// Reads everything before anything is printed, because list_directory needs the totals and the
// column widths of all entries. Containers and project markers come first, sorted by name, and the
// legacy sets follow them.
std::vector<ListedFile> read_directory(const Location& where) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overloads keep the iterator from throwing. A failed open or increment sets
  // error, which ends the loop and is told apart from a normal end just below.
  for (fs::directory_iterator it(where.file, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    // The type test has its own error code, so an entry whose status cannot be read is skipped
    // instead of ending the whole scan.
    if (has_extension(name, ".wfz") && it->is_regular_file(ignored)) names.push_back(name);
  }
  // A scan that broke off fails as a whole; the names found until then are not shown as if they
  // were complete.
  if (error) fail_usage("cannot read the directory " + quoted(where.given) + ": " + error.message());
  // Directory iteration has no defined order, so sorting is what makes the output repeatable.
  std::sort(names.begin(), names.end());

  std::vector<ListedFile> files;
  for (const auto& name : names) {
    ListedFile listed;
    listed.file = name;
    // Compared without regard to letter case, as the extension test above is. The marker is
    // recorded but never opened as a container, which would only yield an error entry.
    if (strcasecmp(name.c_str(), kProjectMarker) == 0) {
      listed.kind = ListedFile::Kind::project_marker;
    } else {
      try {
        listed.listing = read_container_listing(where.file / name, name);
      } catch (const ToolError& unreadable) {
        // The failure stays with this entry and the loop goes on, so one bad file does not hide
        // the others. list_directory later counts it and turns it into the exit code.
        listed.error = unreadable.what();
        report(listed.error);
      }
    }
    files.push_back(std::move(listed));
  }
  for (const auto& base : legacy_sets_in(where.file, where.given)) {
    ListedFile listed;
    listed.file = base;
    listed.kind = ListedFile::Kind::legacy_set;
    try {
      // When the read throws, nothing is pushed and object_files stays empty, though damaged may
      // already have been set.
      listed.listing.object_files.push_back(read_legacy_summary(where.file / base, base, base, listed.damaged));
    } catch (const ToolError& unreadable) {
      listed.error = unreadable.what();
      report(listed.error);
    }
    files.push_back(std::move(listed));
  }
  return files;
}

// Counts first, then writes the entries in one of the two formats from the same list, so that the
// totals agree between text and JSON.
int list_directory(const Location& where, Format format, const JsonOut& out) {
  const std::vector<ListedFile> files = read_directory(where);
  // Container and legacy figures are kept apart and shown apart; only unreadable is shared and
  // covers both kinds.
  std::size_t containers = 0, object_files = 0, objects = 0, slots = 0, unreadable = 0;
  std::size_t sets = 0, set_objects = 0, set_slots = 0, damaged = 0;
  for (const auto& file : files) {
    if (file.kind == ListedFile::Kind::legacy_set) {
      ++sets;
      if (!file.error.empty()) ++unreadable;
      if (file.damaged) ++damaged;
      // Runs once for a set that was read and not at all for an unreadable one, which therefore
      // adds nothing to the sums.
      for (const auto& set : file.listing.object_files) {
        set_objects += set.objects.size();
        set_slots += set.slot_count;
      }
      continue;
    }
    // A project marker appears in the listing but in none of the totals.
    if (file.kind != ListedFile::Kind::container) continue;
    ++containers;
    if (!file.error.empty()) ++unreadable;
    for (const auto& object_file : file.listing.object_files) {
      ++object_files;
      objects += object_file.objects.size();
      slots += object_file.slot_count;
    }
  }

  if (format == Format::json) {
    json entries = json::array();
    for (const auto& file : files) {
      if (file.kind == ListedFile::Kind::project_marker) {
        entries.push_back({{"file", file.file}, {"kind", "project marker"}});
        continue;
      }
      if (file.kind == ListedFile::Kind::legacy_set) {
        json entry{{"file", file.file}, {"kind", "legacy set"}};
        if (!file.error.empty()) {
          entry["error"] = file.error;
        } else {
          entry["damaged"] = file.damaged;
          // Element 0 exists here: read_directory leaves error empty for a set only after pushing
          // its summary.
          entry["object_count"] = file.listing.object_files[0].objects.size();
          entry["slot_count"] = file.listing.object_files[0].slot_count;
        }
        entries.push_back(std::move(entry));
        continue;
      }
      json entry{{"file", file.file}, {"kind", "container"}};
      if (!file.error.empty()) {
        entry["error"] = file.error;
      } else {
        json listed = json::array();
        for (const auto& object_file : file.listing.object_files) listed.push_back(object_file_json(object_file, false));
        entry["object_files"] = std::move(listed);
      }
      entries.push_back(std::move(entry));
    }
    out.put({{"path", where.given},
                {"kind", "directory"},
                {"directory", where.file.string()},
                {"files", std::move(entries)},
                {"totals",
                 {{"containers", containers},
                  {"object_files", object_files},
                  {"objects", objects},
                  {"slots", slots},
                  {"legacy_sets", sets},
                  {"legacy_objects", set_objects},
                  {"legacy_slots", set_slots},
                  {"unreadable", unreadable}}}});
  } else {
    TextTable table;
    // An empty directory gets no header, just the closing line with its zero counts.
    if (!files.empty()) table.add_row({"file", "object file", "objects", "slots"});
    for (const auto& file : files) {
      if (file.kind == ListedFile::Kind::project_marker) {
        table.add_row({file.file, "(project marker)"});
        continue;
      }
      if (file.kind == ListedFile::Kind::legacy_set) {
        if (!file.error.empty()) {
          table.add_row({file.file + ".d0*", "(legacy set, cannot be read)"});
        } else {
          const ObjectFileSummary& set = file.listing.object_files[0];
          table.add_row({file.file + ".d0*", set.name + (file.damaged ? " (legacy set, damaged)" : " (legacy set)"),
                         std::to_string(set.objects.size()), std::to_string(set.slot_count)});
        }
        continue;
      }
      // Both cases leave object_files empty, so the loop below adds no row and this is the file's
      // only one.
      if (!file.error.empty()) {
        table.add_row({file.file, "(cannot be read)"});
      } else if (file.listing.object_files.empty()) {
        table.add_row({file.file, "(no object file)"});
      }
      // The file name stands on the first row alone. A container with two object files gives a
      // second row whose first cell is empty, which groups them visually.
      bool first = true;
      for (const auto& object_file : file.listing.object_files) {
        table.add_row({first ? file.file : "", object_file.name, std::to_string(object_file.objects.size()),
                       std::to_string(object_file.slot_count)});
        first = false;
      }
    }
    table.print(std::cout);
    std::cout << count_text(containers, "container file", "container files") << ": "
              << count_text(object_files, "object file", "object files") << ", "
              << count_text(objects, "object", "objects") << ", " << count_text(slots, "slot", "slots");
    if (sets != 0) {
      std::cout << "; " << count_text(sets, "legacy file set", "legacy file sets") << ": "
                << count_text(set_objects, "object", "objects") << ", " << count_text(set_slots, "slot", "slots");
    }
    if (damaged != 0) std::cout << "; " << damaged << " damaged";
    if (unreadable != 0) std::cout << "; " << unreadable << " cannot be read";
    std::cout << '\n';
  }
  // One unreadable or damaged entry is enough for the problems code, even though the listing
  // itself was printed in full.
  return unreadable == 0 && damaged == 0 ? 0 : static_cast<int>(ExitCode::problems);
}

int list_one(const std::string& path, Format format, const JsonOut& out) {
  const Location where = locate(path);
  switch (where.kind) {
    case PathKind::container:
      return list_container(where, format, out);
    case PathKind::directory:
      return list_directory(where, format, out);
    case PathKind::legacy_set:
      return list_legacy_set(where, format, out);
    case PathKind::missing:
      // Leaves the switch for the failure below, so a mistyped path is an error rather than an
      // empty listing.
      break;
  }
  fail_usage("no such container file, legacy file set or directory: " + quoted(where.given));
}

// Several paths are listed one after the other (a blank line between them;
// with --format json an array of their documents). The exit code is the
// worst of them; a path that cannot be read is reported and the others are
// still listed.
int run_ls(const LsOptions& options) {
  const std::vector<std::string> paths = options.paths.empty() ? std::vector<std::string>{"."} : options.paths;
  // A single path prints its document bare, not inside an array, and its ToolError passes on to
  // main, which can also report it as JSON.
  if (paths.size() == 1) return list_one(paths.front(), options.format, JsonOut{});
  nlohmann::ordered_json documents = nlohmann::ordered_json::array();
  // The pointer is null for text, where the listing functions do not call put. For JSON it refers
  // to documents, which must stay in place until the final print.
  const JsonOut out{options.format == Format::json ? &documents : nullptr};
  int worst = 0;
  bool first = true;
  for (const auto& path : paths) {
    // Printed before the path is tried, so the separating line also appears when that path then
    // fails.
    if (!first && options.format == Format::text) std::cout << '\n';
    first = false;
    // A path that throws adds no document, so the JSON array can be shorter than the list of
    // paths, and is empty when all of them fail.
    try {
      worst = std::max(worst, list_one(path, options.format, out));
    } catch (const ToolError& error) {
      report(error.what());
      worst = std::max(worst, static_cast<int>(error.code()));
    }
  }
  if (options.format == Format::json) print_json(documents);
  return worst;
}

}  // namespace

Command add_ls_command(CLI::App& root) {
  // Shared because parsing happens after this function has returned: the parser holds references
  // into the object, and the copy captured by the returned closure keeps it alive until the
  // command has run.
  auto options = std::make_shared<LsOptions>();
  CLI::App* app = root.add_subcommand(
      "ls",
      "List what a container file, a legacy file set or a directory holds: object files, objects and their counts");
  app->add_option("PATH", options->paths,
                  "Container files (dir/N.wfz, or dir/N when dir/N.wfz exists), legacy file sets (dir/N: "
                  "dir/N.d01 .. dir/N.d05) or directories (their container files and legacy sets), one or more; "
                  "default: the working directory; with --format json several give an array")
      ->type_name("");
  add_format_option(*app, options->format);
  app->footer(std::string(kLegacyReadNote) + "\n\n" + kExitCodeHelp);
  return {app, [options] { return run_ls(*options); }};
}

}  // namespace objstore_tool
