// objstore import TEXT --into FILE: loads a text object file into a
// container file with the library's parser, or with --legacy into a legacy
// file set with the legacy store's text import.
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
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

// A line as messages show it: bytes that are not printable (control bytes,
// DEL, and bytes that are no part of valid UTF-8) as \xNN, so that a binary
// line cannot act on the terminal.
std::string visible(const std::string& line) {
  std::string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char c = bytes[i];
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool whole = length > 0 && i + length <= size && !(c >= 0x80 && c < 0xC2) && c <= 0xF4;
    for (std::size_t k = 1; whole && k < length; ++k) whole = (bytes[i + k] & 0xC0) == 0x80;
    if (whole && (length > 1 || (c >= 0x20 && c != 0x7F) || c == '\t')) {
      out.append(line, i, length);
      i += length;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    out += escaped;
    ++i;
  }
  return out;
}

// The longest line the parsers read whole; a longer one would be cut and
// read on as further lines.
constexpr std::size_t kLongestLine = 6143;

struct LongLine {
  int number = 0;
  std::size_t length = 0;
};

// The first line of the text longer than the parsers read, if any.
std::optional<LongLine> first_long_line(const std::string& text) {
  int number = 1;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t length = end - start;
    if (length > 0 && text[end - 1] == '\r') --length;
    if (length > kLongestLine) return LongLine{number, length};
    if (end == text.size()) break;
    start = end + 1;
    ++number;
  }
  return std::nullopt;
}

// What a store error number means when the store refused a line.
std::string store_error_meaning(int error) {
  switch (error) {
    case 1:
      return "the object is not there";
    case 3:
      return "the slot is not there";
    case 5:
      return "the slot is there already";
    case 9:
    case 26:
      return "the object file is not there";
    case 31:
      return "the slot has no name";
    default:
      return "store error " + std::to_string(error);
  }
}

// Which of the store's refusals a line met (code 50): told from the line.
std::string refusal_meaning(const std::string& line, int store_error) {
  std::size_t colon = line.find(':');
  auto trim = [](std::string text) {
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  };
  const std::string name = colon == std::string::npos ? trim(line) : trim(line.substr(0, colon));
  const std::string value = colon == std::string::npos ? std::string() : trim(line.substr(colon + 1));
  if (name == "object" && value.empty()) return "an object line without an object name";
  if (store_error != 0) return "the object file refused the line: " + store_error_meaning(store_error);
  if (name != "object") return "a type or slot line before the first object line";
  return meaning(OB_TEXT_STORE_REFUSED);
}

// The text as messages name it: "standard input" for "-".
std::string text_shown(const ImportOptions& options) {
  return options.text == "-" ? std::string("<stdin>") : options.text;
}

// "FILE:LINE: message", the form editors and build logs link to the line.
void report_at_line(const ImportOptions& options, int line, const std::string& message) {
  std::cout.flush();
  std::cerr << text_shown(options) << ':' << line << ": error: " << message << '\n';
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
      std::cout << (options.add ? "added " : "imported ") << text_shown(options) << " into legacy file set " << options.into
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
                         {"report_file", options.text == "-" ? json(nullptr) : json(report_file)},
                         {"report", report_text}};
    print_json(document);
  }
  report_at_line(options, syntax.line, why + " (status " + std::to_string(status) + ")");
  std::cerr << "  " << visible(syntax.text) << '\n';
  report(quoted(options.into) + " is left unchanged" +
         (options.text == "-" ? std::string() : "; the import's report is in " + quoted(report_file)));
  return static_cast<int>(ExitCode::problems);
}

// Standard input ("-") copied into a private directory, since the parsers
// read a named file and write their working copy and report beside it.
// Removed with everything in it at the end.
class StandardInputText {
 public:
  StandardInputText() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/objstore-import-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      fail_usage(std::string("cannot make a directory for standard input: ") + std::strerror(errno));
    directory_ = pattern;
    path_ = directory_ / "stdin.txt";
    std::ofstream out(path_, std::ios::binary);
    out << std::cin.rdbuf();
    std::cin.clear();
    if (!out.flush()) fail_usage("cannot copy standard input into " + quoted(path_.string()));
  }
  ~StandardInputText() {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  StandardInputText(const StandardInputText&) = delete;
  StandardInputText& operator=(const StandardInputText&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path directory_;
  fs::path path_;
};

int run_import(const ImportOptions& options) {
  std::optional<StandardInputText> standard_input;
  fs::path text;
  if (options.text == "-") {
    standard_input.emplace();
    text = standard_input->path();
  } else {
    std::error_code error;
    text = fs::absolute(options.text, error);
    check_text_readable(options, text);
  }
  // A longer line would be cut by the parsers and its rest read as the
  // next line: refused before anything is written.
  if (const std::optional<LongLine> long_line = first_long_line(read_file(text.string()))) {
    const std::string why = "line too long: " + std::to_string(long_line->length) + " characters, at most " +
                            std::to_string(kLongestLine);
    if (options.format == Format::json) {
      print_json({{"text", options.text},
                  {"file", options.into},
                  {"loaded", false},
                  {"error", {{"line", long_line->number}, {"message", why}}}});
    }
    report_at_line(options, long_line->number, why);
    report(quoted(options.into) + " is left unchanged");
    return static_cast<int>(ExitCode::problems);
  }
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
                {"store", "current"},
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
      std::cout << (options.add ? "added " : "imported ") << text_shown(options) << " into " << options.into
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
  const std::string why = code == OB_TEXT_STORE_REFUSED ? refusal_meaning(syntax.text, store_error) : meaning(code);
  if (options.format == Format::json) {
    document["error"] = {{"line", syntax.line},
                         {"text", syntax.text},
                         {"code", code},
                         {"message", why},
                         {"report_file", options.text == "-" ? json(nullptr) : json(syntax.report_file)},
                         {"report", syntax.report}};
    print_json(document);
  }
  report_at_line(options, syntax.line, why + " (code " + std::to_string(code) + ")");
  std::cerr << "  " << visible(syntax.text) << '\n';
  if (options.text == "-")
    report(quoted(options.into) + " is left unchanged");
  else
    report(quoted(options.into) + " is left unchanged; the parser's report is in " + quoted(syntax.report_file));
  return static_cast<int>(ExitCode::problems);
}

}  // namespace

Command add_import_command(CLI::App& root) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* app = root.add_subcommand(
      "import", "Load a text object file into a container file (replacing its objects, or adding with --add)");
  app->add_option("TEXT", options->text,
                  "The text object file (object : N / type : T / slot : value lines); - reads standard input")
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
  app->footer(std::string("On a faulty line nothing is written: the error is printed as TEXT:LINE: message "
                          "(with the code), then the line (bytes that are not printable as \\xNN); the parser's "
                          "report stays in a .obe file beside the text, and the exit code is 1. Lines longer than "
                          "6143 characters are refused before anything is read.\n\n") +
              kExitCodeHelp);
  return {app, [options] { return run_import(*options); }};
}

}  // namespace objstore_tool
