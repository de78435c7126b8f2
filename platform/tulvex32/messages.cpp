// Messages: formatted like printf, handed to the message handler.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "tulvex32/services.h"

namespace {

void write_to_stderr(const char* message, void*) { std::fprintf(stderr, "%s\n", message); }

struct Handler {
  m_message_handler function = write_to_stderr;
  void* context = nullptr;
};

Handler& handler() {
  static Handler h;
  return h;
}

}  // namespace

extern "C" {

void m_printf(const char* format, ...) {
  if (format == nullptr) return;
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up `args`, so a second pass needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  const char* message = small;
  std::vector<char> large;
  // The length leaves out the terminator: 511 characters fit in `small`, while 512 need a buffer
  // of 513.
  if (length >= static_cast<int>(sizeof small)) {
    large.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    message = large.data();
  } else if (length < 0) {
    small[0] = '\0';
  }
  va_end(again);
  // Works on a copy, so a handler may install another one while it runs. The message lives only
  // until this call returns.
  Handler h = handler();
  h.function(message, h.context);
}

void m_set_message_handler(m_message_handler function, void* context) {
  Handler& h = handler();
  h.function = function != nullptr ? function : write_to_stderr;
  // The context goes with its function, so the default handler gets null.
  h.context = function != nullptr ? context : nullptr;
}

}  // extern "C"
