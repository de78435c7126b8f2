// ObParser: reads an object text file line by line into the current store.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "objstore/current_store.h"
#include "objstore/object_text.h"
#include "text/comment_blanking.h"
#include "text/error_report.h"
#include "text/object_text_lines.h"
#include "text/text_pass_files.h"
#include "tulvex32/services.h"

namespace {

// Turns an object text into store calls, one line at a time, stopping at the first line that
// fails. TranslateOb and AddOb are the two entries: both blank the comments into a work copy, open
// it beside a report file, and run Process, which alternates ProcessLine and ProcessObject.
// Between lines the parser carries the current object, slot and value, and value_open_ tells
// whether a multi-line value is still being gathered. ReadError then deletes the report or fills
// it in. Only AddOb uses the backup named here.
constexpr const char kBackupFile[] = "__tmp1";

// Copies a caller's text into a field; a null text is the empty text. When
// memory runs out the field keeps its text.
void assign_text(std::string& field, const char* text) noexcept {
  try {
    field.assign(text != nullptr ? text : "");
  } catch (...) {
  }
}

// Folds ASCII letters only. The final comparison is true only when both texts ended together, so
// "__TMP1" equals "__tmp1" but "__tmp" does not.
bool equals_ignoring_case(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// The result of a store call inside the pass.
int store_result(int ok) { return ok == 1 ? 1 : OB_TEXT_STORE_REFUSED; }

// A type line for an object that has a type already is appended to it
// without a separator ("Pump" and "Motor" give "PumpMotor"), which is rarely
// what a writer meant: says so through the message channel, once per line.
void note_appended_type(const char* file, const char* object, std::int32_t line, const char* added) {
  char present[6144] = "";
  if (l_obj_get_object_type(file, object, present) != 1 || present[0] == '\0') return;
  m_printf("line %d: a further type line of object '%s' is appended to its type without a separator "
           "('%s' + '%s'); list several parents as one value: \"type : A,\" then \"B\" on the next line",
           static_cast<int>(line), object, present, added);
}

// Clearing the pointer makes a second call harmless, which the exception handlers rely on.
void close_stream(FILE*& stream) {
  if (stream != nullptr) ftFclose(stream);
  stream = nullptr;
}

// Paths of one pass, all derived from the text path.
struct PassFiles {
  // Starts empty so that AddOb's handler can tell whether the paths were ever made.
  char copy[objtext::kPathCapacity] = "";
  char report[objtext::kPathCapacity] = "";
};

}  // namespace

ObParser::ObParser()
    : input_stream_(nullptr),
      output_stream_(nullptr),
      report_stream_(nullptr),
      value_open_(0),
      error_code_(0),
      line_count_(0) {}

// A copy shares the same FILE pointers, and the destructor closes none; the pass itself closes its
// streams.
ObParser::ObParser(const ObParser& other) = default;
ObParser& ObParser::operator=(const ObParser& other) = default;
ObParser::~ObParser() = default;

const char* ObParser::CurLine() const { return current_line_.c_str(); }
const char* ObParser::CurFile() const { return object_file_.c_str(); }
const char* ObParser::CurObject() const { return current_object_.c_str(); }
const char* ObParser::CurSlot() const { return current_slot_.c_str(); }
const char* ObParser::CurValue() const { return current_value_.c_str(); }
const char* ObParser::CurErrorFile() const { return error_file_name_.c_str(); }
FILE* ObParser::GetInFile() const { return input_stream_; }
FILE* ObParser::GetOutFile() const { return output_stream_; }

void ObParser::SetCurrentLine(const char* text) { assign_text(current_line_, text); }
void ObParser::SetFile(const char* text) { assign_text(object_file_, text); }
void ObParser::SetObject(const char* text) { assign_text(current_object_, text); }
void ObParser::SetSlot(const char* text) { assign_text(current_slot_, text); }
void ObParser::SetInFileName(const char* text) { assign_text(input_file_name_, text); }
void ObParser::SetErrorFile(const char* text) { assign_text(error_file_name_, text); }

// Replaces the value while none is open and appends while one is. ProcessObject therefore sets
// value_open_ after storing the first piece and clears it after the last: "a," followed by "b"
// gives "a", a line feed, "b".
void ObParser::SetValue(const char* text) {
  if (value_open_ == 0) {
    assign_text(current_value_, text);
    return;
  }
  try {
    current_value_.append(text != nullptr ? text : "");
  } catch (...) {
  }
}

// A null stream is ignored, so this cannot be used to clear the field.
void ObParser::SetInFile(FILE* stream) {
  if (stream != nullptr) input_stream_ = stream;
}

void ObParser::SetOutFile(FILE* stream) {
  if (stream != nullptr) output_stream_ = stream;
}

bool ObParser::GetRootFileName(const char* path, char* root, std::size_t capacity) {
  return objtext::text_root(path, root, capacity);
}

int ObParser::ZeroPass(const char* textPath, const char* copyPath) {
  return objtext::blank_comments(textPath, copyPath) ? 1 : 0;
}

// Returns 1 with the next non-empty line in current_line_, or 0 at the end. Skipped empty lines
// still raise line_count_, so reported numbers count them; the count stops at INT32_MAX, so the
// cast back stays in range.
int ObParser::ProcessLine() {
  char line[objtext::kLineCapacity];
  std::uint32_t lines_read = static_cast<std::uint32_t>(line_count_);
  const bool found = objtext::read_next_text_line(input_stream_, line, sizeof line, lines_read);
  line_count_ = static_cast<std::int32_t>(lines_read);
  if (!found) return 0;
  SetCurrentLine(line);
  return 1;
}

// Both output buffers must hold kLineCapacity bytes.
int ObParser::Parse_to_get_two_sides(const char* line, char* name, char* value) {
  return objtext::split_text_line(line, value_open_ == 1, name, value, objtext::kLineCapacity) ? 1 : 0;
}

// Returns 1 when the line was taken, otherwise the error code that ends the pass. Continuation is
// decided before the key is looked at, because a line inside an open value has no name.
int ObParser::ProcessObject() {
  objtext::TextLine parts;
  if (const int error = objtext::parse_text_line(current_line_.c_str(), value_open_ == 1, parts); error != 0)
    return error;
  const char* name = parts.name;
  const char* value = parts.value;
  const char* key = parts.key;
  const bool continues = parts.continues;

  const char* file = object_file_.c_str();
  // The key is lowered, so "Type" and "TYPE" match too; slots keep the spelling in name.
  const bool is_type = std::strcmp(key, "type") == 0;

  if (continues) {
    if (value_open_ == 0) {
      // First line of a multi-line value: it needs an object to go into.
      if (current_object_.empty()) return OB_TEXT_STORE_REFUSED;
      SetValue(value);
      if (is_type) {
        SetSlot("type");
      } else {
        SetSlot(name);
        // A slot already present is refused before its further lines are gathered. Type is exempt
        // because type lines append.
        if (l_obj_get_slot(file, current_object_.c_str(), name) == 1) return OB_TEXT_SLOT_PRESENT;
      }
    } else {
      SetValue("\n");
      SetValue(value);
    }
    value_open_ = 1;
    return 1;
  }

  if (value_open_ == 1) {
    // Last line of a multi-line value.
    SetValue("\n");
    SetValue(value);
    // Cleared only after the last append; earlier, SetValue would have replaced the gathered
    // lines.
    value_open_ = 0;
    if (current_object_.empty()) return OB_TEXT_STORE_REFUSED;
    // An exact comparison is enough, since the first line stored "type" in lower case whatever the
    // text's spelling.
    if (current_slot_ == "type") {
      note_appended_type(file, current_object_.c_str(), line_count_, current_value_.c_str());
      return store_result(l_obj_add_object_type(file, current_object_.c_str(), current_value_.c_str()));
    }
    // A multi-line value goes on as text without a numeric conversion, even if its lines are "1,"
    // and "2".
    return store_result(
        _zq_ld_14(file, current_object_.c_str(), current_slot_.c_str(), current_value_.c_str()));
  }

  if (std::strcmp(key, "object") == 0) {
    if (value[0] == '\0') return OB_TEXT_STORE_REFUSED;
    SetObject(value);
    return store_result(_zq_ld_20(file, current_object_.c_str(), ""));
  }
  if (current_object_.empty()) return OB_TEXT_STORE_REFUSED;
  if (is_type) {
    note_appended_type(file, current_object_.c_str(), line_count_, value);
    return store_result(l_obj_add_object_type(file, current_object_.c_str(), value));
  }

  SetSlot(name);
  const char* object = current_object_.c_str();
  if (l_obj_get_slot(file, object, name) == 1) return OB_TEXT_SLOT_PRESENT;
  double number = 0.0;
  // convert_todouble returns 0 on success. An empty value skips it and is stored as text, as is a
  // value it rejects.
  if (value[0] != '\0' && convert_todouble(value, &number) == 0) {
    return store_result(_zq_ld_12(file, object, current_slot_.c_str(), number));
  }
  return store_result(_zq_ld_13(file, object, current_slot_.c_str(), value));
}

int ObParser::Process() {
  while (ProcessLine() == 1) {
    const int result = ProcessObject();
    if (result != 1) {
      // Neither entry resets error_code_, value_open_ or line_count_, so each pass needs a fresh
      // parser.
      error_code_ = result;
      break;
    }
  }
  return ReadError();
}

// A line error takes precedence over a value left open at the end. On success the report is closed
// before it is removed, since some platforms refuse to delete an open file.
int ObParser::ReadError() {
  if (error_code_ != 0) return WriteErrorreport(error_code_);
  if (value_open_ == 1) return WriteErrorreport(OB_TEXT_OPEN_VALUE_AT_END);
  close_stream(report_stream_);
  ftRemove(error_file_name_.c_str());
  return 0;
}

// Hands the code back so that ReadError can return it directly.
int ObParser::WriteErrorreport(int code) {
  objtext::write_error_report(report_stream_, static_cast<std::uint32_t>(line_count_), current_line_.c_str(), code);
  close_stream(report_stream_);
  return code;
}

// Returns 1 only after the copy call was made; 0 tells AddOb there is nothing to bring back.
int ObParser::DoBackup() {
  // Copying the backup file onto itself would empty it.
  if (equals_ignoring_case(object_file_.c_str(), kBackupFile)) return 0;
  if (_zq_ld_32(object_file_.c_str()) != 1) return 0;
  _zq_ld_36(object_file_.c_str(), kBackupFile);
  return 1;
}

void ObParser::Recover() { _zq_ld_36(kBackupFile, object_file_.c_str()); }

// The text is checked and the work files are opened before the first store call, so an unreadable
// text leaves the object file alone.
int ObParser::TranslateOb(const char* textPath, const char* objectFile) {
  if (textPath == nullptr) return OB_TEXT_CANNOT_OPEN;
  if (objectFile == nullptr) return OB_TEXT_FAILED;
  PassFiles files;
  if (!objtext::make_pass_paths(textPath, files.copy, files.report)) return OB_TEXT_CANNOT_OPEN;
  if (!objtext::can_read_text(textPath)) return OB_TEXT_CANNOT_OPEN;
  try {
    const bool copied = ZeroPass(textPath, files.copy) == 1;
    const int opened = objtext::open_pass_streams(files.copy, files.report, copied, report_stream_, input_stream_);
    // A plain return suffices: on failure open_pass_streams leaves no stream open and has removed
    // the copy.
    if (opened != OB_TEXT_LOADED) return opened;
    SetInFileName(files.copy);
    SetErrorFile(files.report);
    if (_zq_ld_22(objectFile) != 1) {
      close_stream(input_stream_);
      close_stream(report_stream_);
      ftRemove(files.copy);
      return OB_TEXT_FAILED;
    }
    SetFile(objectFile);
    const int result = Process();
    const bool closed = ftFclose(input_stream_) == 0;
    // Cleared at once so that the handler below cannot close the stream a second time.
    input_stream_ = nullptr;
    const int close_step = _zq_ld_34(objectFile);
    ftRemove(files.copy);
    // The closing steps above run whatever the outcome; then a line error outranks a failed store
    // step, which outranks a failed stream close.
    if (result != 0) return result;
    if (close_step != 1) return OB_TEXT_FAILED;
    if (!closed) return OB_TEXT_CLOSE_FAILED;
    return OB_TEXT_LOADED;
  } catch (...) {
    close_stream(input_stream_);
    close_stream(report_stream_);
    ftRemove(files.copy);
    return OB_TEXT_STORE_REFUSED;
  }
}

// Adds to an existing object file, taking the backup before any other store work so that later
// failures can copy it back.
int ObParser::AddOb(const char* textPath, const char* objectFile) {
  if (objectFile == nullptr) return OB_TEXT_FAILED;
  bool backed_up = false;
  PassFiles files;
  try {
    SetFile(objectFile);
    backed_up = DoBackup() == 1;
    auto recover = [&] {
      // Without a backup from this call, the backup file could hold unrelated contents, so nothing
      // is copied.
      if (backed_up) Recover();
    };
    if (_zq_ld_32(objectFile) != 1) {
      recover();
      return OB_TEXT_FAILED;
    }
    // The order matters: the null test guards the path building, and the file is opened only once
    // its work paths fit.
    if (textPath == nullptr || !objtext::make_pass_paths(textPath, files.copy, files.report) ||
        !objtext::can_read_text(textPath)) {
      _zq_ld_34(objectFile);
      recover();
      return OB_TEXT_CANNOT_OPEN;
    }
    const bool copied = ZeroPass(textPath, files.copy) == 1;
    const int opened = objtext::open_pass_streams(files.copy, files.report, copied, report_stream_, input_stream_);
    if (opened == OB_TEXT_REPORT_NOT_CREATED) return opened;  // no recovery here
    if (opened != OB_TEXT_LOADED) {
      recover();
      return opened;
    }
    SetInFileName(files.copy);
    SetErrorFile(files.report);
    const int result = Process();
    const bool closed = ftFclose(input_stream_) == 0;
    input_stream_ = nullptr;
    const int close_step = _zq_ld_34(objectFile);
    ftRemove(files.copy);
    // A failing line returns its code without recover(), unlike the two checks below.
    if (result != 0) return result;
    if (close_step != 1) {
      recover();
      return OB_TEXT_FAILED;
    }
    if (!closed) {
      recover();
      return OB_TEXT_CLOSE_FAILED;
    }
    return OB_TEXT_LOADED;
  } catch (...) {
    close_stream(input_stream_);
    close_stream(report_stream_);
    // The path is still empty if the exception came before make_pass_paths filled it.
    if (files.copy[0] != '\0') ftRemove(files.copy);
    return OB_TEXT_STORE_REFUSED;
  }
}
