#pragma once
// Operations on the slots of one object: find, write, delete, create, add,
// replace, clear, get (with inheritance through the type lists), listing and
// the first/next walks. Each first finds its object (missing: 1); the slot
// name `type`, in any letter case, stands for the object's type text.
//
// The slot record buffer (request.slot_record) holds the slot found or
// written last and the object record buffer its owner. Slot names compare
// ignoring case; the slot key holds only their first 32 characters.
//
// Nothing is deleted before the record that replaces it is known to fit: a
// name and value too long for the 6166-byte record give kSlotWriteFailed, a
// type text over 6143 characters kObjectWriteFailed, and nothing changes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "legacy/request_block.h"

namespace legacy {

bool is_type_slot(std::string_view name);

// Puts the slot index's cursor on the first slot record of object `owner`
// (a deleted one too), the record in the slot buffer; the engine's result, 0
// when one was found. A record of another owner may follow the owner's last.
int find_first_slot_record(obj_request& request, uint32_t owner, int& deleted);

// On the object found last: 0 (record in the slot buffer) or 3.
uint32_t obj_find_slot(obj_request& request, std::string_view name);
// Adds a new slot record for the object found last; 0, 4 or 5.
uint32_t obj_write_slot(obj_request& request, std::string_view name, std::string_view text, char kind, double number,
                        int16_t slot_number);
uint32_t obj_delete_current_slot(obj_request& request);
// From the slot buffer: the value text (cut to the capacity) for 'c' and
// 'x', the number for other kinds, and the kind.
// 35 (kSourceReadFailed), with nothing read, for a slot record whose lengths
// run past the record (a damaged file).
uint32_t obj_read_slot_value(obj_request& request, char* text, size_t capacity, char& kind, double& number);

uint32_t obj_create_slot(obj_request& request, std::string_view object, std::string_view slot);
uint32_t obj_delete_slot(obj_request& request, std::string_view object, std::string_view slot);
// Add: an 'x' value added to a slot holding text extends its list (the
// combined text also goes into request.value_text); otherwise the value is
// replaced. Replace never extends.
uint32_t obj_add_slot_value(obj_request& request, std::string_view object, std::string_view slot, std::string_view text,
                            char kind, double number);
uint32_t obj_replace_slot_value(obj_request& request, std::string_view object, std::string_view slot,
                                std::string_view text, char kind, double number);
uint32_t obj_clear_slot_value(obj_request& request, std::string_view object, std::string_view slot);
// inherit_mode 1: a slot the object lacks is looked for in its parents, depth
// first in list order; each object is searched once, so cycles end (3).
uint32_t obj_get_slot_value(obj_request& request, std::string_view object, std::string_view slot, char* text,
                            size_t capacity, char& kind, uint32_t inherit_mode, double& number);
uint32_t obj_list_slots(obj_request& request, std::string_view object, char* result, size_t capacity);
// In slot-number order, for sets that number their slots (ordered_slots 1).
uint32_t obj_list_slots_ordered(obj_request& request, std::string_view object, char* result, size_t capacity);
uint32_t obj_first_slot(obj_request& request, std::string_view object, char* name, size_t capacity);
uint32_t obj_next_slot(obj_request& request, std::string_view object, char* name, size_t capacity);
// First and next slot, then its value into value_text, value_type, number.
uint32_t obj_first_slot_value(obj_request& request, std::string_view object);
uint32_t obj_next_slot_value(obj_request& request, std::string_view object);

}  // namespace legacy
