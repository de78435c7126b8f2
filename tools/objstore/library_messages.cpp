/*
 * Registers a static callback with this object as its context, so library messages queue in a
 * vector until take() joins and clears them or the destructor reports what is left.
 */
#include "library_messages.h"

#include "errors.h"
#include "tulvex32/services.h"

namespace objstore_tool {

LibraryMessages::LibraryMessages() { m_set_message_handler(&LibraryMessages::collect, this); }

LibraryMessages::~LibraryMessages() {
  // The handler goes first because it holds a pointer to this object.
  m_set_message_handler(nullptr, nullptr);
  for (const auto& message : messages_) report(message);
}

void LibraryMessages::collect(const char* message, void* context) {
  static_cast<LibraryMessages*>(context)->messages_.emplace_back(message != nullptr ? message : "");
}

std::string LibraryMessages::take() {
  std::string joined;
  for (const auto& message : messages_) {
    if (!joined.empty()) joined += "; ";
    joined += message;
  }
  messages_.clear();
  return joined;
}

}  // namespace objstore_tool
