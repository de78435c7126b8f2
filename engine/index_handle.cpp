/*
 * Allocates and frees the in-memory side of an index and moves its descriptor area and nodes
 * between file and memory. In shared mode the copies held here can lag behind another user's
 * insertions, so refresh_key reloads the descriptors first and then the root node, whose offset
 * they give. refresh_key_settled does that under a whole-file lock and records a snapshot;
 * index_changed_since compares a later state with it, so a search that missed can tell whether to
 * run again.
 */
#include "engine/index_handle.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/block_io.h"
#include "engine/locking.h"
#include "engine/system_calls.h"

namespace isam {

IndexHandle* new_index_handle() { return new (std::nothrow) IndexHandle; }

// The key is hung on the index before its buffers exist, so after a failed allocation
// free_index_handle still finds and frees what was obtained.
int add_key(IndexHandle& index, int number, const KeyDescriptor& desc, bool with_cursor) {
  IndexKey* key = new (std::nothrow) IndexKey;
  if (key == nullptr) return kNoMemoryDescriptor;
  index.keys[number] = key;
  key->desc = desc;
  key->root_copy = static_cast<unsigned char*>(std::calloc(desc.node_size, 1));
  if (key->root_copy == nullptr) return kNoMemoryRootCopy;
  if (with_cursor) {
    key->own_node = static_cast<unsigned char*>(std::calloc(desc.node_size, 1));
    if (key->own_node == nullptr) return kNoMemoryCurrentNode;
    key->current = key->own_node;
    key->saved_path = static_cast<int32_t*>(std::calloc(kPathWords, sizeof(int32_t)));
    if (key->saved_path == nullptr) return kNoMemorySavedPath;
  }
  return kOk;
}

// current is not freed: it points at own_node or at a node buffer of the instance's work area.
void free_index_handle(IndexHandle* index) {
  if (index == nullptr) return;
  for (IndexKey*& key : index->keys) {
    if (key == nullptr) continue;
    std::free(key->root_copy);
    std::free(key->own_node);
    std::free(key->saved_path);
    delete key;
    key = nullptr;
  }
  delete index;
}

uint32_t largest_node(const IndexHandle& index) {
  uint32_t largest = 0;
  for (int k = 0; k < index.key_count; ++k)
    if (index.keys[k] != nullptr && index.keys[k]->desc.node_size > largest) largest = index.keys[k]->desc.node_size;
  return largest;
}

int read_descriptor_area(int handle, unsigned char area[kDescriptorAreaBytes]) {
  if (!seek_to(handle, kDescriptorAreaOffset)) return kDescriptorSeekRead;
  if (isam_read_block(handle, area, kDescriptorAreaBytes, 0) != kDescriptorAreaBytes) return kDescriptorReadShort;
  return kOk;
}

int write_descriptors(const IndexHandle& index) {
  unsigned char area[kDescriptorAreaBytes];
  KeyDescriptor empty;
  for (int k = 0; k < kMaxKeys; ++k) {
    const KeyDescriptor& desc = (k < index.key_count && index.keys[k] != nullptr) ? index.keys[k]->desc : empty;
    encode_descriptor(desc, area + k * kDescriptorBytes);
  }
  if (!seek_to(index.handle, kDescriptorAreaOffset)) return kDescriptorSeekWrite;
  if (isam_write_block(index.handle, area, kDescriptorAreaBytes, 0) != kDescriptorAreaBytes)
    return kDescriptorWriteShort;
  return kOk;
}

IndexHandle* index_of(Instance& inst, int file, int slot) { return inst.files[file].indexes[slot]; }

// The node's form is checked after the transfer, so a refused node has already replaced what the
// buffer held. The buffer must have room for S bytes.
int read_node(Instance& inst, int file, int slot, const IndexKey& key, int64_t offset, unsigned char* buffer) {
  IndexHandle& index = *index_of(inst, file, slot);
  const KeyDescriptor& desc = key.desc;
  int size = desc.node_size;
  // Offsets below the first node, -1 among them, would reach the signature or the descriptors.
  if (offset < kFirstNodeOffset) return kNodeSeekRead;
  if (offset + size > index.end_offset && shared(inst)) {
    // A search that locks only the nodes it reads may meet a node another
    // user added after this user last took the size of the file.
    off_t end = sys_lseek(index.handle, 0, SEEK_END);
    if (end > index.end_offset && end <= INT32_MAX) index.end_offset = static_cast<int32_t>(end);
  }
  // Still past the end after that look: the offset is no node of this file, and nothing is read.
  if (offset + size > index.end_offset) return kNodeSeekRead;
  ScopedRegion region;
  int status = region.lock(inst, index.handle, file, slot, static_cast<int32_t>(offset), size);
  if (status != kOk) return status;
  if (!seek_to(index.handle, offset)) return kNodeSeekRead;
  int count = isam_read_block(index.handle, buffer, size, scramble_flag(file));
  region.release();
  if (count != size) return kNodeReadShort;
  unsigned char type = node_type(buffer, size);
  int entries = node_count(buffer, size);
  bool is_root = offset == desc.root;
  if (type == kLeaf) {
    // A leaf may fill all M slots, and may be empty only as the root of a key without entries.
    if (entries > desc.max_entries || (entries == 0 && !is_root)) return kNodeReadShort;
  } else if (type == kBranch) {
    // A branch holds at most one entry less than it has slots, as the pointer after its last entry
    // needs one: with M = 4, three entries and four pointers.
    if (entries > desc.max_entries - 1 || entries == 0) return kNodeReadShort;
  } else {
    return kNodeReadShort;
  }
  return kOk;
}

// Updates neither root_copy nor end_offset; a caller that writes the root or appends a node does
// that itself, as insert_key does.
int write_node(Instance& inst, int file, int slot, const IndexKey& key, int64_t offset, unsigned char* buffer) {
  const IndexHandle& index = *index_of(inst, file, slot);
  int size = key.desc.node_size;
  if (!seek_to(index.handle, offset)) return kNodeSeekWrite;
  // The lock puts the position back where the seek left it.
  ScopedRegion region;
  int status = region.lock(inst, index.handle, file, slot, static_cast<int32_t>(offset), size);
  if (status != kOk) return status;
  int count = isam_write_block(index.handle, buffer, size, scramble_flag(file));
  region.release();
  if (count != size) return kNodeWriteShort;
  return kOk;
}

// Keys are taken over one by one, so a failure at key 2 leaves keys 0 and 1 refreshed.
int refresh_descriptors(Instance& inst, int file, int slot) {
  IndexHandle& index = *index_of(inst, file, slot);
  unsigned char area[kDescriptorAreaBytes];
  int status = read_descriptor_area(index.handle, area);
  if (status != kOk) return status;
  off_t size = sys_lseek(index.handle, 0, SEEK_END);
  if (size < 0) return kNodeSeekRead;
  int32_t capacity = inst.files[file].record_capacity;
  for (int k = 0; k < index.key_count; ++k) {
    KeyDescriptor fresh = decode_descriptor(area + k * kDescriptorBytes);
    if (check_descriptor(fresh, size, capacity) != kOk) return kDescriptorReadShort;
    const KeyDescriptor& held = index.keys[k]->desc;
    // Roots may move, but the sizes may not: root_copy and own_node were allocated for the held S,
    // and a larger node would overrun them.
    if (fresh.node_size != held.node_size || fresh.max_entries != held.max_entries ||
        fresh.key_length != held.key_length || fresh.segment_count != held.segment_count)
      return kDescriptorReadShort;
    index.keys[k]->desc = fresh;
  }
  // Another user may have added nodes; new ones go after everything in the file.
  if (size > index.end_offset) index.end_offset = static_cast<int32_t>(size);
  return kOk;
}

int refresh_root(Instance& inst, int file, int slot, int key) {
  IndexKey& k = *index_of(inst, file, slot)->keys[key];
  return read_node(inst, file, slot, k, k.desc.root, k.root_copy);
}

int refresh_key(Instance& inst, int file, int slot, int key) {
  if (!shared(inst)) return kOk;
  int status = refresh_descriptors(inst, file, slot);
  if (status != kOk) return status;
  return refresh_root(inst, file, slot, key);
}

namespace {

int read_snapshot(const IndexHandle& index, IndexSnapshot& snapshot) {
  int status = read_descriptor_area(index.handle, snapshot.area);
  if (status != kOk) return status;
  off_t size = sys_lseek(index.handle, 0, SEEK_END);
  if (size < 0) return kNodeSeekRead;
  snapshot.size = size;
  return kOk;
}

}  // namespace

int refresh_key_settled(Instance& inst, int file, int slot, int key, IndexSnapshot& seen) {
  if (!shared(inst)) return kOk;
  IndexHandle& index = *index_of(inst, file, slot);
  ScopedRegion lock;
  int status = lock.lock(inst, index.handle, file, slot, 0, kWholeFile);
  if (status == kOk) status = refresh_key(inst, file, slot, key);
  // Taken under the same lock as the refresh, so the snapshot describes the very state that was
  // loaded, with no insertion in between.
  if (status == kOk) status = read_snapshot(index, seen);
  return status;
}

// An insertion that fits into its leaf changes neither the file size nor a descriptor and does not
// count; a split does, since it appends a node. On a failure *changed stays false.
int index_changed_since(Instance& inst, int file, int slot, const IndexSnapshot& seen, bool* changed) {
  *changed = false;
  if (!shared(inst)) return kOk;
  IndexHandle& index = *index_of(inst, file, slot);
  ScopedRegion lock;
  int status = lock.lock(inst, index.handle, file, slot, 0, kWholeFile);
  IndexSnapshot now;
  if (status == kOk) status = read_snapshot(index, now);
  if (status != kOk) return status;
  *changed = now.size != seen.size || std::memcmp(now.area, seen.area, kDescriptorAreaBytes) != 0;
  return kOk;
}

// Each check makes the next lookup valid: the file before the slot number, the number before the
// pointer.
int check_index(Instance* inst, int file, int slot) {
  int status = check_file(inst, file);
  if (status != kOk) return status;
  if (slot < 0 || slot >= kIndexSlots) return kBadIndexSlot;
  if (inst->files[file].indexes[slot] == nullptr) return kIndexSlotFree;
  return kOk;
}

int check_index_key(Instance* inst, int file, int slot, int key) {
  int status = check_index(inst, file, slot);
  if (status != kOk) return status;
  if (key < 0 || key >= inst->files[file].indexes[slot]->key_count) return kBadKeyNumber;
  return kOk;
}

}  // namespace isam
