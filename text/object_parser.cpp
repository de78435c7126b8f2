// ObParser: reads an object text file line by line into the current store.
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "objstore/current_store.h"
#include "objstore/object_text.h"
#include "text/comment_blanking.h"
#include "text/object_text_lines.h"
#include "tulvex32/services.h"
#include "zqlista/zqlista.h"

namespace {

constexpr std::size_t kPathCapacity = 512;  // paths of at most 511 characters
constexpr const char kBackupFile[] = "__tmp1";
constexpr const char kCopySuffix[] = ".p0";
constexpr const char kReportSuffix[] = ".obe";

// Copies a caller's text into a field; a null text is the empty text. When
// memory runs out the field keeps its text.
void assign_text(std::string& field, const char* text) noexcept {
  try {
    field.assign(text != nullptr ? text : "");
  } catch (...) {
  }
}

// Copies `text` into `out` of `capacity` bytes (at least 1), cut so that the
// terminator fits, as snprintf's "%s" does.
void copy_cut(char* out, std::size_t capacity, const char* text) {
  std::size_t length = strnlen(text, capacity - 1);
  std::memmove(out, text, length);
  out[length] = '\0';
}

// The blanks text_remove_initial_and_trailing_blanks takes off a line.
inline bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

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

void close_stream(FILE*& stream) {
  if (stream != nullptr) ftFclose(stream);
  stream = nullptr;
}

// Paths of one pass, all derived from the text path.
struct PassFiles {
  char root[kPathCapacity] = "";
  char copy[kPathCapacity] = "";
  char report[kPathCapacity] = "";
};

// False when the work files do not fit in a path or one of them would be the
// text file itself.
bool make_pass_files(const char* text_path, PassFiles& files,
                     bool (*root_of)(const char*, char*, std::size_t)) {
  if (!root_of(text_path, files.root, sizeof files.root)) return false;
  const std::size_t length = std::strlen(files.root);
  if (length + sizeof kReportSuffix > kPathCapacity) return false;
  std::memcpy(files.copy, files.root, length);
  std::memcpy(files.copy + length, kCopySuffix, sizeof kCopySuffix);
  std::memcpy(files.report, files.root, length);
  std::memcpy(files.report + length, kReportSuffix, sizeof kReportSuffix);
  if (std::strcmp(files.copy, text_path) == 0 || std::strcmp(files.report, text_path) == 0) {
    files = PassFiles{};
    return false;
  }
  return true;
}

// Creates the empty report file and opens the comment-blanked copy (when it
// was made) for reading. OB_TEXT_LOADED with both streams open; otherwise
// OB_TEXT_REPORT_NOT_CREATED or OB_TEXT_CANNOT_OPEN, with neither stream open
// and the copy removed.
int open_pass_streams(const PassFiles& files, bool copied, FILE*& report, FILE*& input) {
  report = ftFcreate(files.report);
  if (report == nullptr) {
    ftRemove(files.copy);
    return OB_TEXT_REPORT_NOT_CREATED;
  }
  input = copied ? ftFopenRegular(files.copy) : nullptr;
  if (input == nullptr) {
    close_stream(report);
    if (copied) ftRemove(files.copy);
    return OB_TEXT_CANNOT_OPEN;
  }
  return OB_TEXT_LOADED;
}

// Only a regular file is read as a text: the open of anything else (a FIFO
// without writer, a device) could block or never end.
bool can_read(const char* path) {
  FILE* probe = ftFopenRegular(path);
  if (probe == nullptr) return false;
  ftFclose(probe);
  return true;
}

}  // namespace

ObParser::ObParser()
    : input_stream_(nullptr),
      output_stream_(nullptr),
      report_stream_(nullptr),
      value_open_(0),
      error_code_(0),
      line_count_(0) {}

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

void ObParser::SetInFile(FILE* stream) {
  if (stream != nullptr) input_stream_ = stream;
}

