#pragma once
// Failure reports of the list loaders and unloaders. Each report is one
// message, formatted here into at most kReportCapacity - 1 characters and
// handed to the container library's message output as data, never as a
// format: file, object and slot names come from callers and may hold '%'.
//
// Object-file report (tag, file, object, slot, error number):
//   Error '<tag>' occurred in processing file '<file>'.\n
//    Tag='<object>', Name='<slot>', Error='<n>'.\n
//   Additional Information=''
// List report (tag, item):
//   Error '<tag>' occurred in processing a list.\n
//    Item='<item>'\n
//   Additional Information=''
// Absent (null) fields are written as empty texts.
#include <cstddef>
#include <string>

namespace objstore::lists {

inline constexpr std::size_t kReportCapacity = 512;

std::string format_object_file_report(const char* tag, const char* file, const char* object, const char* slot,
                                      int error);
std::string format_list_report(const char* tag, const char* item);

void report_object_file_failure(const char* tag, const char* file, const char* object, const char* slot,
                                int error);
void report_list_failure(const char* tag, const char* item);

}  // namespace objstore::lists
