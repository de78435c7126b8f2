#pragma once
// The in-memory side of an open index file: its handle, keys, root copies and
// cursors, and the transfers of its descriptor area and nodes (formats in
// engine/index_format.h).
#include <cstdint>
#include <memory>

#include "engine/file_map.h"
#include "engine/index_format.h"
#include "engine/instance.h"
#include "engine/node_cache.h"

namespace isam {

struct IndexKey {
  KeyDescriptor desc;
  int16_t cursor = -1;                // position in the current node; -1 = none
  unsigned char* root_copy = nullptr;  // S bytes: the root as last read or written
  unsigned char* own_node = nullptr;   // S bytes, keys with a cursor only
  unsigned char* current = nullptr;    // own_node, or node buffer B of the work area
  // Keys with a cursor, exclusive mode: the cached node a search ended in,
  // standing in for a copy of it in `current` (null: `current` holds the
  // node). `held` keeps its bytes as they were (engine/node_cache.h).
  const unsigned char* view = nullptr;
  std::shared_ptr<unsigned char[]> held;
  int32_t* saved_path = nullptr;       // kPathWords words, keys with a cursor only
  int8_t root_ascending = -1;          // of root_copy, as NodeCache::Node::ascending
  int8_t current_ascending = -1;       // of current after a search, the same
  // The walk from the cursor's last positioning (first, last, find, insert):
  // steps taken in one direction since then, and that direction (1 next,
  // -1 previous, 0 none yet). A walk that takes more steps than the index
  // file can hold entries goes round in a damaged tree.
  int64_t walk_steps = 0;
  int8_t walk_direction = 0;

  bool has_cursor() const { return own_node != nullptr; }
  // The node the cursor stands in.
  const unsigned char* cursor_node() const { return view != nullptr ? view : current; }
  // The cursor's node is to be read into `current` from now on.
  void drop_view() noexcept {
    view = nullptr;
    held.reset();
  }
};

struct IndexHandle {
  int16_t handle = -1;
  char dirty = 'n';  // 'y': a root moved or nodes were added since the descriptors were written
  int16_t key_count = 0;
  int32_t end_offset = 0;  // where the next new node goes
  IndexKey* keys[kMaxKeys] = {};
  NodeCache cache;  // exclusive mode only
  FileMap map;      // exclusive mode only: where node reads missing the cache come from
  std::unique_ptr<unsigned char[]> staging;  // scrambled node writes
  int staging_size = 0;
};

// Allocation. Statuses -63 (handle), -66 (descriptor), -67, -68, -300.
IndexHandle* new_index_handle();
int add_key(IndexHandle& index, int number, const KeyDescriptor& desc, bool with_cursor);
void free_index_handle(IndexHandle* index);
// The largest node size of the keys.
uint32_t largest_node(const IndexHandle& index);
// The most entries a key's nodes in the index file can hold: every node
// size in the file, from the first node to its end, full. No walk of a sound
// tree takes more steps than that.
int64_t most_entries(const IndexHandle& index, const KeyDescriptor& desc);
// A new positioning of the key's cursor: the walk counts from here.
inline void walk_starts(IndexKey& key) {
  key.walk_steps = 0;
  key.walk_direction = 0;
}

// Descriptor area (offset 6, 1056 bytes, never scrambled, no region lock).
// Read: -1017, -1020; write: -1008, -1021.
int read_descriptor_area(int handle, unsigned char area[kDescriptorAreaBytes]);
int write_descriptors(const IndexHandle& index);

// A node of `key` at `offset` into `buffer`, scrambled by the data file's
// flag, under the region (slot, offset, S) in shared mode. The read checks
// that the offset lies among the nodes of the file (-1018) and that the node
// is well formed (-1019). Write: -1010, -1011. In exclusive mode both keep
// the node cache (engine/node_cache.h) equal to the file: a read of a cached
// node makes no transfer, and a write of a cached node writes only the bytes
// from the 8-byte block of its first change on. A node missing from the
// cache comes from the file's mapping (engine/file_map.h) where it holds it,
// without a transfer, and a write of a node the file already holds goes
// through that mapping too (the bytes are in the page cache when it returns,
// as a pwrite's are); only a new node at the end of the file is transferred.
int read_node(Instance& inst, int file, int slot, const IndexKey& key, int64_t offset, unsigned char* buffer);
// In exclusive mode the cached node stays beside the file's: `ascending`
// (as NodeCache::Node::ascending) is what the caller knows of its entry order.
int write_node(Instance& inst, int file, int slot, const IndexKey& key, int64_t offset, unsigned char* buffer,
               int8_t ascending = -1);
// Exclusive mode: writes the node at `offset` whose cached copy `node` (its
// bytes held by the cache alone) the caller has just changed in place from
// byte `from` on, a multiple of 8; the bytes before `from` are still those of
// the file. Only bytes from `from` on are written. A failed write drops the
// copy. -1011.
int write_cached_node(Instance& inst, int file, int slot, int64_t offset, NodeCache::Node& node, int from,
                      int8_t ascending);
// read_node without the copy when the node is in the cache: `*node` is the
// cached copy (and `*cached` its cache entry), or `buffer` after a read
// (`*cached` then null, or the entry the read filled). On a failed check of a
// cached node its bytes are copied into `buffer`, as a read would leave them.
int view_node(Instance& inst, int file, int slot, const IndexKey& key, int64_t offset, unsigned char* buffer,
              const unsigned char** node, NodeCache::Node** cached);
// Empties the node caches of every index file open in the instance, forgets
// the read-ahead of its data files and unmaps them all (engine/file_map.h).
void drop_node_caches(Instance& inst);
// Marks the root copy as changed (its entry order is to be decided again).
inline void root_copy_changed(IndexKey& key) { key.root_ascending = -1; }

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
  // Filled by refresh_key_settled in shared mode only (and read only then):
  // left unset, so that exclusive-mode searches do not clear it every time.
  unsigned char area[kDescriptorAreaBytes];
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
