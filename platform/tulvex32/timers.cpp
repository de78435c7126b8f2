// Timing of calls: per tag and operation, a call count and the total time.
// A running timer is a slot of a small table; its handle is the slot's index
// plus one. Totals are found through a map of the (tag, operation) pair.
#include <chrono>
#include <cstdarg>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tulvex32/services.h"

namespace {

struct Total {
  long long calls = 0;
  std::chrono::nanoseconds elapsed{0};
};

struct Running {
  Total* total = nullptr;
  std::chrono::steady_clock::time_point start;
};

struct Timers {
  std::map<std::pair<std::string, std::string>, Total, std::less<>> totals;
  std::vector<Running> running;
  std::vector<int> free_slots;
  // The last pair looked up, so that repeated timing of one call is cheap.
  std::string last_tag;
  std::string last_operation;
  Total* last_total = nullptr;
};

Timers& timers() {
  static Timers t;
  return t;
}

}  // namespace

extern "C" {

int TimerOn(const char* tag, const char* operation, ...) {
  Timers& t = timers();
  if (tag == nullptr) tag = "";
  if (operation == nullptr) operation = "";
  Total* total;
  if (t.last_total != nullptr && t.last_tag == tag && t.last_operation == operation) {
    total = t.last_total;
  } else {
    t.last_tag = tag;
    t.last_operation = operation;
    total = &t.totals[std::make_pair(t.last_tag, t.last_operation)];
    t.last_total = total;
  }
  int slot;
  if (!t.free_slots.empty()) {
    slot = t.free_slots.back();
    t.free_slots.pop_back();
  } else {
    slot = static_cast<int>(t.running.size());
    t.running.emplace_back();
  }
  t.running[static_cast<std::size_t>(slot)] = {total, std::chrono::steady_clock::now()};
  return slot + 1;
}

void TimerOff(int handle) {
  auto now = std::chrono::steady_clock::now();
  Timers& t = timers();
  if (handle <= 0 || static_cast<std::size_t>(handle) > t.running.size()) return;
  Running& r = t.running[static_cast<std::size_t>(handle - 1)];
  if (r.total == nullptr) return;
  r.total->calls += 1;
  r.total->elapsed += std::chrono::duration_cast<std::chrono::nanoseconds>(now - r.start);
  r.total = nullptr;
  t.free_slots.push_back(handle - 1);
}

void TimerEnd(void) {
  Timers& t = timers();
  t.totals.clear();
  t.running.clear();
  t.free_slots.clear();
  t.last_tag.clear();
  t.last_operation.clear();
  t.last_total = nullptr;
}

void TimerForEachTotal(timer_total_callback callback, void* context) {
  if (callback == nullptr) return;
  for (const auto& [key, total] : timers().totals) {
    callback(key.first.c_str(), key.second.c_str(), total.calls,
             std::chrono::duration<double>(total.elapsed).count(), context);
  }
}

}  // extern "C"
