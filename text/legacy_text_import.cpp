// The legacy store's text import (commands 15 and 16).
#include "text/legacy_text_import.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "legacy/file_set.h"
#include "legacy/legacy_status.h"
#include "legacy/object_operations.h"
#include "legacy/record_format.h"
#include "legacy/slot_operations.h"
#include "objstore/object_text.h"
#include "text/comment_blanking.h"
#include "text/error_report.h"
#include "text/legacy_command_scope.h"
#include "text/object_text_lines.h"
#include "text/text_pass_files.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

// The working area of the block during an import:
//
//   offset  size  content
//   ------  ----  ----------------------------
//   0       512   the text file's path P
//   512     512   R.p0, the blanked copy
//   1024    512   R.obe, the error report
//   1536    6144  the current line
struct ImportArea {
  char* text_path;
  char* copy_path;
  char* report_path;
  char* line;
};
static_assert(kWorkingAreaSize == 3 * objtext::kPathCapacity + objtext::kLineCapacity);

ImportArea import_area(obj_request& r) {
  char* area = r.working_area;
  return {area, area + objtext::kPathCapacity, area + 2 * objtext::kPathCapacity, area + 3 * objtext::kPathCapacity};
}

// The current object of the pass. Its record is in the object buffer; the
// name and the slot count are kept here too, since finding the object again
// reloads the buffer from the file.
struct CurrentObject {
  bool present = false;
  char name[kObjectNameSize] = "";
  uint16_t slot_count = 0;
};

// Slot numbers are signed 16-bit.
constexpr uint16_t kMaxSlotCount = INT16_MAX;

unsigned char* object_buffer(obj_request& r) { return static_cast<unsigned char*>(r.object_record); }

void set_slot_counter(obj_request& r, uint16_t count) {
  object_buffer(r)[4] = static_cast<unsigned char>(count);
  object_buffer(r)[5] = static_cast<unsigned char>(count >> 8);
}

// Finds the current object again, so that the object index cursor stands on
// its record for a rewrite; the buffer carries the pass's slot count.
uint32_t find_current_again(obj_request& r, const CurrentObject& current) {
  if (obj_find_object(r, current.name) != kOk) return kObjectWriteFailed;
  set_slot_counter(r, current.slot_count);
  return kOk;
}

uint32_t create_object(obj_request& r, CurrentObject& current, const char* name) {
  current = CurrentObject{};
  const uint32_t status = obj_create_object(r, name, "");
  if (status != kOk) return status;
  current.present = true;
  std::memcpy(current.name, name, std::strlen(name) + 1);  // it fitted the record: at most 127 characters
  return kOk;
}

uint32_t append_type(obj_request& r, const CurrentObject& current, const char* text) {
  if (const uint32_t found = find_current_again(r, current); found != kOk) return found;
  return obj_append_type(r, text);
}

uint32_t write_slot(obj_request& r, CurrentObject& current, const char* name, const char* text, char kind,
                    double number) {
  if (current.slot_count >= kMaxSlotCount) return kObjectWriteFailed;
  // A set that numbers its slots writes the owner's record back with the
  // raised counter: that needs the cursor on the record.
  if (r.file_set->ordered_slots == 1) {
    if (const uint32_t found = find_current_again(r, current); found != kOk) return found;
  }
  const uint16_t number_of_slot = static_cast<uint16_t>(current.slot_count + 1);
  set_slot_counter(r, number_of_slot);
  const uint32_t status = obj_write_slot(r, name, text, kind, number, static_cast<int16_t>(number_of_slot));
  if (status == kOk) current.slot_count = number_of_slot;
  return status;
}

// Appends a line feed and the piece to the value being gathered; false when
// the value would outgrow its 6143 characters.
bool append_piece(char* value, const char* piece) {
  const std::size_t length = std::strlen(value);
  const std::size_t added = std::strlen(piece);
  if (length + 1 + added > kTextSize - 1) return false;
  value[length] = '\n';
  std::memcpy(value + length + 1, piece, added + 1);
  return true;
}

bool is_type_name(const char* name) { return std::strcmp(name, "type") == 0; }

