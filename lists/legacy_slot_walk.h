#pragma once
// The legacy store's slot walks as the `_old` list loaders see them: a first
// step and next steps over the slots of one object of a legacy file set, each
// step read back from the legacy request block.
//
// Two walks:
//   - names:            first / next slot name of the object on that file
//                        (the store's quick first/next slot requests);
//   - names and values: first / next slot with its value (the store's
//                        first/next slot value requests, which also try the
//                        file's bound files).
//
// Status of a step (the block's `status`): 0 a slot was delivered; after a
// first step 1 (no such object) or 3 (no slots) mean the object has no slots
// to walk; after a next step 3 means no further slot; any other value is an
// error.
//
// The loaders never trust a walk to end by itself: a slot delivered a second
// time, or a run of error steps, ends the loop (legacy_list_loading.h).
//
// legacy_slot_walk.cpp provides legacy_store_slot_walk() over the legacy
// store's requests; tests may pass walks of their own to the loaders.
#include <string>

namespace objstore::lists {

// The request block's fields after one step.
struct LegacySlotStep {
  unsigned status = 0;
  std::string slot_name;
  std::string value_text;
  char value_type = 0;  // 'f', 'c', 'x', or 0 before a lookup set it
  double number = 0;
};

class LegacySlotWalk {
 public:
  virtual ~LegacySlotWalk() = default;

  virtual LegacySlotStep first_slot(const char* file, const char* object) = 0;
  virtual LegacySlotStep next_slot(const char* file, const char* object) = 0;
  virtual LegacySlotStep first_slot_value(const char* file, const char* object) = 0;
  virtual LegacySlotStep next_slot_value(const char* file, const char* object) = 0;

  // The object-file name of the file the last request was tried on last: after
  // a request that succeeded on a bound file, that file (`found_in_file`).
  virtual std::string found_in_file() const = 0;
};

// The walk over the legacy store of this process.
LegacySlotWalk& legacy_store_slot_walk();

}  // namespace objstore::lists
