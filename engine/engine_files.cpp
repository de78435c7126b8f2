// Bringing engine files into and out of an instance: create, open, close,
// build, compact and recover.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/block_io.h"
#include "engine/data_file.h"
#include "engine/grow_ahead.h"
#include "engine/index_handle.h"
#include "engine/index_tree.h"
#include "engine/isam.h"
#include "engine/locking.h"
#include "engine/system_calls.h"
#include "tulvex32/services.h"

namespace isam {
namespace {

// The calls here turn a path into a file number or an index slot of an instance, and
// isam_close_file undoes that. They share the instance's FileEntry, which holds the descriptor, a
// header copy, the record cursor and up to five index handles, so a data file must be created,
// opened or recovered before an index can join it. File setup runs under a ScopedRegion lock on
// the whole file, and a failed setup gives its entry or slot back. Outside shared mode, changed
// headers and descriptors may wait in memory for the close; in shared mode, build, compact and
// recover write them at once.
constexpr int kCreatePermissions = 0666;

// A null path counts as missing, so the open and recover calls answer it with their missing-file
// codes.
bool exists(const char* path) { return path != nullptr && access(path, F_OK) == 0; }

// The global isam_open_for_update decides the access: exactly 1 opens for reading and writing,
// while another value opens read-only, and writes through that descriptor then fail.
int open_existing(const char* path) {
  int flags = isam_open_for_update == 1 ? O_RDWR : O_RDONLY;
  return ftsOpen(path, flags, 0);
}

// A descriptor the entry can keep (a signed 16-bit number), or -1.
int keepable(int fd) {
  if (fd < 0) return -1;
  // The callers cast the result to int16_t; 40000 would turn into -25536 there. It is closed here
  // because the caller sees nothing but -1 and could not close it.
  if (fd > INT16_MAX) {
    ftClose(fd);
    return -1;
  }
  return fd;
}

void reset_entry(FileEntry& entry) {
  entry.read_ahead.release();
  entry.map.release();
  entry.state = kEntryFree;
  entry.handle = -1;
  entry.index_count = 0;
  entry.cursor_number = 0;
  entry.cursor_offset = 0;
  entry.record_capacity = 0;
  entry.last_record_length = 0;
  entry.reserved_end = -1;
  entry.grown_ahead = false;
  for (IndexHandle*& index : entry.indexes) index = nullptr;
}

// Letters are case-sensitive and a type with a fixed width overrides the caller's size: 'd' gives
// 8 whatever was passed. Types not listed, such as strings of a declared length, keep the given
// size.
int field_size(char type, int32_t given) {
  switch (type) {
    case 'H':
    case 'h':
      return 2;
    case 'L':
    case 'U':
    case 'f':
    case 'i':
    case 'l':
      return 4;
    case 'c':
      return 1;
    case 'd':
      return 8;
    default:
      return given;
  }
}

// Claims the lowest index slot of a data file and gives it a new index
// handle. Returns the slot, or -60 when five are in use, or -63 when the
// handle cannot be had (the slot is then given back).
int claim_slot(FileEntry& entry) {
  if (entry.index_count + 1 > kIndexSlots) return kTooManyIndexes;
  for (int slot = 0; slot < kIndexSlots; ++slot) {
    // A gap left by a dropped index is reused: with slots 0 and 2 taken, the next index gets slot
    // 1. The count is raised together with filling the slot, so index_count stays equal to the
    // number of non-null slots.
    if (entry.indexes[slot] == nullptr) {
      IndexHandle* index = new_index_handle();
      // Nothing in the entry has changed yet, so there is nothing to undo.
      if (index == nullptr) return kNoMemoryIndexHandle;
      entry.index_count += 1;
      entry.indexes[slot] = index;
      return slot;
    }
  }
  return kTooManyIndexes;
}

// Gives a slot back, closing its file (and removing it when asked).
void drop_index(FileEntry& entry, int slot, const char* remove_path) {
  IndexHandle* index = entry.indexes[slot];
  if (index != nullptr) index->map.release();
  if (index != nullptr && index->handle >= 0) ftClose(index->handle);
  if (remove_path != nullptr) ftUnlink(remove_path);
  free_index_handle(index);
  entry.indexes[slot] = nullptr;
  entry.index_count -= 1;
}

// Builds the empty root of every key at the start of the node area.
int reset_roots(Instance& inst, int file, int slot) {
  IndexHandle& index = *inst.files[file].indexes[slot];
  index.end_offset = kFirstNodeOffset;
  // The nodes are written anew from the start of the node area, in other
  // places and sizes than before: no copy of an old one may stay.
  index.cache.clear();
  for (int k = 0; k < index.key_count; ++k) {
    IndexKey& key = *index.keys[k];
    index.dirty = 'y';
    key.desc.root = index.end_offset;
    index.end_offset += key.desc.node_size;
    init_node(key.root_copy, key.desc, kLeaf);
    root_copy_changed(key);
    key.cursor = -1;
    int status = write_node(inst, file, slot, key, key.desc.root, key.root_copy);
    if (status != kOk) return status;
  }
  return kOk;
}

// Enters one record under each key of each index, skipping empty slots. It stops at the first
// failure, and keys entered before that stay in their trees.
int insert_all_keys(Instance& inst, int file, const void* record, int32_t offset) {
  FileEntry& entry = inst.files[file];
  for (int slot = 0; slot < kIndexSlots; ++slot) {
    IndexHandle* index = entry.indexes[slot];
    if (index == nullptr) continue;
    for (int k = 0; k < index->key_count; ++k) {
      int status = insert_key(inst, file, slot, k, static_cast<const unsigned char*>(record), offset);
      if (status != kOk) return status;
    }
  }
  return kOk;
}

// The records of a data file from record 1 to the last whole one: a record
// is whole when its mark is live or deleted, its length lies in 1..65000 and
// within the record capacity, and its data ends inside the file (and inside
// the 32-bit offsets). The first record that is not whole ends the walk: it
// is a record cut short or stale bytes after the last record. `end` receives
// the offset after the last whole record; `length` the file's record length
// (a fixed one becomes the first record's length, and -1 when another length
// follows; without records it keeps its value). 0, or a read failure.
int recount_records(Instance& inst, int file, void* buffer, int64_t file_size, int32_t* end, int32_t* records,
                    int32_t* deleted, int32_t* length) {
  FileEntry& entry = inst.files[file];
  const int flag = scramble_flag(file);
  int64_t offset = first_record_offset(entry.header);
  bool fixed = *length != -1;
  bool decided = false;
  auto* data = static_cast<unsigned char*>(buffer);
  for (;;) {
    if (offset + kRecordHeaderBytes > file_size || *records == INT32_MAX) break;
    unsigned char head[kRecordHeaderBytes];
    int count = isam_read_at(entry.handle, head, kRecordHeaderBytes, offset, flag);
    if (count < 0) return kRecordHeaderShort;
    if (count != kRecordHeaderBytes) break;
    const int record_length = get16(head + 1);
    if (head[0] != kLiveMark && head[0] != kDeletedMark) break;
    if (record_length < 1 || record_length > kMaxWriteLength) break;
    if (entry.record_capacity > 0 && record_length > entry.record_capacity) break;
    const int64_t next = offset + kRecordHeaderBytes + record_length;
    if (next > file_size || next > INT32_MAX) break;
    int done = 0;
    while (done < record_length) {
      int piece = record_length - done > kRecordPiece ? kRecordPiece : record_length - done;
      count = isam_read_at(entry.handle, data + done, piece, offset + kRecordHeaderBytes + done, flag);
      if (count < 0) return kRecordReadShort;
      if (count != piece) break;
      done += piece;
    }
    if (done != record_length) break;
    ++*records;
    if (head[0] == kDeletedMark) ++*deleted;
    if (fixed) {
      if (!decided) {
        *length = record_length;
        decided = true;
      } else if (record_length != *length) {
        *length = -1;
        fixed = false;
      }
    }
    offset = next;
  }
  *end = static_cast<int32_t>(offset);
  return kOk;
}

}  // namespace
}  // namespace isam

