#pragma once
// What the conversion reads from the legacy store: the objects of one legacy
// object file in file order and the slots of each object, through the legacy
// store's exported walks and the values those walks leave in its request
// block.
#include <optional>
#include <string>

namespace objstore::convert {

// One slot as a slot step delivered it.
struct DeliveredSlot {
  unsigned status = 0;  // 0: the slot and its value were read
  std::string name;
  char kind = 0;
  std::string text;
  double number = 0.0;
};

// One object as an object step delivered it.
struct DeliveredObject {
  std::string name;
  std::string type;
};

// How a walk of objects or slots ended.
enum class WalkEnd {
  kDelivered,  // a name was delivered
  kFinished,   // the walk reached its end normally
  kFailed,     // the legacy store reported an error
};

class LegacySource {
 public:
  // Starts on the legacy object file `name` (as the caller wrote it; bare
  // names are taken from the working directory). False when one of its
  // member files is missing.
  bool open(const std::string& name);

  // The first or the next object in file order.
  WalkEnd first_object(DeliveredObject& object);
  WalkEnd next_object(DeliveredObject& object);

  // The first or the next slot of `object`, with its value.
  WalkEnd first_slot(const std::string& object, DeliveredSlot& slot);
  WalkEnd next_slot(const std::string& object, DeliveredSlot& slot);

  // The status and engine status of the last request, for reports.
  unsigned last_status() const;
  int last_engine_status() const;

 private:
  WalkEnd object_step(bool first, DeliveredObject& object);
  WalkEnd slot_step(bool first, const std::string& object, DeliveredSlot& slot);

  std::string name_;
};

}  // namespace objstore::convert
