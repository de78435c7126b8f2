#pragma once
// What differs between two object files read whole (snapshot.h): objects
// only in one of them, type texts, and slots added, removed or changed. diff
// prints it; the view with inherited slots lets it compare what inheriting
// reads give.
#include <optional>
#include <string>
#include <vector>

#include "snapshot.h"

namespace objstore_tool {

struct FileDifference {
  enum class Kind {
    object_only_in_a,
    object_only_in_b,
    type_changed,
    slot_only_in_a,
    slot_only_in_b,
    slot_changed,
  };
  Kind kind = Kind::object_only_in_a;
  std::string object;
  std::string slot;                 // the slot's name in A (in B for slot_only_in_b); empty for object rows
  std::string type_a, type_b;       // type_changed
  std::optional<SlotValue> slot_a;  // slot rows: the slot in A, when there
  std::optional<SlotValue> slot_b;  // slot rows: the slot in B, when there
  std::vector<std::string> fields;  // slot_changed: "name" (letter case), "kind", "text", "number"
};

// Every difference, objects in name order and slots in the store's slot
// order (names compared without regard to letter case, as the stores do).
std::vector<FileDifference> diff_snapshots(const FileSnapshot& a, const FileSnapshot& b);

// One line: "object 'Pump', slot 'Power': number 7.5 in A, 9 in B".
std::string describe_difference(const FileDifference& difference, const std::string& a_label,
                                const std::string& b_label);

// Each object with the slots an inheriting read gives: its own, then those
// of its ancestors it lacks, depth first along each type list, each ancestor
// once (a cycle of type lists ends there). Inherited slots name their source.
FileSnapshot with_inherited_slots(const FileSnapshot& snapshot);

}  // namespace objstore_tool
