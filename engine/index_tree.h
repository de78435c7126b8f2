#pragma once
// B-tree descent, key insertion with node splits, and the key cursor.
//
// Path stack: after a descent, word 0 holds the offset of the leaf's parent,
// the following words its ancestors up to the root, then -1; a tree may thus
// have at most 49 branch levels. A key's cursor is its current node buffer,
// the position of the current entry in it, and the saved copy of the path.
//
// Splits, with M entries per node:
//   leaf:   g = M / 2 + 1; f = g - 1 when the new entry's position p < g,
//           else g. Slots f..M-1 move to a new right leaf at the end of the
//           file; the entry goes into the left leaf at p, or the right one
//           at p - f. The separator is the left leaf's last entry.
//   branch: a branch splits when it holds M - 2 entries already (M - 1 for
//           M = 4, so that its halves hold two entries each). With the
//           separator inserted (M - 1 entries, or M), h = M / 2 rounded up:
//           entries 0..h-1 stay (the pointer after them becomes -1), the slots
//           from h on with the last pointer move to a new right branch, and
//           entry h-1 is carried up.
//   root:   a split root gets a new branch above it with one entry, the
//           separator, between the pointers to the two halves.
#include <cstdint>

#include "engine/instance.h"

namespace isam {

// 0 found, 1 not found, or a negative status. The key's current node buffer
// holds the leaf, the path stack its ancestors.
int search_tree(Instance& inst, int file, int slot, int key, const unsigned char* search, int32_t record_offset,
                int32_t* node_offset, int* position, int* count, char mode);
// Inserts the key of `record` (stored at `record_offset`); 0 or a status.
int insert_key(Instance& inst, int file, int slot, int key, const unsigned char* record, int32_t record_offset);

}  // namespace isam

// The engine's own names for the node search, the tree search and insertion.
int isam_search_node(int file, int slot, int key, const void* entries, const void* search, int record_offset,
                     int count, int* position, char mode, int instance);
int isam_search_tree(int file, int slot, int key, const void* search, int record_offset, int* node_offset,
                     int* position, int* count, char mode, int instance);
int isam_insert_key(int file, int slot, int key, const void* record, int record_offset, int instance);