using namespace isam;

int isam_create_data_file(const char* path, int record_length, int field_count, isam_field_def* fields,
                          int instance) {
  Instance* inst = instance_at(instance);
  if (inst == nullptr) return kInstanceNotOpen;
  int file = find_free_entry(*inst);
  if (file < 0) return file;
  if (exists(path)) return kDataFileExists;
  if (record_length != -1 && (record_length < 1 || record_length > kMaxRecordLength)) return kBadRecordLength;
  int fd = keepable(ftsOpen(path, O_CREAT | O_RDWR, kCreatePermissions));
  if (fd < 0) return kDataCreateFailed;
  FileEntry& entry = inst->files[file];
  int64_t area = static_cast<int64_t>(field_count) * kFieldDefBytes;
  if (field_count < 0 || area > kMaxFieldArea) {
    ftClose(fd);
    ftUnlink(path);
    return kFieldAreaTooLong;
  }
  entry.handle = static_cast<int16_t>(fd);
  entry.header = DataHeader{};
  entry.header.record_length = record_length;
  entry.header.field_area_length = static_cast<int32_t>(area);
  entry.header.end_offset = kFieldAreaOffset + static_cast<int32_t>(area);
  int status;
  {
    ScopedRegion whole;
    status = whole.lock(*inst, fd, file, kDataLockClass, 0, kWholeFile);
    if (status == kOk) status = write_signature(fd);
    if (status == kOk) status = write_data_header(*inst, file);
    for (int i = 0; status == kOk && i < field_count; ++i) {
      fields[i].size = field_size(fields[i].type, fields[i].size);
      if (isam_write_at(fd, &fields[i], kFieldDefBytes, kFieldAreaOffset + static_cast<int64_t>(i) * kFieldDefBytes,
                        0) != kFieldDefBytes)
        status = kFieldWriteShort;
    }
  }
  if (status != kOk) {
    ftClose(fd);
    ftUnlink(path);
    reset_entry(entry);
    return status;
  }
  reset_entry(entry);
  entry.handle = static_cast<int16_t>(fd);
  entry.state = kEntryClean;
  return file;
}

