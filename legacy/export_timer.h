#pragma once
// Timing of exports that other exports run.
#include "tulvex32/services.h"

namespace legacy {

// The timer of a timed export that another export runs on its way (copy
// object runs exists, create, the slot list and the quick pair; the getter
// wrappers and send message run the main getter): each nested export is
// timed under its own label, as when it is called by itself.
class NestedExportTimer {
 public:
  explicit NestedExportTimer(const char* label) : timer_(TimerOn("lobj", label)) {}
  ~NestedExportTimer() { TimerOff(timer_); }
  NestedExportTimer(const NestedExportTimer&) = delete;
  NestedExportTimer& operator=(const NestedExportTimer&) = delete;

 private:
  int timer_;
};

}  // namespace legacy