// Interprets one line; 0 lets the pass go on.
uint32_t interpret_line(obj_request& r, CurrentObject& current, const char* line) {
  objtext::TextLine parts;
  if (const int error = objtext::parse_text_line(line, r.continuing == 1, parts); error != 0)
    return static_cast<uint32_t>(error);
  const bool is_type = is_type_name(parts.key);

  if (parts.continues) {
    if (r.continuing == 0) {
      // First line of a multi-line value.
      if (!current.present) return kNoObjectForLine;
      std::memcpy(r.scratch_value, parts.value, std::strlen(parts.value) + 1);
      if (is_type) {
        std::strcpy(r.scratch_name, "type");
      } else {
        std::memcpy(r.scratch_name, parts.name, std::strlen(parts.name) + 1);
        if (obj_find_slot(r, parts.name) == kOk) return kSlotExists;
      }
      r.continuing = 1;
      return kOk;
    }
    if (!append_piece(r.scratch_value, parts.value))
      return is_type_name(r.scratch_name) ? kObjectWriteFailed : kSlotWriteFailed;
    return kOk;
  }

  if (r.continuing == 1) {
    // Last line of a multi-line value.
    r.continuing = 0;
    const bool of_type = is_type_name(r.scratch_name);
    if (!append_piece(r.scratch_value, parts.value)) return of_type ? kObjectWriteFailed : kSlotWriteFailed;
    if (of_type) return append_type(r, current, r.scratch_value);
    return write_slot(r, current, r.scratch_name, r.scratch_value, 'x', 0.0);
  }

  if (std::strcmp(parts.key, "object") == 0) return create_object(r, current, parts.value);
  if (!current.present) return kNoObjectForLine;
  if (is_type) return append_type(r, current, parts.value);
  if (obj_find_slot(r, parts.name) == kOk) return kSlotExists;
  double number = 0.0;
  if (parts.value[0] != '\0' && convert_todouble(parts.value, &number) == 0)
    return write_slot(r, current, parts.name, "", 'f', number);
  return write_slot(r, current, parts.name, parts.value, 'c', 0.0);
}

// Ends the pass: the report of a failing line or of an open value, else the
// empty report file removed. The report stream is closed. 0 or the code.
uint32_t end_pass(obj_request& r, const ImportArea& area) {
  uint32_t code = r.import_error;
  if (code == 0 && r.continuing == 1) code = kOpenValueAtEnd;
  if (code != 0) {
    objtext::write_error_report(r.report_file, r.line_number, area.line, static_cast<int>(code));
    close_block_stream(r.report_file);
    return code;
  }
  close_block_stream(r.report_file);
  ftRemove(area.report_path);
  return kOk;
}

uint32_t run_pass(obj_request& r, const ImportArea& area) {
  CurrentObject current;
  area.line[0] = '\0';
  // Read aside: the empty lines behind the current line do not replace it.
  char line[objtext::kLineCapacity];
  while (objtext::read_next_text_line(r.input_file, line, sizeof line, r.line_number)) {
    std::memcpy(area.line, line, std::strlen(line) + 1);
    const uint32_t result = interpret_line(r, current, area.line);
    if (result != kOk) {
      r.import_error = result;
      break;
    }
  }
  return end_pass(r, area);
}

// The streams of the pass, closed at the end of the scope when still open.
class PassStreamsScope {
 public:
  explicit PassStreamsScope(obj_request& r) : request_(r) {}
  ~PassStreamsScope() {
    close_block_stream(request_.input_file);
    close_block_stream(request_.report_file);
  }
  PassStreamsScope(const PassStreamsScope&) = delete;
  PassStreamsScope& operator=(const PassStreamsScope&) = delete;

 private:
  obj_request& request_;
};

// Prepares the pass over the text path of the descriptor: the paths, the
// blanked copy, the report and the input stream. 0, kTextCannotOpen or
// kReportNotCreated (then no stream is open and no copy is left).
uint32_t prepare_pass(obj_request& r, const ImportArea& area) {
  r.input_file = r.report_file = nullptr;
  if (!copy_field(area.text_path, objtext::kPathCapacity, r.file_set->text_path)) return kTextCannotOpen;
  if (!objtext::make_pass_paths(area.text_path, area.copy_path, area.report_path)) return kTextCannotOpen;
  if (!objtext::can_read_text(area.text_path)) return kTextCannotOpen;
  const bool copied = objtext::blank_comments(area.text_path, area.copy_path);
  const int opened = objtext::open_pass_streams(area.copy_path, area.report_path, copied, r.report_file, r.input_file);
  return opened == OB_TEXT_LOADED ? kOk : static_cast<uint32_t>(opened);
}

// ---- the backup of an add -------------------------------------------------

constexpr int kMemberFiles = 5;

