// The legacy slot walks over the legacy store of this process: each step is
// one request of the store, read back from its request block while the
// store's mutex is still held, so no other thread's request comes between.
//
//   first_slot        l_obj_get_first_slot_quick_old(file, object)
//   next_slot         l_obj_get_next_slot_quick_old(file, object)
//   first_slot_value  l_obj_get_first_slot_value_old(file, object)
//   next_slot_value   l_obj_get_next_slot_value_old(file, object)
//
// Steps read the block's status, not the export's result: a slot with an
// empty text is delivered (status 0) although its export gives 0.
// found_in_file() names the file the last step used: the store's
// found_in_file after a step with values (those try the bound files), the
// file itself after a name step (which tries no other file).
#include "lists/legacy_slot_walk.h"

#include <mutex>

#include "legacy/bound_files.h"
#include "legacy/request_block.h"
#include "objstore/legacy_store.h"

namespace objstore::lists {

namespace {

// Status of a step made before the store was started: as a request on a file
// set that cannot be opened.
constexpr unsigned kNoFileSet = 26;

class LegacyStoreSlotWalk final : public LegacySlotWalk {
 public:
  LegacySlotStep first_slot(const char* file, const char* object) override {
    return name_step(file, object, l_obj_get_first_slot_quick_old);
  }
  LegacySlotStep next_slot(const char* file, const char* object) override {
    return name_step(file, object, l_obj_get_next_slot_quick_old);
  }
  LegacySlotStep first_slot_value(const char* file, const char* object) override {
    return value_step(file, object, l_obj_get_first_slot_value_old);
  }
  LegacySlotStep next_slot_value(const char* file, const char* object) override {
    return value_step(file, object, l_obj_get_next_slot_value_old);
  }
  std::string found_in_file() const override { return last_file_; }

 private:
  using Request = int (*)(const char*, const char*);

  LegacySlotStep name_step(const char* file, const char* object, Request request) {
    std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
    LegacySlotStep step = run(file, object, request);
    last_file_ = file != nullptr ? file : "";
    return step;
  }

  LegacySlotStep value_step(const char* file, const char* object, Request request) {
    std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
    LegacySlotStep step = run(file, object, request);
    last_file_ =
        legacy::request_block() != nullptr ? legacy::cross_file_texts().found_in_file : (file != nullptr ? file : "");
    return step;
  }

  static LegacySlotStep run(const char* file, const char* object, Request request) {
    LegacySlotStep step;
    const obj_request* block = legacy::request_block();
    if (block == nullptr) {
      step.status = kNoFileSet;
      return step;
    }
    request(file, object);
    step.status = block->status;
    step.slot_name = block->slot_name;
    step.value_text = block->value_text;
    step.value_type = block->value_type;
    step.number = block->number;
    return step;
  }

  std::string last_file_;
};

}  // namespace

LegacySlotWalk& legacy_store_slot_walk() {
  static LegacyStoreSlotWalk walk;
  return walk;
}

}  // namespace objstore::lists
