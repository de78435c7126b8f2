#pragma once
// Slot values as show and get print them.
#include <string>

#include <nlohmann/json.hpp>

#include "object_source.h"

namespace objstore_tool {

// The value a script wants: the number of a number slot, the text of a text
// or list slot (a list's elements on lines of their own); for a slot without
// kind its text, else its number, else nothing.
std::string value_text(const SlotValue& slot);

// {"name", "kind" (null when not set), "number" (null when none), "text"
// (null for a number slot),
// "inherited_from" (null for the object's own slots)}.
nlohmann::ordered_json slot_json(const SlotValue& slot);

}  // namespace objstore_tool
