#include "value_output.h"

#include "output.h"

namespace objstore_tool {

using json = nlohmann::ordered_json;

std::string value_text(const SlotValue& slot) {
  switch (slot.kind) {
    case 'f':
      // A number slot without a number gives an empty string, even if it has text.
      return slot.number ? number_text(*slot.number) : std::string();
    case 'c':
    case 'x':
      return slot.text;
    default:
      if (!slot.text.empty()) return slot.text;
      return slot.number ? number_text(*slot.number) : std::string();
  }
}

json slot_json(const SlotValue& slot) {
  return {{"name", slot.name},
          {"kind", slot.kind != 0 ? json(kind_text(slot.kind)) : json(nullptr)},
          {"number", json_number(slot.number)},
          // What a kind does not hold is null: a number slot's text, a text slot's number.
          {"text", slot.kind == 'f' ? json(nullptr) : json(slot.text)},
          {"inherited_from", slot.inherited_from ? json(*slot.inherited_from) : json(nullptr)}};
}

}  // namespace objstore_tool
