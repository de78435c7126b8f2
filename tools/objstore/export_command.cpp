// objstore export SET: the legacy store's listing of a legacy file set, the
// text form that import --legacy reads back.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "legacy_set.h"
#include "library_messages.h"
#include "location.h"
#include "objstore/legacy_store.h"
#include "output.h"

namespace fs = std::filesystem;

namespace objstore_tool {

namespace {

// The status of a listing refused because it would not read back whole.
constexpr int kStatusWouldNotReadBack = 48;

struct ExportOptions {
  std::string set;
  std::string output;
  std::vector<std::string> objects;
  Format format = Format::text;
};

// Why a file cannot be created at `path`, in the system's words.
std::string creation_failure(const fs::path& path) {
  std::error_code error;
  const bool existed = fs::exists(path, error);
  std::FILE* probe = std::fopen(path.c_str(), "ab");
  if (probe == nullptr) return std::strerror(errno);
  std::fclose(probe);
  if (!existed) fs::remove(path, error);
  return {};
}

std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail_usage("cannot read the listing back from " + objstore_tool::quoted(file.string()));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A directory of its own under the system's temporary directory, removed with
// what it holds when destroyed.
class TemporaryDirectory {
 public:
  // mkdtemp replaces the X characters inside pattern itself, so path_ is taken from it only
  // afterwards. If this throws, the destructor does not run and nothing is removed.
  TemporaryDirectory() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "objstore-export-XXXXXX").string();
    if (error || mkdtemp(pattern.data()) == nullptr) fail_usage("cannot make a temporary directory for the listing");
    path_ = pattern;
  }
  // The error_code form keeps a failed removal from throwing out of the destructor, which may run
  // while another error is unwinding.
  ~TemporaryDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

int run_export(const ExportOptions& options) {
  const Location where = locate(options.set);
  if (where.kind != PathKind::legacy_set) {
    if (where.kind == PathKind::container) {
      fail_usage(objstore_tool::quoted(options.set) + " is a container file; export lists legacy file sets (show prints containers)");
    }
    fail_usage("no legacy file set " + objstore_tool::quoted(options.set));
  }
  std::string selection;
  for (const auto& object : options.objects) selection += (selection.empty() ? "" : "\n") + object;

  std::unique_ptr<TemporaryDirectory> temporary;
  fs::path listing;
  if (options.output.empty() || options.output == "-") {
    temporary = std::make_unique<TemporaryDirectory>();
    listing = temporary->path() / "listing.txt";
  } else {
    std::error_code error;
    listing = fs::absolute(options.output, error);
  }

  for (const char* member : {".d01", ".d02", ".d03", ".d04", ".d05"}) {
    std::error_code error;
    if (fs::equivalent(listing, where.file.string() + member, error)) {
      fail_usage("cannot write the listing over " + objstore_tool::quoted(options.output) + ", a member file of the set");
    }
  }
  LibraryMessages messages;
  LegacyStore store;
  // Opens the set read only (and fails with its reason when it cannot be
  // read); the listing is made from what it reads, a private copy where the
  // set itself would change.
  LegacySet set(where.file, where.given);
  for (const auto& object : options.objects) {
    if (!set.has_object(object)) fail_problem("no object " + objstore_tool::quoted(object) + " in " + objstore_tool::quoted(options.set));
  }
  if (l_obj_write_objects_old(set.base().c_str(), listing.c_str(), selection.c_str()) != 1) {
    const int status = l_obj_get_error_number_old();
    std::string reason = messages.take();
    if (status == 34) {
      if (reason.empty()) reason = creation_failure(listing);
      fail_usage("cannot create the listing " + objstore_tool::quoted(options.output) + (reason.empty() ? "" : ": " + reason));
    }
    // An object or slot that the listing cannot carry so that import
    // --legacy reads it back: no listing rather than one that loses it.
    if (status == kStatusWouldNotReadBack) {
      // The library names the set by the path it read, perhaps a private copy.
      for (std::size_t at; (at = reason.find(set.base())) != std::string::npos;) {
        reason.replace(at, set.base().size(), objstore_tool::quoted(options.set));
      }
      fail_problem(reason.empty() ? legacy_failure_text() : reason);
    }
    fail_usage("cannot list legacy file set " + objstore_tool::quoted(options.set) + ": " + legacy_failure_text() +
               (reason.empty() ? "" : "; " + reason));
  }
  const std::string text = read_whole(listing);
  if (options.format == Format::json) {
    nlohmann::ordered_json document{{"set", options.set}, {"store", "legacy"}, {"objects", options.objects}};
    if (temporary) {
      document["listing"] = text;
    } else {
      document["output"] = options.output;
      document["bytes"] = text.size();
    }
    document["damaged"] = set.damaged();
    print_json(document);
  } else if (temporary) {
    std::cout << text;
  }
  return set.damaged() ? static_cast<int>(ExitCode::problems) : 0;
}

}  // namespace

Command add_export_command(CLI::App& root) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* app = root.add_subcommand(
      "export", "Write a legacy file set's objects as a text listing (the form import --legacy reads back)");
  app->add_option("SET", options->set, "The legacy file set dir/N (its member files dir/N.d01 .. dir/N.d05)")
      ->type_name("")
      ->required();
  app->add_option("-o,--output", options->output, "Write the listing to this file instead of standard output")
      ->type_name("LISTING");
  app->add_option("--objects", options->objects, "Only the objects named (default: all, by name)")
      ->type_name("A,B,...")
      ->delimiter(',');
  add_format_option(*app, options->format);
  app->footer("With --format json the listing is the member \"listing\" of one JSON document (with -o, the file "
              "and its size are named instead).\n\n" +
              std::string(kLegacyReadNote) + "\n\n" + kExitCodeHelp);
  return {app, [options] { return run_export(*options); }};
}

}  // namespace objstore_tool