void ObParser::SetOutFile(FILE* stream) {
  if (stream != nullptr) output_stream_ = stream;
}

bool ObParser::GetRootFileName(const char* path, char* root, std::size_t capacity) {
  const char* dot = std::strrchr(path, '.');
  const std::size_t length = dot != nullptr ? static_cast<std::size_t>(dot - path) : std::strlen(path);
  if (length + 1 > capacity) return false;
  std::memcpy(root, path, length);
  root[length] = '\0';
  return true;
}

int ObParser::ZeroPass(const char* textPath, const char* copyPath) {
  return objtext::blank_comments(textPath, copyPath) ? 1 : 0;
}

int ObParser::ProcessLine() {
  char line[objtext::kLineCapacity];
  std::size_t length = 0;
  while (objtext::read_text_line(input_stream_, line, sizeof line, &length)) {
    // The line as a text (up to a NUL read from the file), cut at its first
    // form feed, without the blanks around it: one pass over the bytes.
    std::size_t end = 0;
    while (end < length && line[end] != '\0' && line[end] != '\f') ++end;
    std::size_t start = 0;
    while (start < end && is_line_blank(line[start])) ++start;
    while (end > start && is_line_blank(line[end - 1])) --end;
    if (line_count_ < INT32_MAX) ++line_count_;
    if (start == end) continue;
    try {
      current_line_.assign(line + start, end - start);
    } catch (...) {
      // Out of memory: the field keeps its text, as SetCurrentLine does.
    }
    return 1;
  }
  return 0;
}

int ObParser::Parse_to_get_two_sides(const char* line, char* name, char* value) {
  name[0] = '\0';
  value[0] = '\0';
  if (line[0] == ':') return 1;
  const char* rest = nullptr;
  const std::size_t first = list_get_first_element_length(line, &rest, ':');
  if (first > 0 && rest != nullptr) {
    std::memcpy(name, line, first);
    name[first] = '\0';
    text_remove_initial_and_trailing_blanks(name);
    copy_cut(value, objtext::kLineCapacity, rest);
    text_remove_initial_and_trailing_blanks(value);
    return 1;
  }
  if (value_open_ == 0) return 0;
  copy_cut(value, objtext::kLineCapacity, line);
  text_remove_initial_and_trailing_blanks(value);
  return 1;
}

int ObParser::ProcessObject() {
  char name[objtext::kLineCapacity];
  char value[objtext::kLineCapacity];
  char key[objtext::kLineCapacity];
  if (Parse_to_get_two_sides(current_line_.c_str(), name, value) == 0) return OB_TEXT_NO_COLON;
  text_to_lower_new(name, key, sizeof key);

  bool continues = false;
  const std::size_t value_length = std::strlen(value);
  if (std::strcmp(value, ",") == 0) {
    std::strcpy(value, " ");
    continues = true;
  } else if (value_length > 1 && value[value_length - 1] == ',') {
    value[value_length - 1] = '\0';
    text_remove_initial_and_trailing_blanks(value);
    continues = true;
  }

  if (value_open_ == 1 && name[0] != '\0') return OB_TEXT_NAMED_CONTINUATION;
  if (value_open_ == 0 && name[0] == '\0') return OB_TEXT_EMPTY_NAME;

  const char* file = object_file_.c_str();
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
    value_open_ = 0;
    if (current_object_.empty()) return OB_TEXT_STORE_REFUSED;
    if (current_slot_ == "type") {
      return store_result(l_obj_add_object_type(file, current_object_.c_str(), current_value_.c_str()));
    }
    return store_result(
        _zq_ld_14(file, current_object_.c_str(), current_slot_.c_str(), current_value_.c_str()));
  }

  if (std::strcmp(key, "object") == 0) {
    if (value[0] == '\0') return OB_TEXT_STORE_REFUSED;
    SetObject(value);
    return store_result(_zq_ld_20(file, current_object_.c_str(), ""));
  }
  if (current_object_.empty()) return OB_TEXT_STORE_REFUSED;
  if (is_type) return store_result(l_obj_add_object_type(file, current_object_.c_str(), value));

  SetSlot(name);
  const char* object = current_object_.c_str();
  if (l_obj_get_slot(file, object, name) == 1) return OB_TEXT_SLOT_PRESENT;
  double number = 0.0;
  if (value[0] != '\0' && convert_todouble(value, &number) == 0) {
    return store_result(_zq_ld_12(file, object, current_slot_.c_str(), number));
  }
  return store_result(_zq_ld_13(file, object, current_slot_.c_str(), value));
}

