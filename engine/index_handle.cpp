#include "engine/index_handle.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/block_io.h"
#include "engine/locking.h"
#include "engine/scramble.h"
#include "engine/system_calls.h"

namespace isam {

IndexHandle* new_index_handle() { return new (std::nothrow) IndexHandle; }

namespace {

// The staging buffer of scrambled node writes; without it a write scrambles
// the caller's node in place and restores it.
void size_staging(IndexHandle& index, int node_size) {
  if (index.staging_size >= node_size) return;
  index.staging.reset(new (std::nothrow) unsigned char[static_cast<size_t>(node_size)]);
  index.staging_size = index.staging != nullptr ? node_size : 0;
}

// The position of the first byte that differs, or `size`.
int first_difference(const unsigned char* a, const unsigned char* b, int size) {
  int at = 0;
  // 32 bytes a step while they are equal, then 8, then one.
  for (; at + 32 <= size; at += 32) {
    uint64_t differ = 0;
    for (int word = 0; word < 32; word += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + at + word, 8);
      std::memcpy(&y, b + at + word, 8);
      differ |= x ^ y;
    }
    if (differ != 0) break;
  }
  for (; at + 8 <= size; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) break;
  }
  while (at < size && a[at] == b[at]) ++at;
  return at;
}

}  // namespace

