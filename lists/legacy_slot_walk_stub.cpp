// Stand-in for the legacy store's slot walks until its requests are wired in:
// every step fails as a request on a file set that cannot be opened (status
// 26), so the `_old` loaders report the failure and deliver nothing.
//
// To wire in the legacy store, replace this file by one whose steps call
//   first_slot        l_obj_get_first_slot_quick_old(file, object)
//   next_slot         l_obj_get_next_slot_quick_old(file, object)
//   first_slot_value  l_obj_get_first_slot_value_old(file, object)
//   next_slot_value   l_obj_get_next_slot_value_old(file, object)
// and then copy status, slot_name, value_text, value_type and number out of
// the request block. found_in_file() names the file the last step used: the
// found_in_file work text after a step with values (those try the bound
// files), the file itself after a name step (which tries no other file).
#include "lists/legacy_slot_walk.h"

namespace objstore::lists {

namespace {

constexpr unsigned kFileSetNotOpened = 26;

class UnavailableLegacyStore final : public LegacySlotWalk {
 public:
  LegacySlotStep first_slot(const char* file, const char*) override { return fail_on(file); }
  LegacySlotStep next_slot(const char* file, const char*) override { return fail_on(file); }
  LegacySlotStep first_slot_value(const char* file, const char*) override { return fail_on(file); }
  LegacySlotStep next_slot_value(const char* file, const char*) override { return fail_on(file); }
  std::string found_in_file() const override { return last_file_; }

 private:
  LegacySlotStep fail_on(const char* file) {
    last_file_ = file != nullptr ? file : "";
    LegacySlotStep step;
    step.status = kFileSetNotOpened;
    return step;
  }
  std::string last_file_;
};

}  // namespace

LegacySlotWalk& legacy_store_slot_walk() {
  static UnavailableLegacyStore walk;
  return walk;
}

}  // namespace objstore::lists