int ObParser::Process() {
  while (ProcessLine() == 1) {
    const int result = ProcessObject();
    if (result != 1) {
      error_code_ = result;
      break;
    }
  }
  return ReadError();
}

int ObParser::ReadError() {
  if (error_code_ != 0) return WriteErrorreport(error_code_);
  if (value_open_ == 1) return WriteErrorreport(OB_TEXT_OPEN_VALUE_AT_END);
  close_stream(report_stream_);
  ftRemove(error_file_name_.c_str());
  return 0;
}

int ObParser::WriteErrorreport(int code) {
  if (report_stream_ != nullptr) {
    std::fprintf(report_stream_, "\nFATAL ERROR in the following line: (line number %d)", static_cast<int>(line_count_));
    std::fputs("\n>>>", report_stream_);
    std::fputs(current_line_.c_str(), report_stream_);
    std::fputs("<<<", report_stream_);
    std::fprintf(report_stream_, "\n     VEM - error %d.", code);
  }
  close_stream(report_stream_);
  return code;
}

int ObParser::DoBackup() {
  // Copying the backup file onto itself would empty it.
  if (equals_ignoring_case(object_file_.c_str(), kBackupFile)) return 0;
  if (_zq_ld_32(object_file_.c_str()) != 1) return 0;
  _zq_ld_36(object_file_.c_str(), kBackupFile);
  return 1;
}

void ObParser::Recover() { _zq_ld_36(kBackupFile, object_file_.c_str()); }

int ObParser::TranslateOb(const char* textPath, const char* objectFile) {
  if (textPath == nullptr) return OB_TEXT_CANNOT_OPEN;
  if (objectFile == nullptr) return OB_TEXT_FAILED;
  PassFiles files;
  if (!make_pass_files(textPath, files, &ObParser::GetRootFileName)) return OB_TEXT_CANNOT_OPEN;
  if (!can_read(textPath)) return OB_TEXT_CANNOT_OPEN;
  try {
    const bool copied = ZeroPass(textPath, files.copy) == 1;
    const int opened = open_pass_streams(files, copied, report_stream_, input_stream_);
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
    input_stream_ = nullptr;
    const int close_step = _zq_ld_34(objectFile);
    ftRemove(files.copy);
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

int ObParser::AddOb(const char* textPath, const char* objectFile) {
  if (objectFile == nullptr) return OB_TEXT_FAILED;
  bool backed_up = false;
  PassFiles files;
  try {
    SetFile(objectFile);
    backed_up = DoBackup() == 1;
    auto recover = [&] {
      if (backed_up) Recover();
    };
    if (_zq_ld_32(objectFile) != 1) {
      recover();
      return OB_TEXT_FAILED;
    }
    if (textPath == nullptr || !make_pass_files(textPath, files, &ObParser::GetRootFileName) ||
        !can_read(textPath)) {
      _zq_ld_34(objectFile);
      recover();
      return OB_TEXT_CANNOT_OPEN;
    }
    const bool copied = ZeroPass(textPath, files.copy) == 1;
    const int opened = open_pass_streams(files, copied, report_stream_, input_stream_);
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
    if (files.copy[0] != '\0') ftRemove(files.copy);
    return OB_TEXT_STORE_REFUSED;
  }
}
