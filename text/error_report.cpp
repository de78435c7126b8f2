#include "text/error_report.h"

#include "objstore/legacy_store.h"

namespace objtext {

bool write_error_report(std::FILE* report, std::uint32_t line_number, const char* line, int code) {
  if (report == nullptr) return true;
  char error_text[64];
  obj_err_get_error_text(code, error_text);
  // The line and the error text are data, never a format.
  int written = std::fprintf(report, "\nFATAL ERROR in the following line: (line number %u)", line_number);
  bool ok = written >= 0;
  ok = std::fputs("\n>>>", report) >= 0 && ok;
  ok = std::fputs(line, report) >= 0 && ok;
  ok = std::fputs("<<<\n     ", report) >= 0 && ok;
  ok = std::fputs(error_text, report) >= 0 && ok;
  return ok;
}

}  // namespace objtext