int isam_open_data_file(const char* path, int instance) {
  Instance* inst = instance_at(instance);
  if (inst == nullptr) return kInstanceNotOpen;
  if (!exists(path)) return kDataFileMissing;
  int file = find_free_entry(*inst);
  if (file < 0) return file;
  int fd = keepable(open_existing(path));
  if (fd < 0) return kDataOpenFailed;
  FileEntry& entry = inst->files[file];
  // Done before the header is read, so that a record capacity left from an earlier file is not
  // applied to this one.
  reset_entry(entry);
  entry.handle = static_cast<int16_t>(fd);
  int status;
  {
    ScopedRegion whole;
    status = whole.lock(*inst, fd, file, kDataLockClass, 0, kWholeFile);
    // Whatever code the lock gave, the caller gets the one for a refused open.
    if (status != kOk) status = kOpenLockRefused;
    if (status == kOk) status = check_signature(fd);
    if (status == kOk) status = read_data_header(*inst, file);
  }
  if (status != kOk) {
    ftClose(fd);
    reset_entry(entry);
    return status;
  }
  entry.state = kEntryClean;
  // The cursor starts on record 1, whose offset depends on the field area length and is therefore
  // known only after the header has been read.
  entry.cursor_number = 1;
  entry.cursor_offset = first_record_offset(entry.header);
  return file;
}