std::string backup_name(int n) { return "__tmp" + std::to_string(n); }

// The copies "__tmp1" .. "__tmp5" of the five member files, restored over
// them at the end of the scope unless discarded.
class DataFileBackup {
 public:
  explicit DataFileBackup(const char* base) : base_(base) {}
  ~DataFileBackup() {
    if (taken_) restore();
  }
  DataFileBackup(const DataFileBackup&) = delete;
  DataFileBackup& operator=(const DataFileBackup&) = delete;

  // Copies every member file; when one fails, the copies made are removed
  // and the result is false.
  bool take() {
    for (int n = 1; n <= kMemberFiles; ++n) {
      if (compiler_copy_file(member_path(base_, n).c_str(), backup_name(n).c_str()) != 1) {
        for (int made = 1; made < n; ++made) ftRemove(backup_name(made).c_str());
        return false;
      }
    }
    taken_ = true;
    return true;
  }

  // Copies each backup over its member file (replacing it whole) and removes
  // it; a backup that cannot be copied back stays, the only copy left.
  void restore() {
    taken_ = false;
    for (int n = 1; n <= kMemberFiles; ++n) {
      if (compiler_copy_file(backup_name(n).c_str(), member_path(base_, n).c_str()) == 1)
        ftRemove(backup_name(n).c_str());
    }
  }

  void discard() {
    taken_ = false;
    for (int n = 1; n <= kMemberFiles; ++n) ftRemove(backup_name(n).c_str());
  }

 private:
  const char* base_;
  bool taken_ = false;
};

}  // namespace

uint32_t import_text_replacing(obj_request& r, const char* base) {
  begin_text_command(r);
  obj_file_set& set = *r.file_set;
  const ImportArea area = import_area(r);
  PassStreamsScope streams(r);
  if (const uint32_t prepared = prepare_pass(r, area); prepared != kOk) return prepared;
  // Taken before the set is replaced, so that a lack of memory leaves it.
  WorkTextsScope texts(r, true);
  if (!texts.taken()) {
    close_block_stream(r.input_file);
    close_block_stream(r.report_file);
    ftRemove(area.copy_path);
    return kImportOutOfMemory;
  }
  OpenFileSetScope file_set(r, base);
  if (const uint32_t created = file_set.create(); created != kOk) {
    close_block_stream(r.input_file);
    close_block_stream(r.report_file);
    ftRemove(area.copy_path);
    return created;
  }
  const uint32_t result = run_pass(r, area);
  texts.release();
  set.touched = 1;
  if (result != kOk) {
    close_block_stream(r.input_file);
    file_set.close();
    ftRemove(area.copy_path);
    return result;
  }
  const uint32_t closed_set = file_set.close();
  const bool closed_input = close_block_stream(r.input_file);
  ftRemove(area.copy_path);
  if (closed_set != kOk) return closed_set;
  return closed_input ? kOk : kTextCloseFailed;
}

uint32_t import_text_adding(obj_request& r, const char* base) {
  begin_text_command(r);
  obj_file_set& set = *r.file_set;
  const ImportArea area = import_area(r);
  // Declared first, so that it restores after the set has been closed.
  DataFileBackup backup(base);
  if (!backup.take()) return kBackupFailed;
  OpenFileSetScope file_set(r, base);
  if (const uint32_t opened = file_set.open(); opened != kOk) return opened;
  PassStreamsScope streams(r);
  if (const uint32_t prepared = prepare_pass(r, area); prepared != kOk) return prepared;
  WorkTextsScope texts(r, true);
  if (!texts.taken()) {
    ftRemove(area.copy_path);
    return kImportOutOfMemory;
  }
  const uint32_t result = run_pass(r, area);
  texts.release();
  set.touched = 1;
  if (result != kOk) {
    close_block_stream(r.input_file);
    // The backup comes back over every file: the close need not write.
    set.touched = 0;
    file_set.close();
    backup.restore();
    ftRemove(area.copy_path);
    return result;
  }
  if (const uint32_t closed_set = file_set.close(); closed_set != kOk) {
    close_block_stream(r.input_file);
    backup.restore();
    ftRemove(area.copy_path);
    return closed_set;
  }
  const bool closed_input = close_block_stream(r.input_file);
  ftRemove(area.copy_path);
  if (!closed_input) {
    backup.restore();
    return kTextCloseFailed;
  }
  backup.discard();
  return kOk;
}

}  // namespace legacy
