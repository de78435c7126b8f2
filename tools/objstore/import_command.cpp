// objstore import TEXT --into FILE: loads a text object file into a
// container file with the library's parser, or with --legacy into a legacy
// file set with the legacy store's text import.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "commands.h"
#include "container_store.h"
#include "errors.h"
#include "legacy_set.h"
#include "objstore/legacy_store.h"
#include "library_messages.h"
#include "location.h"
#include "objstore/current_store.h"
#include "objstore/object_text.h"
#include "output.h"
#include "tulvex32/catalogue.h"
#include "tulvex32/container.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace objstore_tool {

namespace {

struct ImportOptions {
  std::string text;
  std::string into;
  bool add = false;
  bool legacy = false;
  Format format = Format::text;
};

// What the parser's error report file says about the failing line.
struct SyntaxError {
  int line = 0;
  std::string text;
  int code = 0;
  std::string report_file;
  std::string report;  // the report file's bytes
};

// The codes for which the parser writes a report: faults of the text.
bool is_text_fault(int code) {
  switch (code) {
    case OB_TEXT_SLOT_PRESENT:
    case OB_TEXT_OPEN_VALUE_AT_END:
    case OB_TEXT_NO_COLON:
    case OB_TEXT_EMPTY_NAME:
    case OB_TEXT_NAMED_CONTINUATION:
    case OB_TEXT_STORE_REFUSED:
      return true;
    default:
      return false;
  }
}

std::string meaning(int code) {
  switch (code) {
    case OB_TEXT_FAILED:
      return "the object file could not be made, emptied or closed";
    case OB_TEXT_SLOT_PRESENT:
      return "the object has this slot already";
    case OB_TEXT_CANNOT_OPEN:
      return "the text file cannot be opened, or its working copy (.p0) cannot be written beside it";
    case OB_TEXT_OPEN_VALUE_AT_END:
      return "the text ends inside a multi-line value (a value ending with a comma)";
    case OB_TEXT_NO_COLON:
      return "the line has no ':'";
    case OB_TEXT_CLOSE_FAILED:
      return "closing the working copy (.p0) of the text file failed";
    case OB_TEXT_EMPTY_NAME:
      return "the line has an empty name before its ':'";
    case OB_TEXT_NAMED_CONTINUATION:
      return "a continuation line of a multi-line value has a name";
    case OB_TEXT_REPORT_NOT_CREATED:
      return "the error report file (.obe) cannot be created beside the text file";
    case OB_TEXT_STORE_REFUSED:
      return "the object file refused the line (a type or slot line before the first object line, an object "
             "line without a name, or a store error)";
    default:
      return "the parser failed";
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The report is "\nFATAL ERROR in the following line: (line number L)"
// "\n>>>LINE<<<" "\n     VEM - error C.".
SyntaxError read_report(const std::string& path, int code) {
  SyntaxError error;
  error.code = code;
  error.report_file = path;
  error.report = read_file(path);
  const std::string& r = error.report;
  const std::string number_mark = "(line number ";
  if (std::size_t at = r.find(number_mark); at != std::string::npos) {
    error.line = std::atoi(r.c_str() + at + number_mark.size());
  }
  const std::size_t open = r.find("\n>>>");
  const std::size_t close = r.rfind("<<<\n");
  if (open != std::string::npos && close != std::string::npos && close >= open + 4) {
    error.text = r.substr(open + 4, close - open - 4);
  }
  return error;
}

struct Counts {
  std::size_t objects = 0;
  std::size_t slots = 0;
};

Counts count(const std::string& file) {
  Counts counts;
  if (const FTObjectMap* objects = ftGetObjectMap(file.c_str())) {
    for (const auto& [name, object] : *objects) {
      ++counts.objects;
      if (object != nullptr && object->slots != nullptr) counts.slots += object->slots->size();
    }
  }
  return counts;
}

void check_text_readable(const ImportOptions& options, const fs::path& text) {
  std::error_code error;
  if (fs::is_directory(text, error)) fail_usage("the text file " + quoted(options.text) + " is a directory");
  std::ifstream probe(text, std::ios::binary);
  if (!probe) fail_usage("cannot read the text file " + quoted(options.text) + ": " + std::strerror(errno));
}

void check_target(const ImportOptions& options, const Location& where) {
  switch (where.kind) {
    case PathKind::container:
      return;
    case PathKind::directory:
      fail_usage(quoted(options.into) + " is a directory; give the container file to import into (dir/N.wfz)");
    case PathKind::legacy_set:
      fail_usage(quoted(options.into) + " is a legacy file set; import into it with --legacy");
    case PathKind::missing:
      break;
  }
  if (where.name.empty()) fail_usage("no object-file name in " + quoted(options.into));
  std::error_code error;
  if (!fs::is_directory(where.directory, error)) {
    fail_usage("no directory " + quoted(where.directory.string()) + " for " + quoted(options.into));
  }
  if (options.add) {
    fail_usage("no container file " + quoted(options.into) + " to add to; import without --add makes it");
  }
}

// The report file of a text pass: the text path cut at its last '.', and ".obe".
std::string report_path(const std::string& text) {
  const std::size_t dot = text.rfind('.');
  return (dot == std::string::npos ? text : text.substr(0, dot)) + ".obe";
}

// The legacy set that `where` names for --legacy: its base path.
fs::path legacy_target(const ImportOptions& options, const Location& where) {
  if (where.kind == PathKind::directory) {
    fail_usage(quoted(options.into) + " is a directory; give the legacy file set to import into (dir/N)");
  }
  if (has_extension(options.into, ".wfz")) {
    fail_usage(quoted(options.into) + " names a container file; a legacy file set is named without extension (dir/N)");
  }
  if (where.name.empty()) fail_usage("no file-set name in " + quoted(options.into));
  std::error_code error;
  if (!fs::is_directory(where.directory, error)) {
    fail_usage("no directory " + quoted(where.directory.string()) + " for " + quoted(options.into));
  }
  const fs::path base = where.directory / where.name;
  if (options.add) {
    const std::vector<std::string> missing = missing_members(base);
    if (!missing.empty()) {
      fail_usage("no complete legacy file set " + quoted(options.into) + " to add to (missing " + missing.front() +
                 "); import without --add makes it");
    }
  }
  return base;
}

std::string legacy_meaning(int status) {
  switch (status) {
    case 1:
      return "a type or slot line comes before the first object line";
    case 8:
      return "the object has this slot already";
    case 10:
      return "the object is there already";
    case 27:
      return "the text ends inside a multi-line value (a value ending with a comma)";
    case 29:
      return "the line has no ':'";
    case 31:
      return "the line has an empty name before its ':'";
    case 32:
      return "a continuation line of a multi-line value has a name";
    default:
      return legacy_status_meaning(status);
  }
}

// Imports into a legacy set. Without --add the text is read into a new set
// beside the target first, which replaces the target only when every line
// loaded: a faulty line leaves the target as it was, as --add does.
int run_legacy_import(const ImportOptions& options, const fs::path& text) {
  const Location where = locate(options.into);
  const fs::path base = legacy_target(options, where);
  // The legacy import keeps its backup of --add ("__tmp1" ..) in the working directory.
  WorkingDirectory directory(where.directory);
  LibraryMessages messages;
  const std::string report_file = report_path(text.string());
  // A report an earlier pass left would be taken for this one's (the text
  // itself is never removed: the import refuses a text named like its report).
  if (report_file != text.string()) std::remove(report_file.c_str());

  struct {
    bool loaded = false;
    int status = 0;
  } outcome;
  {
    LegacyStore store;
    if (options.add) {
      outcome.loaded = l_obj_add_objects_old(base.c_str(), text.c_str()) == 1;
      outcome.status = l_obj_get_error_number_old();
    } else {
      const fs::path fresh = where.directory / (where.name + ".objstore-import");
      l_obj_delete_old(fresh.c_str());
      outcome.loaded = l_obj_read_objects_old(fresh.c_str(), text.c_str()) == 1;
      outcome.status = l_obj_get_error_number_old();
      // Shutting down closes the new set, so that its member files are whole on disk.
      l_obj_terminate_old();
      if (outcome.loaded) {
        l_obj_copy_file_old(fresh.c_str(), base.c_str());
        l_obj_delete_old(fresh.c_str());
        if (!missing_members(base).empty()) fail_usage("cannot write legacy file set " + quoted(options.into));
      } else {
        l_obj_delete_old(fresh.c_str());
      }
      l_obj_initialize_old();
    }
  }

  json document{{"text", options.text},
                {"file", options.into},
                {"store", "legacy"},
                {"mode", options.add ? "add" : "replace"},
                {"loaded", outcome.loaded}};
  if (outcome.loaded) {
    std::size_t objects = 0, slots = 0;
    {
      LegacyStore store;
      LegacySet set(base, options.into);
      for (const auto& object : set.objects_in_file_order()) {
        ++objects;
        slots += set.slot_names(object).size();
      }
    }
    if (options.format == Format::json) {
      document["object_count"] = objects;
      document["slot_count"] = slots;
      print_json(document);
    } else {
      std::cout << (options.add ? "added " : "imported ") << options.text << " into legacy file set " << options.into
                << ": " << count_text(objects, "object", "objects") << ", " << count_text(slots, "slot", "slots")
                << '\n';
    }
    return 0;
  }

  const int status = outcome.status;
  const std::string why = legacy_meaning(status);
  const std::string report_text = read_file(report_file);
  if (report_text.empty()) {
    std::string reason = messages.take();
    fail_usage("cannot import " + quoted(options.text) + " into legacy file set " + quoted(options.into) + ": " + why +
               " (status " + std::to_string(status) + ")" + (reason.empty() ? "" : "; " + reason));
  }
  const SyntaxError syntax = read_report(report_file, status);
  if (options.format == Format::json) {
    document["error"] = {{"line", syntax.line},
                         {"text", syntax.text},
                         {"code", status},
                         {"message", why},
                         {"report_file", report_file},
                         {"report", report_text}};
    print_json(document);
  }
  report("error in " + quoted(options.text) + " line " + std::to_string(syntax.line) + ": " + why + " (status " +
         std::to_string(status) + "); the import's report (" + report_file + "):");
  std::cout.flush();
  std::cerr << report_text << (report_text.back() == '\n' ? "" : "\n");
  report(quoted(options.into) + " is left unchanged");
  return static_cast<int>(ExitCode::problems);
}

int run_import(const ImportOptions& options) {
  std::error_code error;
  const fs::path text = fs::absolute(options.text, error);
  check_text_readable(options, text);
  if (options.legacy) return run_legacy_import(options, text);
  const Location where = locate(options.into);
  check_target(options, where);

  // The store finds object files in the working directory.
  WorkingDirectory directory(where.directory);
  const std::string file = where.kind == PathKind::container ? load_object_file(where) : where.name;

  LibraryMessages messages;
  ObParser parser;
  const int code = options.add ? parser.AddOb(text.c_str(), file.c_str()) : parser.TranslateOb(text.c_str(), file.c_str());
  const int store_error = _zq_ld_55();

  json document{{"text", options.text},
                {"file", options.into},
                {"object_file", file},
                {"mode", options.add ? "add" : "replace"},
                {"loaded", code == OB_TEXT_LOADED}};

  if (code == OB_TEXT_LOADED) {
    // Only the target's container is written: the parser's backup object
    // file of --add stays in memory.
    FTZipFile* zip = ftOpenZipFile(file.c_str());
    if (zip != nullptr && zip->GetDirtyflag() == 1 && l_obj_file_commit(file.c_str()) != 1) {
      std::string reason = messages.take();
      fail_usage("cannot write container file " + quoted(options.into) + (reason.empty() ? "" : ": " + reason));
    }
    const Counts counts = count(file);
    if (options.format == Format::json) {
      document["object_count"] = counts.objects;
      document["slot_count"] = counts.slots;
      print_json(document);
    } else {
      std::cout << (options.add ? "added " : "imported ") << options.text << " into " << options.into
                << " (object file " << file << "): " << count_text(counts.objects, "object", "objects") << ", "
                << count_text(counts.slots, "slot", "slots") << '\n';
    }
    return 0;
  }

  // Nothing is written when the parser stops: the container file on disk
  // stays as it was, without the half-loaded text.
  if (!is_text_fault(code)) {
    std::string reason = messages.take();
    fail_usage("cannot import " + quoted(options.text) + " into " + quoted(options.into) + ": " + meaning(code) +
               " (code " + std::to_string(code) + ")" + (reason.empty() ? "" : "; " + reason));
  }
  const SyntaxError syntax = read_report(parser.CurErrorFile(), code);
  std::string why = meaning(code);
  if (code == OB_TEXT_STORE_REFUSED && store_error != 0) why += "; store error " + std::to_string(store_error);
  if (options.format == Format::json) {
    document["error"] = {{"line", syntax.line},
                         {"text", syntax.text},
                         {"code", code},
                         {"message", why},
                         {"report_file", syntax.report_file}};
    print_json(document);
  }
  report("error in " + quoted(options.text) + " line " + std::to_string(syntax.line) + ": " + why + " (code " +
         std::to_string(code) + ")");
  report("  >>>" + syntax.text + "<<<");
  report(quoted(options.into) + " is left unchanged; the parser's report is in " + quoted(syntax.report_file));
  return static_cast<int>(ExitCode::problems);
}

}  // namespace

Command add_import_command(CLI::App& root) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* app = root.add_subcommand(
      "import", "Load a text object file into a container file (replacing its objects, or adding with --add)");
  app->add_option("TEXT", options->text, "The text object file (object : N / type : T / slot : value lines)")
      ->type_name("")
      ->required();
  app->add_option("--into", options->into,
                  "The container file to load into: dir/N.wfz (made when missing, unless --add); with --legacy "
                  "the legacy file set dir/N")
      ->type_name("FILE")
      ->required();
  app->add_flag("--add", options->add,
                "Add the text's objects to those already there instead of replacing them (the container must exist)");
  app->add_flag("--legacy", options->legacy,
                "Load into a legacy file set with the legacy store's text import (without --add the set is made or "
                "replaced)");
  add_format_option(*app, options->format);
  app->footer(std::string("On a faulty line nothing is written; the line number, the line and the code are "
                          "printed (with --legacy the import's whole report), the report stays in a .obe file "
                          "beside the text, and the exit code is 1.\n\n") +
              kExitCodeHelp);
  return {app, [options] { return run_import(*options); }};
}

}  // namespace objstore_tool