int isam_create_index(int file, const char* path, int key_count, isam_key_def* keys, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_file(inst, file);
  if (status != kOk) return status;
  if (key_count > kMaxKeys || key_count < 0) return kTooManyKeys;
  FileEntry& entry = inst->files[file];
  for (int k = 0; k < key_count; ++k) {
    status = prepare_key_def(keys[k]);
    if (status != kOk) return status;
    if (entry.record_capacity > 0)
      for (int s = 0; s < keys[k].segment_count; ++s)
        if (keys[k].segment_offsets[s] + keys[k].segment_lengths[s] > entry.record_capacity) return kBadSegmentOffset;
  }
  if (exists(path)) return kIndexFileExists;
  int slot = claim_slot(entry);
  if (slot < 0) return slot;
  IndexHandle* index = entry.indexes[slot];
  index->key_count = static_cast<int16_t>(key_count);
  uint32_t largest = 0;
  for (int k = 0; k < key_count && status == kOk; ++k) {
    const isam_key_def& def = keys[k];
    KeyDescriptor desc;
    int64_t sum = 0;
    for (int s = 0; s < def.segment_count; ++s) {
      desc.segments[s].type = def.segment_types[s];
      desc.segments[s].reserved = 0;
      desc.segments[s].length = def.segment_lengths[s];
      desc.segments[s].offset = def.segment_offsets[s];
      sum += def.segment_lengths[s];
    }
    int64_t entry_bytes = sum + 4 * def.segment_count;
    desc.max_entries = static_cast<uint16_t>(def.node_order);
    desc.node_size = static_cast<uint16_t>(def.node_order * (entry_bytes + 4) + 3);
    desc.segment_count = def.segment_count;
    desc.key_length = static_cast<uint16_t>(sum + 4);
    if (desc.node_size > largest) largest = desc.node_size;
    status = add_key(*index, k, desc, def.cursor_flag == 'y');
  }
  if (status == kOk) status = size_work_buffers(*inst, largest);
  if (status != kOk) {
    drop_index(entry, slot, nullptr);
    return status;
  }
  int fd = keepable(ftsOpen(path, O_CREAT | O_RDWR, kCreatePermissions));
  if (fd < 0) {
    drop_index(entry, slot, nullptr);
    return kIndexCreateFailed;
  }
  index->handle = static_cast<int16_t>(fd);
  index->end_offset = kFirstNodeOffset;
  for (int k = 0; k < key_count; ++k) {
    IndexKey& key = *index->keys[k];
    key.desc.root = index->end_offset;
    index->end_offset += key.desc.node_size;
    init_node(key.root_copy, key.desc, kLeaf);
    root_copy_changed(key);
    key.cursor = -1;
  }
  index->dirty = 'n';
  {
    ScopedRegion whole;
    status = whole.lock(*inst, fd, file, slot, 0, kWholeFile);
    if (status == kOk) status = write_signature(fd);
    if (status == kOk) {
      unsigned char count[4];
      put32(count, key_count);
      if (isam_write_at(fd, count, 4, kKeyCountOffset, 0) != 4) status = kKeyCountWriteFailed;
    }
    if (status == kOk) status = write_descriptors(*index);
    for (int k = 0; status == kOk && k < key_count; ++k) {
      IndexKey& key = *index->keys[k];
      status = write_node(*inst, file, slot, key, key.desc.root, key.root_copy);
    }
  }
  if (status != kOk) {
    drop_index(entry, slot, path);
    return status;
  }
  return slot;
}

// Creates the index, then walks the data file in record order and enters each record read. The
// walk uses the file's own record cursor, so the caller's earlier position is lost. A failure to
// read or insert drops the slot and removes the new index file, leaving no half-filled index
// behind.
int isam_build_index(int file, const char* path, int key_count, isam_key_def* keys, void* record_buffer,
                     int instance) {
  int slot = isam_create_index(file, path, key_count, keys, instance);
  if (slot < 0) return slot;
  Instance& inst = *instance_at(instance);
  FileEntry& entry = inst.files[file];
  int deleted = 0;
  int status = isam_read_first(file, record_buffer, &deleted, instance);
  while (status == kOk) {
    IndexHandle& index = *entry.indexes[slot];
    for (int k = 0; status == kOk && k < index.key_count; ++k)
      status = insert_key(inst, file, slot, k, static_cast<const unsigned char*>(record_buffer), entry.cursor_offset);
    if (status == kOk) status = isam_read_next(file, record_buffer, &deleted, instance);
  }
  // Running out of records is the normal end of the loop; another status falls through to the
  // cleanup.
  if (status == kAtLastRecord) {
    // Shared users find the new roots through the descriptors at once.
    if (shared(inst)) status = write_descriptors(*entry.indexes[slot]);
    else status = kOk;
    if (status == kOk) return slot;
  }
  drop_index(entry, slot, path);
  return status;
}

