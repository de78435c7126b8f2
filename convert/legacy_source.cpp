// The conversion's reading of a legacy object file through the legacy
// store's exported walks and its request block.
#include "convert/legacy_source.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "legacy/legacy_status.h"
#include "legacy/request_block.h"
#include "objstore/legacy_store.h"

namespace objstore::convert {
namespace {

// Where the type text starts in an object record.
constexpr size_t kTypeOffset = 134;

// Engine results that end a walk normally: the end of the file or of the key
// order, no records, no key for the object. Any other result at the end of a
// walk means the files could not be read.
bool clean_end(int engine_status) {
  switch (engine_status) {
    case 0:
    case -4:   // after the last record in file order
    case -9:   // no records (first by key)
    case -11:  // end of the key order
    case -13:  // no equal key
    case -17:  // no records (first in file order)
    case -29:  // no key with these leading parts
      return true;
    default:
      return false;
  }
}

std::string bounded(const char* text, size_t capacity) {
  return std::string(text, strnlen(text, capacity));
}

}  // namespace

bool LegacySource::open(const std::string& name) {
  name_ = name;
  return l_obj_open_old(name.c_str()) == 1;
}

unsigned LegacySource::last_status() const { return l_obj_get_error_number_old(); }

int LegacySource::last_engine_status() const { return l_obj_get_error_number2_old(); }

WalkEnd LegacySource::object_step(bool first, DeliveredObject& object) {
  std::lock_guard<std::recursive_mutex> hold(legacy::request_mutex());
  char* name = nullptr;
  int delivered = first ? l_obj_get_first_object_old(name_.c_str(), &name)
                        : l_obj_get_next_object_old(name_.c_str(), &name);
  obj_request* block = legacy::request_block();
  if (delivered == 0 || name == nullptr || block == nullptr) {
    std::free(name);
    if (block == nullptr) return WalkEnd::kFailed;
    if (block->status == legacy::kObjectNotFound && clean_end(block->engine_status)) return WalkEnd::kFinished;
    return WalkEnd::kFailed;
  }
  object.name = name;
  std::free(name);
  // The object step leaves the object's record in the block's record buffer.
  const char* record = static_cast<const char*>(block->object_record);
  object.type = bounded(record + kTypeOffset, legacy::kObjectRecordSize - kTypeOffset);
  return WalkEnd::kDelivered;
}

WalkEnd LegacySource::first_object(DeliveredObject& object) { return object_step(true, object); }

WalkEnd LegacySource::next_object(DeliveredObject& object) { return object_step(false, object); }

WalkEnd LegacySource::slot_step(bool first, const std::string& object, DeliveredSlot& slot) {
  std::lock_guard<std::recursive_mutex> hold(legacy::request_mutex());
  if (first) {
    l_obj_get_first_slot_value_old(name_.c_str(), object.c_str());
  } else {
    l_obj_get_next_slot_value_old(name_.c_str(), object.c_str());
  }
  const obj_request* block = legacy::request_block();
  if (block == nullptr) return WalkEnd::kFailed;
  unsigned status = block->status;
  // The object was just delivered by the object walk, so an object that its
  // index does not find is damage, not an object without slots.
  if (status == legacy::kObjectNotFound) return WalkEnd::kFailed;
  if (status == legacy::kSlotNotFound) return clean_end(block->engine_status) ? WalkEnd::kFinished : WalkEnd::kFailed;
  slot.status = status;
  slot.name = bounded(block->slot_name, sizeof block->slot_name);
  slot.kind = block->value_type;
  slot.text = bounded(block->value_text, sizeof block->value_text);
  slot.number = block->number;
  return WalkEnd::kDelivered;
}

WalkEnd LegacySource::first_slot(const std::string& object, DeliveredSlot& slot) {
  return slot_step(true, object, slot);
}

WalkEnd LegacySource::next_slot(const std::string& object, DeliveredSlot& slot) {
  return slot_step(false, object, slot);
}

}  // namespace objstore::convert
