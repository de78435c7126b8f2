#include "engine/index_tree.h"

#include <cstring>

#include "engine/block_io.h"
#include "engine/data_file.h"
#include "engine/index_format.h"
#include "engine/index_handle.h"
#include "engine/isam.h"
#include "engine/locking.h"

namespace isam {
namespace {

// Nodes one cursor move may read before the tree counts as damaged (a cycle).
constexpr int kReadBudget = 2 * kPathWords;
// A walk by key reads the data file out of its order: the records this many
// entries ahead of the cursor are fetched from the file's mapping while it
// reads the current one.
constexpr int kFetchAhead = 16;
// Shared mode: how often a search that missed while another user changed the
// index is repeated. Each repetition needs a change during the one before.
constexpr int kSearchRetries = 1000;

struct KeyRef {
  IndexHandle* index;
  IndexKey* key;
  const KeyDescriptor& desc() const { return key->desc; }
};

KeyRef key_ref(Instance& inst, int file, int slot, int key) {
  IndexHandle* index = inst.files[file].indexes[slot];
  return {index, index->keys[key]};
}

// The current node buffer of a key: its own, or node buffer B. The node the
// cursor stands in is read into it from here on.
unsigned char* current_buffer(Instance& inst, IndexKey& key) {
  key.drop_view();
  if (!key.has_cursor()) {
    if (inst.work.node_b == nullptr || inst.work.capacity < key.desc.node_size + 4u) return nullptr;
    key.current = inst.work.node_b;
  }
  return key.current;
}

unsigned char* entry_at(unsigned char* node, int j, int key_length) { return slot_at(node, j, key_length) + 4; }
const unsigned char* entry_at(const unsigned char* node, int j, int key_length) {
  return slot_at(node, j, key_length) + 4;
}

// The node the cursor stands in, in the current node buffer, for changing it
// there.
unsigned char* node_in_buffer(IndexKey& key) {
  if (key.view != nullptr) {
    std::memcpy(key.current, key.view, key.desc.node_size);
    key.drop_view();
  }
  return key.current;
}

// Entry insertion into a leaf holding `count` entries, at position p.
void insert_entry(unsigned char* node, const KeyDescriptor& desc, int p, int count, const unsigned char* record,
                  int32_t record_offset) {
  int stride = desc.key_length + 4;
  // Slots p..M-2 move up one. When the slots from `count` on are all alike
  // (empty slots, as the engine leaves them), moving only the entries
  // p..count-1 gives the same bytes.
  int moved = desc.max_entries - 1 - p;
  int tail = desc.max_entries - 1 - count;
  if (count >= p && tail >= 0 &&
      std::memcmp(slot_at(node, count, desc.key_length), slot_at(node, count + 1, desc.key_length),
                  static_cast<size_t>(tail) * stride) == 0)
    moved = count - p;
  if (moved > 0) std::memmove(slot_at(node, p + 1, desc.key_length), slot_at(node, p, desc.key_length),
                              static_cast<size_t>(moved) * stride);
  unsigned char* slot = slot_at(node, p, desc.key_length);
  put32(slot, record_offset);
  unsigned char* value = slot + 4;
  for (int s = 0; s < desc.segment_count; ++s) {
    const KeySegment& seg = desc.segments[s];
    std::memcpy(value, record + seg.offset, seg.length);
    value += seg.length;
  }
  put32(slot + 4 + desc.key_length - 4, record_offset);
  set_node_count(node, desc.node_size, count + 1);
}

// Separator insertion into a branch holding `count` entries, at position q,
// without touching the count. With count = M - 1 the pointer after the last
// entry lands on the count bytes and one byte past the node: only node buffer
// A (node size + 4 bytes) takes that.
void place_separator(unsigned char* node, const KeyDescriptor& desc, int q, int count, const unsigned char* separator,
                     int32_t right) {
  int stride = desc.key_length + 4;
  // The move starts at key q, not at its slot, so pointer q stays and still leads to the left
  // half. With count = 2 and q = 0, key 0, pointer 1, key 1 and pointer 2 move up one slot, which
  // frees key 0 and pointer 1.
  unsigned char* from = entry_at(node, q, desc.key_length);
  std::memmove(from + stride, from, static_cast<size_t>(count - q) * stride);
  std::memcpy(from, separator, desc.key_length);
  set_slot_pointer(node, q + 1, desc.key_length, right);
}

void insert_separator(unsigned char* node, const KeyDescriptor& desc, int q, int count, const unsigned char* separator,
                      int32_t right) {
  place_separator(node, desc, q, count, separator, right);
  set_node_count(node, desc.node_size, count + 1);
}

// The entry count at which a branch splits instead of taking a separator.
// Order 2 (M = 4) splits at M - 1: splitting at M - 2 leaves a right half of
// one entry, and descending or equal keys then deepen the tree by a level per
// split until the path stack runs out.
int branch_split_count(int max_entries) { return max_entries == 4 ? max_entries - 1 : max_entries - 2; }

bool is_leaf(const unsigned char* node, const KeyDescriptor& desc) { return node_type(node, desc.node_size) == kLeaf; }

void save_path(Instance& inst, IndexKey& key) {
  if (key.saved_path != nullptr) std::memcpy(key.saved_path, inst.work.path, sizeof(int32_t) * kPathWords);
}

void reset_path(int32_t* path) {
  for (int i = 0; i < kPathWords; ++i) path[i] = -1;
}

// Fetches the record of entry `j` of the cursor's leaf of `count` entries,
// when there is one.
void fetch_record(const Instance& inst, int file, const IndexKey& key, int count, int j) {
  if (j >= 0 && j < count) prefetch_record(inst, file, slot_pointer(key.cursor_node(), j, key.desc.key_length));
}

// The same for the entries from `from` (inclusive) to `to` (exclusive, in
// either direction).
void fetch_records(const Instance& inst, int file, const IndexKey& key, int count, int from, int to) {
  const int step = from <= to ? 1 : -1;
  for (int j = from; j != to; j += step) fetch_record(inst, file, key, count, j);
}

int read_cursor_record(Instance& inst, int file, IndexKey& key, void* buffer, int* deleted) {
  RecordHeader header;
  int32_t record = slot_pointer(key.cursor_node(), key.cursor, key.desc.key_length);
  int status = read_record(inst, file, record, buffer, header);
  if (status == kOk && deleted != nullptr) *deleted = header.status == kDeletedMark ? 1 : 0;
  return status;
}

// First (toward slot 0) or last leaf from the root; the path stack holds the way.
int descend_to_end(Instance& inst, int file, int slot, IndexKey& key, unsigned char* node, bool last) {
  const KeyDescriptor& desc = key.desc;
  std::memcpy(node, key.root_copy, desc.node_size);
  reset_path(inst.work.path);
  int32_t offset = desc.root;
  for (int depth = 0; !is_leaf(node, desc); ++depth) {
    // Ends a descent through a damaged tree whose pointers form a cycle, and keeps one word of the
    // path for the closing -1.
    if (depth >= kPathWords - 1) return kBranchWithoutChild;
    path_push(inst.work.path, offset);
    int count = node_count(node, desc.node_size);
    int32_t child = slot_pointer(node, last ? count : 0, desc.key_length);
    // The pointer after the last entry is -1 where no key lies above that entry; the highest keys
    // are then below the entry itself.
    if (last && child == -1) child = slot_pointer(node, count - 1, desc.key_length);
    if (child == -1) return kBranchWithoutChild;
    int status = read_node(inst, file, slot, key, child, node);
    if (status != kOk) return status;
    offset = child;
  }
  return kOk;
}

// Follows the pointer `child` down to a leaf, always through the first (or,
// for `last`, the last) slot of each branch; pushes every branch passed.
int descend_edge(Instance& inst, int file, int slot, IndexKey& key, unsigned char* node, int32_t child, bool last,
                 int* budget) {
  const KeyDescriptor& desc = key.desc;
  for (;;) {
    if (--*budget < 0) return kBranchWithoutChild;
    int status = read_node(inst, file, slot, key, child, node);
    if (status != kOk) return status;
    if (is_leaf(node, desc)) return kOk;
    path_push(inst.work.path, child);
    int count = node_count(node, desc.node_size);
    // Going backward this enters a branch that has a right neighbour, and a split leaves such a
    // branch with -1 after its last entry. Its highest keys are therefore below slot count - 1,
    // not slot count.
    child = slot_pointer(node, last ? count - 1 : 0, desc.key_length);
    if (child == -1) return kBranchWithoutChild;
  }
}

int first_or_last(int file, int slot, int key_number, void* buffer, int* deleted, int instance, bool last);
int step(int file, int slot, int key_number, void* buffer, int* deleted, int instance, bool forward);

}  // namespace

namespace {

int search_key_tree(Instance& inst, int file, int slot, int key_number, const unsigned char* search,
                    int32_t record_offset, int32_t* node_offset, int* position, int* count, char mode,
                    const KeyDescriptor* compare) {
  KeyRef ref = key_ref(inst, file, slot, key_number);
  IndexKey& key = *ref.key;
  const KeyDescriptor& desc = key.desc;
  if (compare == nullptr) compare = &desc;
  if (inst.work.path == nullptr) return kNoMemoryPathStack;
  unsigned char* buffer = current_buffer(inst, key);
  if (buffer == nullptr) return kNoMemoryWorkBuffers;
  // Every node is searched where it lies: the root copy, a cached node, or
  // the current node buffer it was read into. The node the search ends at
  // is left in the current node buffer; a cached leaf that a key with a
  // cursor ends at stays where it is, held for the cursor.
  const bool may_halve = !shared(inst) && !has_tolerant_segment(*compare);
  const unsigned char* node = key.root_copy;
  NodeCache::Node* node_cached = nullptr;
  int8_t* ascending = may_halve ? &key.root_ascending : nullptr;
  key.current_ascending = -1;
  auto settle = [&] {
    if (node != buffer) std::memcpy(buffer, node, desc.node_size);
    key.current_ascending = ascending != nullptr ? *ascending : -1;
  };
  reset_path(inst.work.path);
  int32_t offset = desc.root;
  for (int depth = 0;; ++depth) {
    int entries = node_count(node, desc.node_size);
    if (ascending != nullptr && *ascending < 0) *ascending = entries_ascend(desc, node + 4, entries) ? 1 : 0;
    int p = 0;
    int r = ascending != nullptr && *ascending == 1
                ? search_ascending_node(*compare, node + 4, search, record_offset, entries, &p, mode)
                : search_node(*compare, node + 4, search, record_offset, entries, &p, mode, inst.tolerance_digits);
    *node_offset = offset;
    *position = p;
    *count = entries;
    if (is_leaf(node, desc)) {
      if (node_cached != nullptr && key.has_cursor()) {
        key.held = node_cached->bytes;
        key.view = key.held.get();
        key.current_ascending = ascending != nullptr ? *ascending : -1;
      } else {
        settle();
      }
      return r == 0 ? 0 : 1;
    }
    if (depth >= kPathWords - 1) {
      settle();
      return kBranchWithoutChild;
    }
    path_push(inst.work.path, offset);
    int32_t child = slot_pointer(node, p, desc.key_length);
    if (child == -1) {
      settle();
      return 1;
    }
    const unsigned char* parent = node;
    NodeCache::Node* cached = nullptr;
    int status = view_node(inst, file, slot, key, child, buffer, &node, &cached);
    if (status != kOk) {
      // A read that failed before any transfer leaves the parent in the
      // buffer, as when every node was read into it.
      if (status != kNodeReadShort && parent != buffer) std::memcpy(buffer, parent, desc.node_size);
      return status;
    }
    ascending = may_halve && cached != nullptr ? &cached->ascending : nullptr;
    node_cached = cached;
    offset = child;
  }
}

// Whether the entries of a leaf that ascended before the entry at `p` went in
// (among `n` + 1 now) still do: when the new one fits between its
// neighbours, as it does where the search put it. 1 when they ascend, -1
// when that is not known.
int8_t ascending_after_insert(const IndexKey& key, const unsigned char* node, int p, int n) {
  const KeyDescriptor& desc = key.desc;
  const int K = desc.key_length;
  if (key.current_ascending == 1 &&
      (p == 0 || entries_in_order(desc, entry_at(node, p - 1, K), entry_at(node, p, K))) &&
      (p == n || entries_in_order(desc, entry_at(node, p, K), entry_at(node, p + 1, K))))
    return 1;
  return -1;
}

// What insert_in_cached_leaf gives when the leaf is not the cache's alone.
constexpr int kNotInPlace = 1;

// An entry into a leaf with room for it, whose cached copy the search left
// the cursor in: the copy is changed in place (no copy of the leaf is made,
// and no comparison finds where it changed) and written from the entry's
// slot on. 0, a status, or kNotInPlace when someone besides the cache and
// the cursor holds the copy's bytes.
int insert_in_cached_leaf(Instance& inst, int file, int slot, IndexKey& key, int32_t leaf, int p, int n,
                          const unsigned char* record, int32_t record_offset) {
  IndexHandle& index = *inst.files[file].indexes[slot];
  const KeyDescriptor& desc = key.desc;
  const int K = desc.key_length;
  NodeCache::Node* cached = key.held.use_count() == 2 ? index.cache.find(leaf, desc.node_size) : nullptr;
  if (cached == nullptr || cached->bytes != key.held) return kNotInPlace;
  key.drop_view();
  unsigned char* node = cached->bytes.get();
  index.dirty = 'y';
  insert_entry(node, desc, p, n, record, record_offset);
  const int8_t ascending = ascending_after_insert(key, node, p, n);
  // Everything before the entry's slot is as it was.
  const int from = p * (K + 4) / 8 * 8;
  int status = write_cached_node(inst, file, slot, leaf, *cached, from, ascending);
  if (status != kOk) return status;
  if (leaf == desc.root) {
    std::memcpy(key.root_copy, node, desc.node_size);
    key.root_ascending = ascending;
  }
  key.held = cached->bytes;
  key.view = key.held.get();
  key.cursor = static_cast<int16_t>(p);
  save_path(inst, key);
  return kOk;
}

int insert_key_value(Instance& inst, int file, int slot, int key_number, const unsigned char* record,
                     int32_t record_offset) {
  KeyRef ref = key_ref(inst, file, slot, key_number);
  IndexHandle& index = *ref.index;
  IndexKey& key = *ref.key;
  KeyDescriptor& desc = key.desc;
  const int M = desc.max_entries;
  const int S = desc.node_size;
  const int K = desc.key_length;
  const int stride = K + 4;
  int32_t leaf = 0;
  int p = 0, n = 0;
  int found = search_tree(inst, file, slot, key_number, record, record_offset, &leaf, &p, &n, 'd');
  if (found < 0) return found;
  if (n < M && key.view != nullptr && !shared(inst)) {
    int status = insert_in_cached_leaf(inst, file, slot, key, leaf, p, n, record, record_offset);
    if (status != kNotInPlace) return status;
  }
  unsigned char* node = node_in_buffer(key);
  // A search that stops at a branch met a missing child: the tree is damaged.
  if (!is_leaf(node, desc)) return kBranchWithoutChild;
  unsigned char* scratch = inst.work.node_a;
  if (scratch == nullptr || inst.work.capacity < static_cast<uint32_t>(S) + 4) return kNoMemoryWorkBuffers;
  int32_t* path = inst.work.path;
  index.dirty = 'y';

  if (n < M) {
    insert_entry(node, desc, p, n, record, record_offset);
    // Entries that ascended still do when the new one fits between its
    // neighbours (as it does where the search put it).
    const int8_t ascending = ascending_after_insert(key, node, p, n);
    int status = write_node(inst, file, slot, key, leaf, node, ascending);
    if (status != kOk) return status;
    if (leaf == desc.root) {
      std::memcpy(key.root_copy, node, S);
      key.root_ascending = ascending;
    }
    key.cursor = static_cast<int16_t>(p);
    save_path(inst, key);
    return kOk;
  }

  // Leaf split.
  int32_t right = index.end_offset;
  index.end_offset += S;
  int g = M / 2 + 1;
  int f = p < g ? g - 1 : g;
  init_node(scratch, desc, kLeaf);
  std::memcpy(scratch, slot_at(node, f, K), static_cast<size_t>(M - f) * stride);
  clear_slots(node, desc, f);
  int32_t key_node;
  bool key_on_right;
  int status;
  if (p < g) {
    insert_entry(node, desc, p, f, record, record_offset);
    status = write_node(inst, file, slot, key, leaf, node);
    if (status != kOk) return status;
    set_node_count(scratch, S, M - f);
    status = write_node(inst, file, slot, key, right, scratch);
    if (status != kOk) return status;
    key_node = leaf;
    key.cursor = static_cast<int16_t>(p);
    key_on_right = false;
  } else {
    set_node_count(node, S, f);
    status = write_node(inst, file, slot, key, leaf, node);
    if (status != kOk) return status;
    insert_entry(scratch, desc, p - f, M - f, record, record_offset);
    status = write_node(inst, file, slot, key, right, scratch);
    if (status != kOk) return status;
    key_node = right;
    key.cursor = static_cast<int16_t>(p - f);
    key_on_right = true;
  }
  status = write_descriptors(index);
  if (status != kOk) return status;

  // Propagation: the left node of the split is in the current node buffer.
  int32_t left = leaf;
  for (int level = 0;; ++level) {
    if (level + 1 >= kPathWords) return kBranchWithoutChild;
    int left_count = node_count(node, S);
    const unsigned char* separator = entry_at(node, left_count - 1, K);
    if (left == desc.root) {
      int32_t root = index.end_offset;
      index.end_offset += S;
      init_node(scratch, desc, kBranch);
      set_slot_pointer(scratch, 0, K, left);
      std::memcpy(entry_at(scratch, 0, K), separator, K);
      set_slot_pointer(scratch, 1, K, right);
      set_node_count(scratch, S, 1);
      status = write_node(inst, file, slot, key, root, scratch);
      if (status != kOk) return status;
      desc.root = root;
      std::memcpy(key.root_copy, scratch, S);
      root_copy_changed(key);
      status = write_descriptors(index);
      if (status != kOk) return status;
      path[level] = root;
      path[level + 1] = -1;
      break;
    }
    std::memcpy(inst.work.separator, separator, K);
    int32_t parent = path[level];
    if (parent == -1) return kBranchWithoutChild;
    status = read_node(inst, file, slot, key, parent, node);
    if (status != kOk) return status;
    if (is_leaf(node, desc)) return kNodeReadShort;
    int c = node_count(node, S);
    int q = 0;
    search_node(desc, node + 4, inst.work.separator, 0, c, &q, 'k', inst.tolerance_digits);
    if (c < branch_split_count(M)) {
      insert_separator(node, desc, q, c, inst.work.separator, right);
      status = write_node(inst, file, slot, key, parent, node);
      if (status != kOk) return status;
      if (parent == desc.root) {
      std::memcpy(key.root_copy, node, S);
      root_copy_changed(key);
    }
      break;
    }
    // Branch split.
    int32_t new_right = index.end_offset;
    index.end_offset += S;
    int h = (M + 1) / 2;
    std::memcpy(scratch, node, S);
    place_separator(scratch, desc, q, c, inst.work.separator, right);
    int total = c + 1;
    std::memcpy(node, scratch, static_cast<size_t>(h) * stride);
    clear_slots(node, desc, h);
    set_node_count(node, S, h);
    status = write_node(inst, file, slot, key, parent, node);
    if (status != kOk) return status;
    std::memmove(scratch, slot_at(scratch, h, K), static_cast<size_t>(total - h) * stride + 4);
    set_node_count(scratch, S, total - h);
    scratch[S - 1] = kBranch;
    status = write_node(inst, file, slot, key, new_right, scratch);
    if (status != kOk) return status;
    status = write_descriptors(index);
    if (status != kOk) return status;
    if (parent == desc.root) {
      std::memcpy(key.root_copy, node, S);
      root_copy_changed(key);
    }
    // Which half now leads to the key node: the pointer to the split child
    // sat at slot q, the pointer to its new right half at q + 1.
    int key_slot = key_on_right ? q + 1 : q;
    key_on_right = key_slot >= h;
    if (key_on_right) path[level] = new_right;
    left = parent;
    right = new_right;
  }
  status = read_node(inst, file, slot, key, key_node, node);
  if (status != kOk) return status;
  save_path(inst, key);
  return kOk;
}

}  // namespace

// A descent that fails leaves in the current node buffer whatever it read
// last, which may be a damaged node with any entry count: the key's cursor
// is dropped then, so that no later step reads entries past the buffer.
int search_tree(Instance& inst, int file, int slot, int key_number, const unsigned char* search,
                int32_t record_offset, int32_t* node_offset, int* position, int* count, char mode,
                const KeyDescriptor* compare) {
  int status =
      search_key_tree(inst, file, slot, key_number, search, record_offset, node_offset, position, count, mode, compare);
  if (status < 0) key_ref(inst, file, slot, key_number).key->cursor = -1;
  return status;
}

int insert_key(Instance& inst, int file, int slot, int key_number, const unsigned char* record,
               int32_t record_offset) {
  int status = insert_key_value(inst, file, slot, key_number, record, record_offset);
  IndexKey& key = *key_ref(inst, file, slot, key_number).key;
  if (status < 0) key.cursor = -1;
  else walk_starts(key);
  return status;
}

namespace {

// A shared-mode search that missed: whether the index changed while it ran,
// so that searching again may find what it missed. 0 or a status.
int missed_a_change(Instance& inst, int file, int slot, const IndexSnapshot& seen, int attempt, bool* again) {
  *again = false;
  if (!shared(inst) || attempt >= kSearchRetries) return kOk;
  return index_changed_since(inst, file, slot, seen, again);
}

int descend_for_first_or_last(Instance& inst, int file, int slot, int key_number, bool last) {
  IndexKey& key = *key_ref(inst, file, slot, key_number).key;
  for (int attempt = 0;; ++attempt) {
    IndexSnapshot seen;
    int status = refresh_key_settled(inst, file, slot, key_number, seen);
    if (status != kOk) return status;
    if (inst.work.path == nullptr) return kNoMemoryPathStack;
    unsigned char* node = current_buffer(inst, key);
    if (node == nullptr) return kNoMemoryWorkBuffers;
    status = descend_to_end(inst, file, slot, key, node, last);
    bool missed = status != kOk || node_count(node, key.desc.node_size) == 0;
    if (!missed) return kOk;
    bool again = false;
    int checked = missed_a_change(inst, file, slot, seen, attempt, &again);
    if (checked != kOk) return checked;
    // With an unchanged index the first outcome stands; an empty leaf passes on as success, and
    // first_or_last turns it into kNoCursor.
    if (!again) return status;
  }
}

int first_or_last(int file, int slot, int key_number, void* buffer, int* deleted, int instance, bool last) {
  Instance* inst = instance_at(instance);
  int status = check_index_key(inst, file, slot, key_number);
  if (status != kOk) return status;
  if (inst->files[file].header.record_count == 0) return kNoRecordsForKey;
  status = descend_for_first_or_last(*inst, file, slot, key_number, last);
  if (status != kOk) {
    key_ref(*inst, file, slot, key_number).key->cursor = -1;
    return status;
  }
  IndexKey& key = *key_ref(*inst, file, slot, key_number).key;
  const unsigned char* node = key.cursor_node();
  int count = node_count(node, key.desc.node_size);
  if (count == 0) {
    // A tree without keys: there is no position to take.
    key.cursor = -1;
    return kNoCursor;
  }
  key.cursor = static_cast<int16_t>(last ? count - 1 : 0);
  walk_starts(key);
  if (last) fetch_records(*inst, file, key, count, count - 2, count - 2 - kFetchAhead);
  else fetch_records(*inst, file, key, count, 1, 1 + kFetchAhead);
  status = read_cursor_record(*inst, file, key, buffer, deleted);
  if (status != kOk) {
    key.cursor = -1;
    return status;
  }
  save_path(*inst, key);
  return kOk;
}

int step(int file, int slot, int key_number, void* buffer, int* deleted, int instance, bool forward) {
  Instance* inst = instance_at(instance);
  int status = check_index_key(inst, file, slot, key_number);
  if (status != kOk) return status;
  IndexKey& key = *key_ref(*inst, file, slot, key_number).key;
  if (!key.has_cursor() || key.cursor == -1) return kNoCursor;
  FileEntry& entry = inst->files[file];
  ScopedRegion header_lock, index_lock;
  if (shared(*inst)) {
    status = lock_for_cursor_change(*inst, file, slot, key_number, header_lock, index_lock);
    if (status != kOk) return status;
  }
  if (forward && entry.header.record_count < 1) return kEndOfKeys;
  const KeyDescriptor& desc = key.desc;
  // Each step of a walk in one direction reaches a key the walk has not met
  // before, so a sound tree ends it within the entries its file can hold. A
  // damaged one whose pointers lead back to nodes met before would go round
  // for ever: the walk ends there, and the cursor with it.
  const int8_t direction = forward ? 1 : -1;
  if (key.walk_direction != direction) {
    key.walk_direction = direction;
    key.walk_steps = 0;
  }
  if (++key.walk_steps > most_entries(*inst->files[file].indexes[slot], desc)) {
    key.cursor = -1;
    return kKeyWalkGoesRound;
  }
  const unsigned char* node = key.cursor_node();
  int count = node_count(node, desc.node_size);
  bool at_end = false;
  if (forward && key.cursor + 1 < count) {
    ++key.cursor;
    fetch_record(*inst, file, key, count, key.cursor + kFetchAhead);
  } else if (!forward && key.cursor > 0) {
    --key.cursor;
    fetch_record(*inst, file, key, count, key.cursor - kFetchAhead);
  } else if (is_leaf(key.root_copy, desc)) {
    at_end = true;
  } else {
    // Climb until an ancestor has a child after (before) the one we came from.
    unsigned char* saved = inst->work.node_a;
    if (saved == nullptr || inst->work.path == nullptr) return kNoMemoryWorkBuffers;
    int from = forward ? key.cursor : 0;
    std::memcpy(saved, entry_at(node, from, desc.key_length), desc.key_length);
    key.cursor = -1;
    // The nodes of the climb are read into the current node buffer.
    key.drop_view();
    unsigned char* climb = key.current;
    node = climb;
    std::memcpy(inst->work.path, key.saved_path, sizeof(int32_t) * kPathWords);
    int budget = kReadBudget;
    for (;;) {
      int32_t parent = path_pop(inst->work.path);
      if (parent == -1) {
        at_end = true;
        break;
      }
      if (--budget < 0) return kBranchWithoutChild;
      // The parent is searched where it lies (a cached node, or the climb
      // buffer it was read into), by halving when its entries ascend.
      const unsigned char* above = nullptr;
      NodeCache::Node* cached = nullptr;
      status = view_node(*inst, file, slot, key, parent, climb, &above, &cached);
      if (status != kOk) return status;
      if (is_leaf(above, desc)) return kNodeReadShort;
      int parent_count = node_count(above, desc.node_size);
      const bool may_halve = !shared(*inst) && cached != nullptr && !has_tolerant_segment(desc);
      if (may_halve && cached->ascending < 0) cached->ascending = entries_ascend(desc, above + 4, parent_count) ? 1 : 0;
      int q = 0;
      int r = may_halve && cached->ascending == 1
                  ? search_ascending_node(desc, above + 4, saved, 0, parent_count, &q, 'k')
                  : search_node(desc, above + 4, saved, 0, parent_count, &q, 'k', inst->tolerance_digits);
      if (forward && r == 1) {
        at_end = true;
        break;
      }
      int32_t child = -1;
      if (forward) child = slot_pointer(above, q + 1, desc.key_length);
      else if (q > 0) child = slot_pointer(above, q - 1, desc.key_length);
      if (child != -1) {
        path_push(inst->work.path, parent);
        status = descend_edge(*inst, file, slot, key, climb, child, !forward, &budget);
        if (status != kOk) return status;
        int leaf_count = node_count(node, desc.node_size);
        key.cursor = static_cast<int16_t>(forward ? 0 : leaf_count - 1);
        if (forward) fetch_records(*inst, file, key, leaf_count, 1, 1 + kFetchAhead);
        else fetch_records(*inst, file, key, leaf_count, leaf_count - 2, leaf_count - 2 - kFetchAhead);
        save_path(*inst, key);
        break;
      }
      if (parent == desc.root) {
        at_end = true;
        break;
      }
    }
  }
  if (!at_end && (key.cursor < 0 || node_count(node, desc.node_size) == 0)) at_end = true;
  if (at_end) {
    // Leave the cursor on the last (first) key, with its record in the buffer.
    index_lock.release();
    header_lock.release();
    int reposition = first_or_last(file, slot, key_number, buffer, deleted, instance, forward);
    if (forward) return reposition == kOk ? kEndOfKeys : kLastRepositionFailed;
    return reposition == kOk ? kBeginningOfKeys : kFirstRepositionFailed;
  }
  return read_cursor_record(*inst, file, key, buffer, deleted);
}

}  // namespace
}  // namespace isam