int isam_open_index(int file, const char* path, const char* key_flags, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_file(inst, file);
  if (status != kOk) return status;
  if (!exists(path)) return kIndexFileMissing;
  FileEntry& entry = inst->files[file];
  int slot = claim_slot(entry);
  if (slot < 0) return slot;
  IndexHandle* index = entry.indexes[slot];
  int fd = keepable(open_existing(path));
  if (fd < 0) {
    drop_index(entry, slot, nullptr);
    return kIndexOpenFailed;
  }
  index->handle = static_cast<int16_t>(fd);
  {
    ScopedRegion whole;
    status = whole.lock(*inst, fd, file, slot, 0, kWholeFile);
    if (status == kOk) status = check_signature(fd);
    unsigned char count_bytes[2];
    if (status == kOk && !seek_to(fd, kKeyCountOffset)) status = kKeyCountSeekRead;
    if (status == kOk && isam_read_block(fd, count_bytes, 2, 0) != 2) status = kKeyCountReadShort;
    int key_count = 0;
    if (status == kOk) {
      key_count = static_cast<int16_t>(get16(count_bytes));
      if (key_count < 0 || key_count > kMaxKeys) status = kKeyCountReadShort;
    }
    unsigned char area[kDescriptorAreaBytes];
    if (status == kOk) status = read_descriptor_area(fd, area);
    off_t size = status == kOk ? sys_lseek(fd, 0, SEEK_END) : 0;
    if (size < 0) status = kDescriptorReadShort;
    index->end_offset = static_cast<int32_t>(size);
    for (int k = 0; status == kOk && k < key_count; ++k) {
      char flag = key_flags != nullptr ? key_flags[k] : 0;
      if (flag != 'y' && flag != 'Y' && flag != 'n' && flag != 'N') {
        status = kBadKeyFlag;
        break;
      }
      KeyDescriptor desc = decode_descriptor(area + k * kDescriptorBytes);
      status = check_descriptor(desc, size, entry.record_capacity);
      if (status == kOk) status = add_key(*index, k, desc, flag == 'y' || flag == 'Y');
      if (status == kOk) index->key_count = static_cast<int16_t>(k + 1);
    }
    if (status == kOk) status = size_work_buffers(*inst, largest_node(*index));
    for (int k = 0; status == kOk && k < key_count; ++k) {
      IndexKey& key = *index->keys[k];
      key.cursor = -1;
      if (key.has_cursor()) key.current = key.own_node;
      root_copy_changed(key);
      status = read_node(*inst, file, slot, key, key.desc.root, key.root_copy);
    }
    index->dirty = 'n';
  }
  if (status != kOk) {
    drop_index(entry, slot, nullptr);
    return status;
  }
  return slot;
}

int isam_close_file(int file, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_file(inst, file);
  if (status != kOk) return status;
  FileEntry& entry = inst->files[file];
  if (!shared(*inst) && entry.state == kEntryChanged) {
    status = write_data_header(*inst, file);
    if (status != kOk) return status;
  }
  if (!shared(*inst)) {
    status = cut_back_to_end(entry);
    if (status != kOk) return status;
  }
  // Everything pending is written while all files are still open, so a
  // failed write leaves the set open and a later close writes it again.
  for (int slot = 0; slot < kIndexSlots; ++slot) {
    IndexHandle* index = entry.indexes[slot];
    if (index == nullptr || shared(*inst) || index->dirty != 'y') continue;
    status = write_descriptors(*index);
    if (status != kOk) return status;
    index->dirty = 'n';
  }
  // No mapping outlives its descriptor: the number may come back for another file.
  entry.map.release();
  if (ftClose(entry.handle) != 0) return kDataCloseFailed;
  entry.handle = -1;
  entry.read_ahead.release();
  isam_set_scramble(file, 0);
  for (int slot = 0; slot < kIndexSlots; ++slot) {
    IndexHandle* index = entry.indexes[slot];
    if (index == nullptr) continue;
    index->map.release();
    int closed = ftClose(index->handle);
    index->handle = -1;
    if (closed != 0) return kIndexCloseFailed;
    isam_set_scramble(file, 0);
    free_index_handle(index);
    entry.indexes[slot] = nullptr;
    entry.index_count -= 1;
  }
  entry.state = kEntryFree;
  return kOk;
}

