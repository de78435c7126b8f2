#pragma once
// Loading the slots of a current-store object into list handles: the slot
// names alone, or names and value texts in two handles kept in step, and
// trimming such a pair of the slots without a value. Failures are reported
// through list_reports.h with the tags given below.
#include "tulvex32/catalogue.h"
#include "zqlista/zqlista.h"

namespace objstore::lists {

// Order of a name list: the slot catalogue's order (case-insensitive slot-name
// order) or its reverse.
enum class NameOrder { kCatalogue, kReversed };

// A new list of the object's slot names, or null when the object does not
// exist or loading failed (the list made is then deleted).
//   kReversed  (lo_load_list2): no slot catalogue LO1 (1); a name not
//              appended LO3; an entry without slot LO4 (3), skipped.
//   kCatalogue (lo_load_list2_sorted): LO101 (1), LO103, and LO104 (3) for an
//              entry without slot, which fails the load.
ZqList2* load_slot_names(const char* file, const char* object, NameOrder order);

// Makes a value list and a name list and stores them in *values and *names at
// once: the caller owns them from then on, whatever follows. An object that is
// missing or has no slot catalogue gives two empty lists, error number 1 and
// true. Otherwise each slot adds its name and its value text (see
// slot_value_text), appended or, when `sorted`, the name in slot-name order
// and the value at the same position. False on an entry without slot (LO104)
// or a list failure (LO204, LO205 names; LO206, LO207 values); the lists keep
// what was loaded. Null out pointers: nothing is made, false.
bool load_slot_names_and_values(const char* file, const char* object, ZqList2** names, ZqList2** values,
                                bool sorted);

// The value text of a slot as the name-and-value loaders give it. A number
// slot (kind set and neither 'x' nor 'c') first has its number (1e38 when it
// has none) written as its own text, replacing any text it had; the value is
// then the slot's text, empty when it has none.
const char* slot_value_text(FTSlot& slot);

// One pair added to a name and value list kept in step, in two steps so that
// the value can be made after its name went in. add_pair_name puts the name
// in slot-name order when `sorted` (giving its position), else at the end
// (giving 0); -1 with the report LO204 or LO205 when it cannot.
// add_pair_value puts the value at that position when `sorted`, else at the
// end; false with the report LO206 or LO207, carrying `item`, when it cannot.
int add_pair_name(ZqList2* names, const char* name, bool sorted);
bool add_pair_value(ZqList2* values, const char* value, int position, bool sorted, const char* item);

// Removes from the pair every name whose value str_no_value reports, keeping
// the order of the rest. Names without a value item are kept.
void trim_pairs_without_value(ZqList2* names, ZqList2* values);

}  // namespace objstore::lists