using namespace isam;

int isam_search_node(int file, int slot, int key, const void* entries, const void* search, int record_offset,
                     int count, int* position, char mode, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_index_key(inst, file, slot, key);
  if (status != kOk) return status;
  const KeyDescriptor& desc = inst->files[file].indexes[slot]->keys[key]->desc;
  return search_node(desc, static_cast<const unsigned char*>(entries), static_cast<const unsigned char*>(search),
                     record_offset, count, position, mode, inst->tolerance_digits);
}

// Neither refreshes the key first nor locks the index as a whole. A local offset takes the result,
// so *node_offset is 0 when the search fails before its first node.
int isam_search_tree(int file, int slot, int key, const void* search, int record_offset, int* node_offset,
                     int* position, int* count, char mode, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_index_key(inst, file, slot, key);
  if (status != kOk) return status;
  int32_t offset = 0;
  status = search_tree(*inst, file, slot, key, static_cast<const unsigned char*>(search), record_offset, &offset,
                       position, count, mode);
  *node_offset = offset;
  return status;
}

int isam_insert_key(int file, int slot, int key, const void* record, int record_offset, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_index_key(inst, file, slot, key);
  if (status != kOk) return status;
  return insert_key(*inst, file, slot, key, static_cast<const unsigned char*>(record), record_offset);
}