int isam_compact_data_file(int file, void* record_buffer, int* removed, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_file(inst, file);
  if (status != kOk) return status;
  FileEntry& entry = inst->files[file];
  ScopedRegion data_lock;
  ScopedRegion index_locks[kIndexSlots];
  if (shared(*inst)) {
    status = data_lock.lock(*inst, entry.handle, file, kDataLockClass, 0, kWholeFile);
    if (status == kOk) status = read_data_header(*inst, file);
    if (status != kOk) return status;
  }
  if (entry.header.deleted_count == 0) return kNoDeletedRecords;
  for (int slot = 0; slot < kIndexSlots; ++slot) {
    if (entry.indexes[slot] == nullptr) continue;
    if (shared(*inst)) {
      status = index_locks[slot].lock(*inst, entry.indexes[slot]->handle, file, slot, 0, kWholeFile);
      if (status != kOk) return status;
    }
    status = reset_roots(*inst, file, slot);
    if (status != kOk) return status;
  }
  int64_t read_at = first_record_offset(entry.header);
  int64_t write_at = read_at;
  for (int32_t n = 1; n <= entry.header.record_count; ++n) {
    RecordHeader header;
    status = read_record_header(*inst, file, read_at, header);
    if (status != kOk) return status;
    if (header.status != kDeletedMark) {
      status = read_record(*inst, file, read_at, record_buffer, header);
      if (status == kOk && write_at != read_at) status = write_record(*inst, file, write_at, record_buffer, header.length);
      if (status == kOk) status = insert_all_keys(*inst, file, record_buffer, static_cast<int32_t>(write_at));
      if (status != kOk) return status;
      write_at += kRecordHeaderBytes + header.length;
    }
    read_at += kRecordHeaderBytes + header.length;
  }
  int32_t gone = entry.header.deleted_count;
  entry.header.end_offset = static_cast<int32_t>(write_at);
  entry.header.record_count -= gone;
  entry.header.deleted_count = 0;
  if (removed != nullptr) *removed = gone;
  entry.state = kEntryChanged;
  entry.cursor_number = 1;
  entry.cursor_offset = first_record_offset(entry.header);
  entry.read_ahead.forget();
  // The mapping reaches past the new end: it goes before the file shrinks.
  entry.map.release();
  entry.reserved_end = -1;
  if (sys_ftruncate(entry.handle, static_cast<off_t>(write_at)) != 0) return kTruncateFailed;
  entry.grown_ahead = false;
  if (shared(*inst)) {
    status = write_data_header(*inst, file);
    if (status != kOk) return status;
    data_lock.release();
    for (int slot = 0; slot < kIndexSlots; ++slot) {
      if (entry.indexes[slot] == nullptr) continue;
      status = write_descriptors(*entry.indexes[slot]);
      if (status != kOk) return status;
      index_locks[slot].release();
    }
  }
  return kOk;
}

namespace isam {
namespace {

// Takes a free entry for the existing data file at `path`, opened as
// isam_open_for_update says, with scrambling on: the file number, or a status.
int take_entry_for_recount(Instance& inst, const char* path, int capacity) {
  if (!exists(path)) return kRecoverFileMissing;
  int file = find_free_entry(inst);
  if (file < 0) return file;
  int fd = keepable(open_existing(path));
  if (fd < 0) return kRecoverOpenFailed;
  isam_set_scramble(file, 1);
  FileEntry& entry = inst.files[file];
  reset_entry(entry);
  entry.handle = static_cast<int16_t>(fd);
  entry.record_capacity = capacity > 0 ? capacity : 0;
  return file;
}

// Closed again, as by a close: the next file opened under this number must
// not inherit scrambling it did not ask for.
void give_back_entry(Instance& inst, int file) {
  FileEntry& entry = inst.files[file];
  ftClose(entry.handle);
  isam_set_scramble(file, 0);
  reset_entry(entry);
}

// With the whole file locked: its size, signature and header (its counts
// not yet trusted).
int read_for_recount(Instance& inst, int file, off_t& size) {
  size = sys_lseek(inst.files[file].handle, 0, SEEK_END);
  if (size < 0) return kRecoverSizeFailed;
  int status = check_signature(inst.files[file].handle);
  return status == kOk ? read_data_header(inst, file, true) : status;
}

// What a recount found, as the file's header: the counts, the fixed record
// length and the end after the last whole record, where new records go.
// kHeaderReadShort when a fixed record length no longer fits the file.
int take_recount(FileEntry& entry, int32_t end, int32_t records, int32_t deleted, int32_t length) {
  DataHeader& header = entry.header;
  header.record_count = records;
  header.deleted_count = deleted;
  header.record_length = length;
  header.end_offset = end;
  return fixed_length_fits(entry) ? kOk : kHeaderReadShort;
}

// The end of a recovery: the entry given back on failure (the status), else
// its walk put at the first record (the file number).
int finish_recovery(Instance& inst, int file, int status) {
  if (status != kOk) {
    give_back_entry(inst, file);
    return status;
  }
  FileEntry& entry = inst.files[file];
  entry.cursor_number = 1;
  entry.cursor_offset = first_record_offset(entry.header);
  return file;
}

// 1 when the bytes from `end` to `size` are what a killed writer leaves in a
// file grown ahead (engine/data_file.h), 0 when not, or a read failure.
int unfinished_tail(int fd, int64_t end, int64_t size, int flag) {
  unsigned char head[kRecordHeaderBytes] = {0, 0, 0};
  const int64_t available = size - end;
  const int want = static_cast<int>(std::min<int64_t>(available, kRecordHeaderBytes));
  if (isam_read_at(fd, head, want, end, 0) != want) return kRecordHeaderShort;
  const int64_t zeros_from = unfinished_record_end(head, available, flag);
  if (zeros_from < 0) return 0;
  std::vector<unsigned char> chunk(size_t{1} << 16);
  for (int64_t at = end + zeros_from; at < size;) {
    const int piece = static_cast<int>(std::min<int64_t>(size - at, static_cast<int64_t>(chunk.size())));
    if (isam_read_at(fd, chunk.data(), piece, at, 0) != piece) return kRecordReadShort;
    if (std::any_of(chunk.begin(), chunk.begin() + piece, [](unsigned char b) { return b != 0; })) return 0;
    at += piece;
  }
  return 1;
}

}  // namespace
}  // namespace isam

