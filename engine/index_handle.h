#pragma once
// The in-memory side of an open index file: its handle, keys, root copies and
// cursors, and the transfers of its descriptor area and nodes (formats in
// engine/index_format.h).
#include <cstdint>

#include "engine/index_format.h"
#include "engine/instance.h"

namespace isam {

struct IndexKey {
  KeyDescriptor desc;
  int16_t cursor = -1;                // position in the current node; -1 = none
  unsigned char* root_copy = nullptr;  // S bytes: the root as last read or written
  unsigned char* own_node = nullptr;   // S bytes, keys with a cursor only
  unsigned char* current = nullptr;    // own_node, or node buffer B of the work area
  int32_t* saved_path = nullptr;       // kPathWords words, keys with a cursor only

  bool has_cursor() const { return own_node != nullptr; }
};

struct IndexHandle {
  int16_t handle = -1;
  char dirty = 'n';  // 'y': a root moved or nodes were added since the descriptors were written
  int16_t key_count = 0;
  int32_t end_offset = 0;  // where the next new node goes
  IndexKey* keys[kMaxKeys] = {};
};

// Allocation. Statuses -63 (handle), -66 (descriptor), -67, -68, -300.
IndexHandle* new_index_handle();
int add_key(IndexHandle& index, int number, const KeyDescriptor& desc, bool with_cursor);
void free_index_handle(IndexHandle* index);
// The largest node size of the keys.
uint32_t largest_node(const IndexHandle& index);

// Descriptor area (offset 6, 1056 bytes, never scrambled, no region lock).
// Read: -1017, -1020; write: -1008, -1021.
int read_descriptor_area(int handle, unsigned char area[kDescriptorAreaBytes]);
int write_descriptors(const IndexHandle& index);

// A node of `key` at `offset` into `buffer`, scrambled by the data file's
// flag, under the region (slot, offset, S) in shared mode. The read checks
// that the offset lies among the nodes of the file (-1018) and that the node
// is well formed (-1019). Write: -1010, -1011.
int read_node(Instance& inst, int file, int slot, const IndexKey& key, int64_t offset, unsigned char* buffer);
int write_node(Instance& inst, int file, int slot, const IndexKey& key, int64_t offset, unsigned char* buffer);

// Shared mode: the descriptors as another user may have left them (also the
// end of the file, where new nodes go), and a key's root node.
int refresh_descriptors(Instance& inst, int file, int slot);
int refresh_root(Instance& inst, int file, int slot, int key);
// Both, for one key; nothing when sharing is off.
int refresh_key(Instance& inst, int file, int slot, int key);

// What a search that locks only its nodes can miss by: another user's split
// appends a node (the file grows) and may move a root (the descriptors
// change). Every key insertion runs under the whole index file lock.
struct IndexSnapshot {
  int64_t size = -1;
  unsigned char area[kDescriptorAreaBytes] = {};
};
// Shared mode, for searches without a lock of their own: refresh_key under a
// short whole index file lock (so no insertion is midway), and the state it
// saw. Nothing when sharing is off.
int refresh_key_settled(Instance& inst, int file, int slot, int key, IndexSnapshot& seen);
// Shared mode: whether the index file differs from `seen` now, read under the
// same short lock. 0 or the status of the lock or read.
int index_changed_since(Instance& inst, int file, int slot, const IndexSnapshot& seen, bool* changed);

IndexHandle* index_of(Instance& inst, int file, int slot);

}  // namespace isam