int isam_first_by_key(int file, int slot, int key, void* buffer, int* deleted, int instance) {
  return first_or_last(file, slot, key, buffer, deleted, instance, false);
}

int isam_last_by_key(int file, int slot, int key, void* buffer, int* deleted, int instance) {
  return first_or_last(file, slot, key, buffer, deleted, instance, true);
}

int isam_next_by_key(int file, int slot, int key, void* buffer, int* deleted, int instance) {
  return step(file, slot, key, buffer, deleted, instance, true);
}

int isam_previous_by_key(int file, int slot, int key, void* buffer, int* deleted, int instance) {
  return step(file, slot, key, buffer, deleted, instance, false);
}

namespace {

// The tree search of find by key (part): for by_part, the descriptor's
// segment count and last segment length are narrowed for the search alone.
int search_for_find(Instance& inst, int file, int slot, int key_number, const unsigned char* search, int part_count,
                    int last_part_length, bool by_part, int* position) {
  const KeyDescriptor& desc = inst.files[file].indexes[slot]->keys[key_number]->desc;
  int32_t node_offset = 0;
  int count = 0;
  if (!by_part) return search_tree(inst, file, slot, key_number, search, 0, &node_offset, position, &count, 's');
  KeyDescriptor narrowed = desc;
  KeySegment& last = narrowed.segments[part_count - 1];
  narrowed.segment_count = static_cast<int16_t>(part_count);
  if (last.type == 's' || last.type == 'n') last.length = static_cast<uint16_t>(last_part_length);
  return search_tree(inst, file, slot, key_number, search, 0, &node_offset, position, &count, 's', &narrowed);
}

int find(int file, int slot, int key_number, const void* key_value, int part_count, int last_part_length,
         void* buffer, int* deleted, int instance, bool by_part) {
  Instance* inst = instance_at(instance);
  int status = check_index_key(inst, file, slot, key_number);
  if (status != kOk) return status;
  IndexKey& key = *inst->files[file].indexes[slot]->keys[key_number];
  const auto* search = static_cast<const unsigned char*>(key_value);
  int position = 0;
  for (int attempt = 0;; ++attempt) {
    IndexSnapshot seen;
    status = refresh_key_settled(*inst, file, slot, key_number, seen);
    if (status != kOk) return status;
    KeyDescriptor& desc = key.desc;
    if (by_part) {
      if (part_count < 1 || part_count > desc.segment_count) return kPartCountOutOfRange;
      KeySegment& last = desc.segments[part_count - 1];
      if ((last.type == 's' || last.type == 'n') && (last_part_length < 1 || last_part_length > last.length))
        return kBadPartLength;
    }
    status = search_for_find(*inst, file, slot, key_number, search, part_count, last_part_length, by_part, &position);
    if (status != 1) break;
    // Another user's split may have moved the key away from the nodes read.
    bool again = false;
    int checked = missed_a_change(*inst, file, slot, seen, attempt, &again);
    if (checked != kOk) return checked;
    if (!again) break;
  }
  if (status < 0) return status;
  if (status == 1) return by_part ? kKeyPartNotFound : kKeyNotFound;
  if (key.has_cursor()) {
    save_path(*inst, key);
    key.cursor = static_cast<int16_t>(position);
    walk_starts(key);
  }
  RecordHeader header;
  status = read_record(*inst, file, slot_pointer(key.cursor_node(), position, key.desc.key_length), buffer, header);
  if (status == kOk && deleted != nullptr) *deleted = header.status == kDeletedMark ? 1 : 0;
  return status;
}

}  // namespace

int isam_find_by_key(int file, int slot, int key, const void* key_value, void* buffer, int* deleted, int instance) {
  return find(file, slot, key, key_value, 0, 0, buffer, deleted, instance, false);
}

int isam_find_by_key_part(int file, int slot, int key, const void* key_value, int part_count, int last_part_length,
                          void* buffer, int* deleted, int instance) {
  return find(file, slot, key, key_value, part_count, last_part_length, buffer, deleted, instance, true);
}