int isam_recover_data_file(const char* path, void* record_buffer, int capacity, int instance) {
  Instance* inst = instance_at(instance);
  if (inst == nullptr) return kInstanceNotOpen;
  int file = take_entry_for_recount(*inst, path, capacity);
  if (file < 0) return file;
  FileEntry& entry = inst->files[file];
  int status;
  {
    ScopedRegion whole;
    status = whole.lock(*inst, entry.handle, file, kDataLockClass, 0, kWholeFile);
    entry.state = kEntryChanged;
    off_t size = 0;
    if (status == kOk) status = read_for_recount(*inst, file, size);
    if (status == kOk) {
      DataHeader& header = entry.header;
      int32_t end = 0;
      int32_t records = 0, deleted = 0;
      int32_t length = header.record_length;
      status = recount_records(*inst, file, record_buffer, size, &end, &records, &deleted, &length);
      if (status == kOk) {
        status = take_recount(entry, end, records, deleted, length);
        // A tail a killed writer left in a file grown ahead goes at close.
        if (status == kOk && end < size) {
          int tail = unfinished_tail(entry.handle, end, size, scramble_flag(file));
          if (tail < 0) status = tail;
          entry.grown_ahead = tail == 1;
        }
      }
      if (status == kOk && shared(*inst)) status = write_data_header(*inst, file);
    }
  }
  return finish_recovery(*inst, file, status);
}

int isam_compact_data_file_to(int file, const char* path, void* record_buffer, int* removed, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_file(inst, file);
  if (status != kOk) return status;
  if (path == nullptr) return kDataCreateFailed;
  FileEntry& source = inst->files[file];
  if (shared(*inst)) {
    status = read_data_header(*inst, file);
    if (status != kOk) return status;
  }
  if (source.header.deleted_count == 0) return kNoDeletedRecords;
  int target = find_free_entry(*inst);
  if (target < 0) return target;
  // A file left here by a compaction that did not finish is replaced.
  ftUnlink(path);
  int fd = keepable(ftsOpen(path, O_CREAT | O_RDWR | O_TRUNC, kCreatePermissions));
  if (fd < 0) return kDataCreateFailed;
  FileEntry& entry = inst->files[target];
  reset_entry(entry);
  entry.handle = static_cast<int16_t>(fd);
  entry.state = kEntryClean;
  entry.header = source.header;
  entry.record_capacity = source.record_capacity;
  isam_set_scramble(target, scramble_flag(file));
  status = write_signature(fd);
  const int32_t area = source.header.field_area_length;
  if (status == kOk && area > 0) {
    std::vector<unsigned char> fields(static_cast<size_t>(area));
    if (isam_read_at(source.handle, fields.data(), area, kFieldAreaOffset, 0) != area ||
        isam_write_at(fd, fields.data(), area, kFieldAreaOffset, 0) != area)
      status = kFieldWriteShort;
  }
  int64_t read_at = first_record_offset(source.header);
  int64_t write_at = read_at;
  int32_t kept = 0;
  for (int32_t n = 1; status == kOk && n <= source.header.record_count; ++n) {
    RecordHeader header;
    status = read_record_header(*inst, file, read_at, header);
    if (status != kOk) break;
    if (header.status != kDeletedMark) {
      // Read and written as the in-place compaction moves a record: the
      // same pieces, so the same bytes.
      status = read_record(*inst, file, read_at, record_buffer, header);
      if (status == kOk) status = write_record(*inst, target, write_at, record_buffer, header.length);
      if (status != kOk) break;
      write_at += kRecordHeaderBytes + header.length;
      ++kept;
    }
    read_at += kRecordHeaderBytes + header.length;
  }
  if (status == kOk) {
    entry.header.record_count = kept;
    entry.header.deleted_count = 0;
    entry.header.end_offset = static_cast<int32_t>(write_at);
    status = write_data_header(*inst, target);
    if (status == kOk) status = cut_back_to_end(entry);
    if (status == kOk && removed != nullptr) *removed = source.header.record_count - kept;
  }
  entry.map.release();
  entry.read_ahead.release();
  if (ftClose(fd) != 0 && status == kOk) status = kDataCloseFailed;
  isam_set_scramble(target, 0);
  reset_entry(entry);
  if (status != kOk) ftUnlink(path);
  return status;
}

