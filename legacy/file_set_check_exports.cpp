// Export of the file-set check.
#include <cstring>
#include <exception>

#include "legacy/file_set_check.h"
#include "objstore/file_set_check.h"

namespace {

// Carries the result of check_file_set over the C boundary into the caller's fixed-size report.
// The report is zeroed, the check runs, the counts are copied field by field, the finding lines
// are packed into one text field, and the verdict's number becomes the return value.
void fill_counts(const legacy::RecordFileCheck& from, objstore_check_counts& to) {
  to.records = from.records;
  to.live = from.live;
  to.deleted = from.deleted;
  to.reachable = from.reachable;
  to.keys = from.keys;
  to.keys_dangling = from.keys_dangling;
  to.keys_deleted = from.keys_deleted;
  to.damaged = from.damaged;
}

// Whole lines while they fit, then "... N more" (room for it is kept).
void fill_findings(const legacy::FileSetCheck& check, char* out, size_t capacity) {
  // The closing line needs at most 4 + 19 + 6 = 29 characters and a NUL, so 32 bytes hold it for
  // any count.
  constexpr size_t kMoreRoom = 32;
  size_t used = 0;
  long long written = 0;
  out[0] = '\0';
  for (const auto& line : check.findings) {
    if (used + line.size() + 1 + kMoreRoom >= capacity) break;
    std::memcpy(out + used, line.data(), line.size());
    used += line.size();
    out[used++] = '\n';
    ++written;
  }
  // Counts lines that did not fit as well as findings never stored: with 50 found, 20 stored and
  // 12 written it says 38 more.
  if (written < check.findings_count) {
    std::string more = "... " + std::to_string(check.findings_count - written) + " more\n";
    std::memcpy(out + used, more.data(), more.size());
    used += more.size();
  }
  out[used] = '\0';
}

}  // namespace

extern "C" {

OBJSTORE_API int objstore_check_file_set(const char* base, objstore_check_report* report) {
  if (report == nullptr) return OBJSTORE_CHECK_UNREADABLE;
  // Zeroed before the check, so a caught exception leaves no stale counts.
  std::memset(report, 0, sizeof *report);
  try {
    const legacy::FileSetCheck check = legacy::check_file_set(base);
    report->version = check.version;
    fill_counts(check.objects, report->objects);
    fill_counts(check.slots, report->slots);
    report->orphan_slots = check.orphan_slots;
    report->duplicate_numbers = check.duplicate_numbers;
    report->first_engine_status = check.first_engine_status;
    report->findings_count = static_cast<int>(check.findings_count);
    fill_findings(check, report->findings, sizeof report->findings);
    return static_cast<int>(check.verdict);
  } catch (const std::exception&) {
    std::strcpy(report->findings, "the check ran out of memory\n");
    report->findings_count = 1;
    return OBJSTORE_CHECK_UNREADABLE;
  }
}

}  // extern "C"
