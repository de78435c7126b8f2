#pragma once
// The `_old` list loaders: the same shapes and results as the current-store
// loaders (slot_list_loading.h, slot_tree_transfer.h), with the slots taken
// from a legacy slot walk (legacy_slot_walk.h).
//
// Every loader walks one object: a first step, then next steps until the
// status says the walk is over. A walk that does not end by itself is ended:
//   - a slot name delivered a second time in one walk means the walk went
//     round (or stands still): it is treated as an error at a later step;
//   - the name-and-value loader, which passes over an error step without a
//     report, gives up after kMaxErrorStepsInARow error steps in a row.
// So every loop ends after at most one step per distinct slot name plus that
// many error steps.
//
// Object-file reports name as their file the walk's found_in_file() (the file
// of the last legacy request) and carry the current store's error number.
// List reports carry the name or value itself as their item.
#include "lists/legacy_slot_walk.h"
#include "zqlista/zqlista.h"

namespace objstore::lists {

inline constexpr int kMaxErrorStepsInARow = 8;

enum class LegacyNameOrder { kReversed, kSorted };

// lo_load_list2_old (kReversed: appended, then the list reversed) and
// lo_load_list2_sorted_old (kSorted: list2_add_sorted). Null when the object
// is not in the current store. Steps: error at the first step LO1 / LO101
// (null); first name not added LO2 / LO102 (null); later name not added LO3 /
// LO103 (null); error at a later step LO4 (the walk ends, the names so far
// are the result) / LO104 (null). Status 1 or 3 at the first step: empty list.
ZqList2* load_legacy_slot_names(LegacySlotWalk& walk, const char* file, const char* object,
                                LegacyNameOrder order);

// lo_load_list2_all_aux_old: makes the value and name lists and stores them at
// once (the caller's from then on), then walks names with values; the value
// of a slot whose kind is neither 'x' nor 'c' is its number written by
// compiler_float_to_string. The first pair is appended, later pairs as the
// current-store loader adds them. No test of the current store; reports name
// an empty file when the object is not in the current store. Status 1 or 3 at
// the first step: true with empty lists. Error at the first step LO201
// (false); LO202 / LO203 the first name / value; LO204, LO205 later names;
// LO206, LO207 later values (false). An error at a later step is passed over
// without a report; a walk that does not end (see above) gives false.
bool load_legacy_slot_names_and_values(LegacySlotWalk& walk, const char* file, const char* object,
                                       ZqList2** names, ZqList2** values, bool sorted);

// lo_tree_load_old: null when the object is not in the current store. Walks
// names with values and adds each name with its value text; before each add
// the current store is asked whether the slot has a value (which sets its
// error number). Status 1 or 3 at the first step: empty tree. An error status,
// a walk that does not end or a failed add deletes the tree: null. No reports.
ZqSlotTree* load_legacy_slot_tree(LegacySlotWalk& walk, const char* file, const char* object);

}  // namespace objstore::lists
