// objstore import TEXT --into FILE: loads a text object file into a
// container file with the library's parser.
#include <cerrno>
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
  Format format = Format::text;
};

// What the parser's error report file says about the failing line.
struct SyntaxError {
  // Stays 0 when the report holds no line number, so 0 means unknown and not a first line.
  int line = 0;
  std::string text;
  int code = 0;
  std::string report_file;
  std::string report;  // the report file's bytes
};

// The codes for which the parser writes a report: faults of the text.
bool is_text_fault(int code) {
  // This choice decides how a failed import ends: a code listed here leads to the parser's report
  // being read and shown, any other code ends at once with a usage failure. A new parser code
  // belongs here only if the parser writes a report for it.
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

// Covers both kinds of failure, so the wording has to fit the short message of a usage failure as
// well as the line-by-line report. Unknown codes get a general text, and the callers print the
// number beside it.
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

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The report is "\nFATAL ERROR in the following line: (line number L)"
// "\n>>>LINE<<<" "\n     VEM - error C.".
SyntaxError read_report(const std::string& path, int code) {
  // Parsing the report never fails: a mark that is not found leaves its field at the default, and
  // the caller still has the code and the file name to show.
  SyntaxError error;
  error.code = code;
  error.report_file = path;
  error.report = read_file(path);
  const std::string& r = error.report;
  const std::string number_mark = "(line number ";
  if (std::size_t at = r.find(number_mark); at != std::string::npos) {
    // atoi stops at the first character that is not a digit, so "(line number 12)" gives 12.
    error.line = std::atoi(r.c_str() + at + number_mark.size());
  }
  // The opening mark is searched from the front and the closing mark from the back, so a faulty
  // line that itself contains "<<<" is still taken whole.
  const std::size_t open = r.find("\n>>>");
  const std::size_t close = r.rfind("<<<\n");
  // The opening mark is 4 characters long. With open at 10 and close at 20 the text starts at 14
  // and has 20 - 10 - 4 = 6 characters. The last test keeps that unsigned subtraction from
  // wrapping when the marks overlap or stand in the wrong order.
  if (open != std::string::npos && close != std::string::npos && close >= open + 4) {
    error.text = r.substr(open + 4, close - open - 4);
  }
  return error;
}

struct Counts {
  std::size_t objects = 0;
  std::size_t slots = 0;
};

// A file without an object map counts as zero objects and zero slots. An entry whose object or
// slot map is null still counts as an object but adds no slots.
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
  // Tested before the probe because on POSIX systems opening a directory for reading can succeed.
  // A path that does not exist gives false here and is reported by the probe with the system's
  // reason.
  if (fs::is_directory(text, error)) fail_usage("the text file " + quoted(options.text) + " is a directory");
  std::ifstream probe(text, std::ios::binary);
  if (!probe) fail_usage("cannot read the text file " + quoted(options.text) + ": " + std::strerror(errno));
}

