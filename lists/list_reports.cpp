/*
 * Builds failure messages from the callers' fields and sends them to the message output. Each
 * report function formats first and prints the finished string afterwards, so the texts can also
 * be had without printing.
 */
#include "lists/list_reports.h"

#include <cstdio>

#include "tulvex32/services.h"

namespace objstore::lists {

namespace {

// A null pointer given to %s is undefined behaviour, so the callers' text fields pass through here
// first.
const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

void hand_out(const std::string& message) { m_printf("%s", message.c_str()); }

}  // namespace

std::string format_object_file_report(const char* tag, const char* file, const char* object, const char* slot,
                                      int error) {
  char message[kReportCapacity];
  // snprintf cuts at the buffer's end and still terminates it; a very long file name can thus push
  // out the fields after it, the error number included.
  std::snprintf(message, sizeof message,
                "Error '%s' occurred in processing file '%s'.\n Tag='%s', Name='%s', Error='%d'.\n"
                "Additional Information='%s'",
                or_empty(tag), or_empty(file), or_empty(object), or_empty(slot), error, "");
  return message;
}

std::string format_list_report(const char* tag, const char* item) {
  char message[kReportCapacity];
  std::snprintf(message, sizeof message,
                "Error '%s' occurred in processing a list.\n Item='%s'\nAdditional Information='%s'", or_empty(tag),
                or_empty(item), "");
  return message;
}

void report_object_file_failure(const char* tag, const char* file, const char* object, const char* slot,
                                int error) {
  hand_out(format_object_file_report(tag, file, object, slot, error));
}

void report_list_failure(const char* tag, const char* item) { hand_out(format_list_report(tag, item)); }

}  // namespace objstore::lists
