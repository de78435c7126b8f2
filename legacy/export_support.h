#pragma once
// Helpers of the thin export files: the scope of one export (the mutex held
// from filling the block to reading its results, and the timer), and the
// copying of arguments into the block.
#include <cstring>
#include <mutex>

#include "legacy/dispatcher.h"
#include "legacy/export_timer.h"
#include "legacy/legacy_status.h"
#include "legacy/request_block.h"
#include "tulvex32/services.h"

namespace legacy {

class ExportScope {
 public:
  // `label` null: not timed.
  explicit ExportScope(const char* label)
      : lock_(request_mutex()), timer_(label ? TimerOn("lobj", label) : 0), timed_(label != nullptr) {}
  ~ExportScope() {
    if (timed_) TimerOff(timer_);
  }
  ExportScope(const ExportScope&) = delete;
  ExportScope& operator=(const ExportScope&) = delete;

  // Lets go of the mutex before the scope ends (the timer runs on): for an
  // export that calls code outside the library once its results are read.
  void release_lock() {
    if (lock_.owns_lock()) lock_.unlock();
  }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  int timer_;
  bool timed_;
};

// Copies a text argument into its field; a null text leaves the field. False
// when the text does not fit (the field is then emptied).
inline bool put_argument(char* field, size_t capacity, const char* text) {
  return text == nullptr || copy_field(field, capacity, text);
}

// Ends an export without a request: the status, no engine call.
inline int refuse(obj_request& r, uint32_t status) {
  r.status = status;
  r.engine_status = 0;
  return 0;
}

}  // namespace legacy