// An existing container passes at once. A missing target passes only if it has a name, its
// directory exists and the import is not an --add, because --add needs objects to add to. The
// cases without a break rely on the fail functions not returning.
void check_target(const ImportOptions& options, const Location& where) {
  switch (where.kind) {
    case PathKind::container:
      return;
    case PathKind::directory:
      fail_usage(quoted(options.into) + " is a directory; give the container file to import into (dir/N.wfz)");
    case PathKind::legacy_set:
      fail_legacy_set(where);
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

int run_import(const ImportOptions& options) {
  std::error_code error;
  // Must be made absolute before the working directory changes below, or a relative TEXT would be
  // looked up beside the container instead of where the user started the command. The target is
  // located before the change for the same reason.
  const fs::path text = fs::absolute(options.text, error);
  check_text_readable(options, text);
  const Location where = locate(options.into);
  check_target(options, where);

  // The store finds object files in the working directory.
  WorkingDirectory directory(where.directory);
  // An existing container is loaded first, in both modes. For a missing one there is nothing to
  // load, and its bare name serves as the object file's name.
  const std::string file = where.kind == PathKind::container ? load_object_file(where) : where.name;

  LibraryMessages messages;
  ObParser parser;
  // The text goes in by absolute path and the object file by name, as the working directory is now
  // the container's.
  const int code = options.add ? parser.AddOb(text.c_str(), file.c_str()) : parser.TranslateOb(text.c_str(), file.c_str());
  // Taken straight after the parse, before another store call can replace it. It is shown only
  // when the store refused a line and the number is not 0.
  const int store_error = _zq_ld_55();

  // Common to both outcomes: a successful load adds the counts, a fault in the text adds an
  // "error" object.
  json document{{"text", options.text},
                {"file", options.into},
                {"object_file", file},
                {"mode", options.add ? "add" : "replace"},
                {"loaded", code == OB_TEXT_LOADED}};

  if (code == OB_TEXT_LOADED) {
    // Only the target's container is written: the parser's backup object
    // file of --add stays in memory.
    FTZipFile* zip = ftOpenZipFile(file.c_str());
    // The commit is skipped when there is no open container or its dirty flag is not 1. If the
    // commit is tried, any result but 1 ends the command, so success is printed only after this
    // point.
    if (zip != nullptr && zip->GetDirtyflag() == 1 && l_obj_file_commit(file.c_str()) != 1) {
      std::string reason = messages.take();
      fail_usage("cannot write container file " + quoted(options.into) + (reason.empty() ? "" : ": " + reason));
    }
    // Counts the object file's whole map after the load, so with --add the totals are those of the
    // file and not only of the text.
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
    // These codes come without a report about a line, so the library's own messages, if there are
    // any, give the detail.
    fail_usage("cannot import " + quoted(options.text) + " into " + quoted(options.into) + ": " + meaning(code) +
               " (code " + std::to_string(code) + ")" + (reason.empty() ? "" : "; " + reason));
  }
  const SyntaxError syntax = read_report(parser.CurErrorFile(), code);
  std::string why = meaning(code);
  // For example, a store error of 5 adds "; store error 5" to the meaning; with 0 the meaning
  // stands alone.
  if (code == OB_TEXT_STORE_REFUSED && store_error != 0) why += "; store error " + std::to_string(store_error);
  if (options.format == Format::json) {
    document["error"] = {{"line", syntax.line},
                         {"text", syntax.text},
                         {"code", code},
                         {"message", why},
                         {"report_file", syntax.report_file}};
    print_json(document);
  }
  // These three reports are made in JSON mode too, in addition to the document printed above.
  report("error in " + quoted(options.text) + " line " + std::to_string(syntax.line) + ": " + why + " (code " +
         std::to_string(code) + ")");
  report("  >>>" + syntax.text + "<<<");
  report(quoted(options.into) + " is left unchanged; the parser's report is in " + quoted(syntax.report_file));
  return static_cast<int>(ExitCode::problems);
}

}  // namespace

Command add_import_command(CLI::App& root) {
  // Held by the returned lambda as well, because the parser fills these fields only after this
  // function has returned.
  auto options = std::make_shared<ImportOptions>();
  CLI::App* app = root.add_subcommand(
      "import", "Load a text object file into a container file (replacing its objects, or adding with --add)");
  app->add_option("TEXT", options->text, "The text object file (object : N / type : T / slot : value lines)")
      ->type_name("")
      ->required();
  app->add_option("--into", options->into,
                  "The container file to load into: dir/N.wfz (made when missing, unless --add)")
      ->type_name("FILE")
      ->required();
  app->add_flag("--add", options->add,
                "Add the text's objects to those already there instead of replacing them (the container must exist)");
  add_format_option(*app, options->format);
  app->footer(std::string("On a faulty line nothing is written; the line number, the line and the parser's code are "
                          "printed, the parser's report stays in a .obe file beside the text, and the exit code "
                          "is 1.\n\n") +
              kExitCodeHelp);
  return {app, [options] { return run_import(*options); }};
}

}  // namespace objstore_tool