namespace isam {
namespace {

// isam_recover_cut_data_file; with `change` false only the tests, the file
// closed again unchanged and 0 returned when they pass.
int recover_cut(const char* path, void* record_buffer, int capacity, int instance, bool change) {
  Instance* inst = instance_at(instance);
  if (inst == nullptr) return kInstanceNotOpen;
  int file = take_entry_for_recount(*inst, path, capacity);
  if (file < 0) return file;
  FileEntry& entry = inst->files[file];
  const int fd = entry.handle;
  entry.state = kEntryClean;
  int status;
  {
    ScopedRegion whole;
    status = whole.lock(*inst, fd, file, kDataLockClass, 0, kWholeFile);
    off_t size = 0;
    if (status == kOk) status = read_for_recount(*inst, file, size);
    int32_t end = 0;
    if (status == kOk) {
      DataHeader& header = entry.header;
      const int32_t recorded_end = header.end_offset;
      int32_t records = 0, deleted = 0;
      int32_t length = header.record_length;
      status = recount_records(*inst, file, record_buffer, size, &end, &records, &deleted, &length);
      if (status == kOk) {
        // What a killed writer leaves after the last whole record: nothing,
        // a record header cut short, or a header whose data the file does
        // not hold yet. Records are only ever added at the end, so the
        // recorded end cannot lie after the last whole record either.
        bool cut = end >= recorded_end;
        if (cut && size - end >= kRecordHeaderBytes) {
          unsigned char head[kRecordHeaderBytes];
          cut = isam_read_at(fd, head, kRecordHeaderBytes, end, scramble_flag(file)) == kRecordHeaderBytes &&
                (head[0] == kLiveMark || head[0] == kDeletedMark) && get16(head + 1) >= 1 &&
                get16(head + 1) <= kMaxWriteLength &&
                static_cast<int64_t>(end) + kRecordHeaderBytes + get16(head + 1) > size;
        }
        // Or, in a file grown ahead, a record not finished and zeros.
        if (!cut && end >= recorded_end && end < size) {
          int tail = unfinished_tail(fd, end, size, scramble_flag(file));
          if (tail < 0) status = tail;
          cut = tail == 1;
        }
        if (!cut && status == kOk) status = kRecordHeaderShort;
      }
      if (status == kOk) status = take_recount(entry, end, records, deleted, length);
      if (status == kOk && !change) {
        whole.release();
        give_back_entry(*inst, file);
        return kOk;
      }
      // The header first: a kill before the cut leaves a file whose next
      // recovery finds the same records and the same tail.
      if (status == kOk) status = write_data_header(*inst, file);
      if (status == kOk && end < size) {
        entry.map.release();
        entry.read_ahead.forget();
        if (sys_ftruncate(fd, static_cast<off_t>(end)) != 0) status = kTruncateFailed;
      }
    }
  }
  return finish_recovery(*inst, file, status);
}

}  // namespace
}  // namespace isam

int isam_recover_cut_data_file(const char* path, void* record_buffer, int capacity, int instance) {
  return recover_cut(path, record_buffer, capacity, instance, true);
}

int isam_check_cut_data_file(const char* path, void* record_buffer, int capacity, int instance) {
  return recover_cut(path, record_buffer, capacity, instance, false);
}
