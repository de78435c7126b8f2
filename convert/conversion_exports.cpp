// The exported conversion functions: thin forms of the conversion in
// convert/conversion.h. No exception leaves them.
#include "objstore/conversion.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/salvage.h"
#include "objstore/legacy_store.h"

namespace {

// Whole lines while they fit, then "... N more" (room for it is kept).
void fill_lines(const std::vector<std::string>& lines, char* out, size_t capacity) {
  constexpr size_t kMoreRoom = 32;
  size_t used = 0;
  size_t written = 0;
  out[0] = '\0';
  for (const auto& line : lines) {
    if (used + line.size() + 1 + kMoreRoom >= capacity) break;
    std::memcpy(out + used, line.data(), line.size());
    used += line.size();
    out[used++] = '\n';
    ++written;
  }
  if (written < lines.size()) {
    const std::string more = "... " + std::to_string(lines.size() - written) + " more\n";
    std::memcpy(out + used, more.data(), more.size());
    used += more.size();
  }
  out[used] = '\0';
}

void fill_text(const std::string& text, char* out, size_t capacity) {
  const size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

}  // namespace

extern "C" {

OBJSTORE_API int objstore_convert_file_set(const char* containerPath, int legacyFiles,
                                           objstore_conversion_report* report) {
  if (report != nullptr) std::memset(report, 0, sizeof *report);
  if (containerPath == nullptr || legacyFiles < OBJSTORE_LEGACY_KEEP || legacyFiles > OBJSTORE_LEGACY_DELETE) return 0;
  try {
    using objstore::convert::LegacyFiles;
    const LegacyFiles mode = legacyFiles == OBJSTORE_LEGACY_DELETE    ? LegacyFiles::kDelete
                             : legacyFiles == OBJSTORE_LEGACY_COMPARE ? LegacyFiles::kCompare
                                                                      : LegacyFiles::kKeep;
    const objstore::convert::FileConversion done = objstore::convert::convert_file(containerPath, mode);
    if (report != nullptr) {
      report->container_written = done.container_written;
      report->compared = done.compared;
      report->legacy_deleted = done.legacy_deleted;
      report->deletion_finished = done.deletion_finished;
      report->objects = static_cast<long long>(done.objects);
      report->slots = static_cast<long long>(done.slots);
      report->problems_count = static_cast<int>(done.problems.size());
      report->differences_count = static_cast<int>(done.differences.size());
      fill_lines(done.problems, report->problems, sizeof report->problems);
      fill_lines(done.differences, report->differences, sizeof report->differences);
      fill_text(done.failure, report->failure, sizeof report->failure);
    }
    if (done.deletion_finished) return 1;
    return done.container_written && (mode == LegacyFiles::kKeep || done.verified()) ? 1 : 0;
  } catch (const std::exception&) {
    if (report != nullptr) fill_text("out of memory", report->failure, sizeof report->failure);
    return 0;
  }
}

OBJSTORE_API int objstore_salvage_file_set(const char* base, const char* containerPath,
                                           objstore_salvage_report* report) {
  if (report != nullptr) std::memset(report, 0, sizeof *report);
  if (base == nullptr || containerPath == nullptr || base[0] == '\0' || containerPath[0] == '\0') {
    return OBJSTORE_SALVAGE_UNREADABLE;
  }
  try {
    const objstore::convert::Salvage done = objstore::convert::salvage_file_set(base, containerPath);
    if (report != nullptr) {
      report->objects = static_cast<long long>(done.objects);
      report->slots = static_cast<long long>(done.slots);
      report->unowned_slots = static_cast<long long>(done.unowned_slots);
      report->records_lost = done.records_lost;
      report->problems_count = static_cast<int>(done.problems.size());
      fill_lines(done.problems, report->problems, sizeof report->problems);
    }
    if (!done.written) return OBJSTORE_SALVAGE_UNREADABLE;
    return done.problems.empty() && !done.renamed && done.unowned_slots == 0 ? OBJSTORE_SALVAGE_WHOLE
                                                                              : OBJSTORE_SALVAGE_PARTIAL;
  } catch (const std::exception&) {
    return OBJSTORE_SALVAGE_UNREADABLE;
  }
}

// Offers the conversion through C functions. Those that take pointers return at once on null, then
// call objstore::convert and swallow any exception, which a C caller could not handle. They return
// nothing, so a failure shows only in reported messages. convert_one_file itself uses the first
// two functions to start and end the legacy store around its work.
int ftConvertInitialize(void) { return l_obj_initialize_old(); }

int ftConvertUnInitialize(void) { return l_obj_terminate_old(); }

void ftConvertOneDOFile(const char* containerPath, int deleteLegacy) {
  if (containerPath == nullptr) return;
  try {
    // Only the value 1 deletes the legacy files; 0, 2 or -1 keeps them.
    objstore::convert::convert_one_file(containerPath, deleteLegacy == 1);
  } catch (...) {
  }
}

void ftConvertDOFile(FTZipFile* container, const char* name) {
  if (container == nullptr || name == nullptr) return;
  try {
    objstore::convert::CopyOutcome outcome = objstore::convert::copy_into_container(*container, name);
    if (!outcome.opened) {
      objstore::convert::report_problem(name, outcome.problem, "nothing was copied");
    } else if (!outcome.complete) {
      // Unlike convert_one_file, this keeps a partial copy, though only in the container in
      // memory.
      objstore::convert::report_problem(name, outcome.problem, "the object file holds what could be read");
    }
  } catch (...) {
  }
}

void ftConvertLibraryDirectory(const char* directory) {
  if (directory == nullptr) return;
  try {
    objstore::convert::convert_directory(directory, objstore::convert::DirectoryKind::kLibrary);
  } catch (...) {
  }
}

void ftConvertProjectDirectory(const char* directory) {
  if (directory == nullptr) return;
  try {
    objstore::convert::convert_directory(directory, objstore::convert::DirectoryKind::kProject);
  } catch (...) {
  }
}

}  // extern "C"
