#pragma once
// Loading the slots of a current-store object into a slot tree (slot name to
// the slot's text) and writing a slot tree back into an object.
#include "zqlista/zqlista.h"

namespace objstore::lists {

// A new slot tree of the object's slots, each with its text unchanged (null
// for a slot without text; numbers are not formatted). Null when the object
// does not exist, or when a catalogue entry holds no slot or an add fails (the
// tree is then deleted). An object without slot catalogue gives an empty tree.
ZqSlotTree* load_slot_tree(const char* file, const char* object);

// Deletes and re-makes the object, then stores every node of the tree: a value
// that reads as a number as that number, a null or empty value as the empty
// text, any other value as a text. The stores' results do not count. False only
// when the object cannot be made (no report).
bool unload_slot_tree(const char* file, const char* object, ZqSlotTree* tree);

}  // namespace objstore::lists
