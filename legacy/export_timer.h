#pragma once
// Timing of exports that other exports run.
#include "tulvex32/services.h"

namespace legacy {

// Times a piece of work under the label of a timed export, as that export
// times itself: an export that another export runs on its way (copy object
// runs exists, create, the slot list and the quick pair; the getter
// wrappers and send message run the main getter), or a step of maintenance
// timed like the export of its name.
class ExportTimer {
 public:
  explicit ExportTimer(const char* label) : timer_(TimerOn("lobj", label)) {}
  ~ExportTimer() { TimerOff(timer_); }
  ExportTimer(const ExportTimer&) = delete;
  ExportTimer& operator=(const ExportTimer&) = delete;

 private:
  int timer_;
};

}  // namespace legacy
