#pragma once
// What the libraries report through m_printf (a container that cannot be
// read, a write that failed), collected so that the tool can fold it into
// its own message about the file concerned.
#include <string>
#include <vector>

namespace objstore_tool {

// While one lives, library messages are collected instead of printed. What
// is not taken is printed on standard error when it ends, so nothing is lost.
class LibraryMessages {
 public:
  LibraryMessages();
  ~LibraryMessages();
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // The messages so far, joined with "; ", and forgets them.
  std::string take();

 private:
  static void collect(const char* message, void* context);
  std::vector<std::string> messages_;
};

}  // namespace objstore_tool
