/*
 * Prepares the files around one pass. The caller derives the paths with make_pass_paths, probes
 * the text with can_read_text, makes the blanked copy itself and passes its success to
 * open_pass_streams. After OB_TEXT_LOADED both streams belong to the caller, who must close them.
 */
#include "text/text_pass_files.h"

#include <cstring>

#include "objstore/object_text.h"
#include "tulvex32/services.h"

namespace objtext {

namespace {

constexpr const char kCopySuffix[] = ".p0";
constexpr const char kReportSuffix[] = ".obe";

}  // namespace

bool text_root(const char* path, char* root, std::size_t capacity) {
  const char* dot = std::strrchr(path, '.');
  const std::size_t length = dot != nullptr ? static_cast<std::size_t>(dot - path) : std::strlen(path);
  if (length + 1 > capacity) return false;
  std::memcpy(root, path, length);
  root[length] = '\0';
  return true;
}

bool make_pass_paths(const char* text_path, char* copy, char* report) {
  copy[0] = '\0';
  report[0] = '\0';
  char root[kPathCapacity];
  if (!text_root(text_path, root, sizeof root)) return false;
  const std::size_t length = std::strlen(root);
  // The report suffix is the longer one, so this test covers both paths. Its size includes the
  // terminator: a root of 507 characters just fits, as 507 + 5 = 512.
  if (length + sizeof kReportSuffix > kPathCapacity) return false;
  std::memcpy(copy, root, length);
  std::memcpy(copy + length, kCopySuffix, sizeof kCopySuffix);
  std::memcpy(report, root, length);
  std::memcpy(report + length, kReportSuffix, sizeof kReportSuffix);
  // For a text "x.p0" the copy would be "x.p0" as well, and writing it would destroy the text
  // being read.
  if (std::strcmp(copy, text_path) == 0 || std::strcmp(report, text_path) == 0) {
    copy[0] = '\0';
    report[0] = '\0';
    return false;
  }
  return true;
}

bool can_read_text(const char* path) {
  // Only a regular file is read as a text: the open of anything else (a FIFO
  // without writer, a device) could block or never end.
  std::FILE* probe = ftFopenRegular(path);
  if (probe == nullptr) return false;
  ftFclose(probe);
  return true;
}

int open_pass_streams(const char* copy, const char* report, bool copied, std::FILE*& report_stream,
                      std::FILE*& input_stream) {
  report_stream = ftFcreate(report);
  if (report_stream == nullptr) {
    ftRemove(copy);
    return OB_TEXT_REPORT_NOT_CREATED;
  }
  input_stream = copied ? ftFopenRegular(copy) : nullptr;
  if (input_stream == nullptr) {
    ftFclose(report_stream);
    report_stream = nullptr;
    if (copied) ftRemove(copy);
    return OB_TEXT_CANNOT_OPEN;
  }
  return OB_TEXT_LOADED;
}

}  // namespace objtext