int add_key(IndexHandle& index, int number, const KeyDescriptor& desc, bool with_cursor) {
  size_staging(index, desc.node_size);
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

int64_t most_entries(const IndexHandle& index, const KeyDescriptor& desc) {
  int64_t span = static_cast<int64_t>(index.end_offset) - kFirstNodeOffset;
  int64_t nodes = (span > 0 ? span : 0) / (desc.node_size > 0 ? desc.node_size : 1) + 1;
  return nodes * (desc.max_entries > 0 ? desc.max_entries : 1);
}

uint32_t largest_node(const IndexHandle& index) {
  uint32_t largest = 0;
  for (int k = 0; k < index.key_count; ++k)
    if (index.keys[k] != nullptr && index.keys[k]->desc.node_size > largest) largest = index.keys[k]->desc.node_size;
  return largest;
}

int read_descriptor_area(int handle, unsigned char area[kDescriptorAreaBytes]) {
  if (isam_read_at(handle, area, kDescriptorAreaBytes, kDescriptorAreaOffset, 0) != kDescriptorAreaBytes)
    return kDescriptorReadShort;
  return kOk;
}

int write_descriptors(const IndexHandle& index) {
  unsigned char area[kDescriptorAreaBytes];
  KeyDescriptor empty;
  for (int k = 0; k < kMaxKeys; ++k) {
    const KeyDescriptor& desc = (k < index.key_count && index.keys[k] != nullptr) ? index.keys[k]->desc : empty;
    encode_descriptor(desc, area + k * kDescriptorBytes);
  }
  if (isam_write_at(index.handle, area, kDescriptorAreaBytes, kDescriptorAreaOffset, 0) != kDescriptorAreaBytes)
    return kDescriptorWriteShort;
  return kOk;
}

IndexHandle* index_of(Instance& inst, int file, int slot) { return inst.files[file].indexes[slot]; }

namespace {

// The checks of a node read: its type, and an entry count that fits it.
int check_node(const KeyDescriptor& desc, int64_t offset, const unsigned char* node) {
  int size = desc.node_size;
  unsigned char type = node_type(node, size);
  int entries = node_count(node, size);
  bool is_root = offset == desc.root;
  if (type == kLeaf) {
    if (entries > desc.max_entries || (entries == 0 && !is_root)) return kNodeReadShort;
  } else if (type == kBranch) {
    if (entries > desc.max_entries - 1 || entries == 0) return kNodeReadShort;
  } else {
    return kNodeReadShort;
  }
  return kOk;
}

}  // namespace

int view_node(Instance& inst, int file, int slot, const IndexKey& key, int64_t offset, unsigned char* buffer,
              const unsigned char** node, NodeCache::Node** cached) {
  IndexHandle& index = *index_of(inst, file, slot);
  const KeyDescriptor& desc = key.desc;
  int size = desc.node_size;
  *node = buffer;
  *cached = nullptr;
  if (offset < kFirstNodeOffset) return kNodeSeekRead;
  if (offset + size > index.end_offset && shared(inst)) {
    // A search that locks only the nodes it reads may meet a node another
    // user added after this user last took the size of the file.
    off_t end = sys_lseek(index.handle, 0, SEEK_END);
    if (end > index.end_offset && end <= INT32_MAX) index.end_offset = static_cast<int32_t>(end);
  }
  if (offset + size > index.end_offset) return kNodeSeekRead;
  const int flag = scramble_flag(file);
  if (!shared(inst)) {
    index.cache.use_flag(flag);
    if (NodeCache::Node* copy = index.cache.find(offset, size)) {
      int status = check_node(desc, offset, copy->bytes.get());
      if (status != kOk) {
        std::memcpy(buffer, copy->bytes.get(), static_cast<size_t>(size));
        return status;
      }
      *node = copy->bytes.get();
      *cached = copy;
      return kOk;
    }
  }
  if (!shared(inst)) {
    if (const unsigned char* mapped = index.map.view(index.handle, offset, size)) {
      std::memcpy(buffer, mapped, static_cast<size_t>(size));
      if (flag != 0) isam_unscramble(buffer, static_cast<size_t>(size));
      *cached = index.cache.store(offset, buffer, size);
      return check_node(desc, offset, buffer);
    }
  }
  ScopedRegion region;
  int status = region.lock(inst, index.handle, file, slot, static_cast<int32_t>(offset), size);
  if (status != kOk) return status;
  int count = isam_read_at(index.handle, buffer, size, offset, flag);
  region.release();
  if (count > 0 && !shared(inst)) index.map.file_reaches(index.handle, offset + count);
  if (count != size) return kNodeReadShort;
  if (!shared(inst)) *cached = index.cache.store(offset, buffer, size);
  return check_node(desc, offset, buffer);
}

int read_node(Instance& inst, int file, int slot, const IndexKey& key, int64_t offset, unsigned char* buffer) {
  const unsigned char* node = nullptr;
  NodeCache::Node* cached = nullptr;
  int status = view_node(inst, file, slot, key, offset, buffer, &node, &cached);
  if (status == kOk && node != buffer) std::memcpy(buffer, node, key.desc.node_size);
  return status;
}

namespace {

// Writes `length` bytes of a node (unscrambled; `bytes` is left as it was)
// at `at`. Exclusive mode: a node already in the file is written through its
// writable mapping, without a transfer; a new node at the end of the file is
// a transfer, which makes the file grow. The count written.
int put_node_bytes(Instance& inst, IndexHandle& index, int flag, int64_t at, unsigned char* bytes, int length) {
  int count = 0;
  const bool staged = flag != 0 && index.staging_size >= length;
  if (staged) {
    std::memcpy(index.staging.get(), bytes, static_cast<size_t>(length));
    isam_scramble(index.staging.get(), static_cast<size_t>(length));
  }
  const unsigned char* out = staged ? index.staging.get() : bytes;
  if (!shared(inst) && (flag == 0 || staged) && index.map.write(index.handle, at, out, length, &count)) return count;
  if (staged) return isam_write_at(index.handle, index.staging.get(), length, at, 0);
  return isam_write_at(index.handle, bytes, length, at, flag);
}

}  // namespace

int write_node(Instance& inst, int file, int slot, const IndexKey& key, int64_t offset, unsigned char* buffer,
               int8_t ascending) {
  IndexHandle& index = *index_of(inst, file, slot);
  int size = key.desc.node_size;
  if (offset < 0) return kNodeSeekWrite;
  ScopedRegion region;
  int status = region.lock(inst, index.handle, file, slot, static_cast<int32_t>(offset), size);
  if (status != kOk) return status;
  const int flag = scramble_flag(file);
  // With the node's bytes in the cache (so in the file), only the bytes from
  // the 8-byte block of the first change to the end of the node are written:
  // the file then holds what a write of the whole node leaves. Scrambling
  // works on 8-byte blocks counted from the node's start and on the same
  // last size mod 8 bytes, so the written part is scrambled on its own.
  int from = 0;
  NodeCache::Node* held = nullptr;
  if (!shared(inst)) {
    index.cache.use_flag(flag);
    held = index.cache.find(offset, size);
  }
  if (held != nullptr) {
    int first = first_difference(held->bytes.get(), buffer, size);
    if (first == size) first = size - 1;
    from = first / 8 * 8;
  }
  int length = size - from;
  int count = put_node_bytes(inst, index, flag, offset + from, buffer + from, length);
  region.release();
  if (count != length || shared(inst)) {
    // The file may hold any part of the node now: no copy may stand for it.
    index.cache.drop(offset, size);
    if (count != length) return kNodeWriteShort;
    return kOk;
  }
  index.map.file_reaches(index.handle, offset + size);
  if (held != nullptr) {
    // The copy already equals the node before `from`. Without memory for
    // bytes of its own (a cursor holds its old ones) the cache is empty now.
    unsigned char* own = index.cache.writable(*held);
    if (own == nullptr) return kOk;
    std::memcpy(own + from, buffer + from, static_cast<size_t>(length));
    held->ascending = ascending;
    return kOk;
  }
  if (NodeCache::Node* copy = index.cache.store(offset, buffer, size)) copy->ascending = ascending;
  return kOk;
}

int write_cached_node(Instance& inst, int file, int slot, int64_t offset, NodeCache::Node& node, int from,
                      int8_t ascending) {
  IndexHandle& index = *index_of(inst, file, slot);
  const int size = node.size;
  const int length = size - from;
  int count = put_node_bytes(inst, index, scramble_flag(file), offset + from, node.bytes.get() + from, length);
  if (count != length) {
    // The file may hold any part of the node now: no copy may stand for it.
    index.cache.drop(offset, size);
    return kNodeWriteShort;
  }
  index.map.file_reaches(index.handle, offset + size);
  node.ascending = ascending;
  return kOk;
}

void drop_node_caches(Instance& inst) {
  for (FileEntry& entry : inst.files) {
    entry.read_ahead.forget();
    entry.map.release();
    for (IndexHandle* index : entry.indexes) {
      if (index == nullptr) continue;
      index->cache.clear();
      index->map.release();
    }
  }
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
  root_copy_changed(k);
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
