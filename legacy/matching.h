#pragma once
// Matching objects against descriptions. A description is "slot:value": the
// slot part runs to the first ':', the value part is the rest; blanks around
// each are dropped. It holds when the object has the slot (without
// inheritance) and the value part is empty, or equals a 'c' text, is a
// sublist of an 'x' list, or is a number equal to an 'f' value. An array of
// descriptions ends with an empty text; every description must hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "legacy/request_block.h"

namespace legacy {

// True when the object meets every description. Uses the block's slot_name
// and value_text for the parts.
bool obj_matches(obj_request& request, std::string_view name, const char* const* descriptions);
// Matching objects among the candidate list (which is emptied), or among all
// objects in file order; 0, or 1 when none matched. Results are cut after the
// last whole name that fits.
uint32_t obj_match_candidates(obj_request& request, char* candidates, const char* const* descriptions, char* result,
                              size_t capacity);
uint32_t obj_match_all(obj_request& request, const char* const* descriptions, char* result, size_t capacity);

}  // namespace legacy
