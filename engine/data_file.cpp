#include "engine/data_file.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "engine/block_io.h"
#include "engine/grow_ahead.h"
#include "engine/index_handle.h"
#include "engine/index_tree.h"
#include "engine/isam.h"
#include "engine/locking.h"
#include "engine/scramble.h"
#include "engine/system_calls.h"

namespace isam {

// Five little-endian 32-bit fields at bytes 0, 4, 8, 12 and 16. decode_header must keep the same
// order. A record_length of -1 is stored as four 0xFF bytes.
void encode_header(const DataHeader& header, unsigned char bytes[kDataHeaderBytes]) {
  put32(bytes, header.record_count);
  put32(bytes + 4, header.deleted_count);
  put32(bytes + 8, header.record_length);
  put32(bytes + 12, header.end_offset);
  put32(bytes + 16, header.field_area_length);
}

DataHeader decode_header(const unsigned char bytes[kDataHeaderBytes]) {
  DataHeader header;
  header.record_count = get32(bytes);
  header.deleted_count = get32(bytes + 4);
  header.record_length = get32(bytes + 8);
  header.end_offset = get32(bytes + 12);
  header.field_area_length = get32(bytes + 16);
  return header;
}

namespace {

// A record_length of -1 means the records have no fixed length. When recounting, only the two
// lengths are tested, so wrong counts or a wrong end offset do not stop the header from loading.
// Otherwise the end offset must lie between the first record and the file size: 5000 in a file of
// 4096 bytes is refused.
bool header_usable(const DataHeader& h, bool recounting, int64_t file_size) {
  if (h.field_area_length < 0 || h.field_area_length > kMaxFieldArea) return false;
  if (h.record_length != -1 && (h.record_length < 1 || h.record_length > kMaxRecordLength)) return false;
  if (recounting) return true;
  if (h.record_count < 0 || h.deleted_count < 0 || h.deleted_count > h.record_count) return false;
  return h.end_offset >= first_record_offset(h) && h.end_offset <= file_size;
}

}  // namespace

// A capacity of zero or less sets no limit, and variable-length files pass here because
// read_record_header tests their records one by one.
bool fixed_length_fits(const FileEntry& entry) {
  const int32_t length = entry.header.record_length;
  return entry.record_capacity <= 0 || length == -1 || length <= entry.record_capacity;
}

int read_data_header(Instance& inst, int file, bool recounting) {
  FileEntry& entry = inst.files[file];
  ScopedRegion region;
  int status = region.lock(inst, entry.handle, file, kDataLockClass, kHeaderRegionOffset, kHeaderRegionLength);
  if (status != kOk) return status;
  unsigned char bytes[kDataHeaderBytes];
  if (isam_read_at(entry.handle, bytes, kDataHeaderBytes, kDataHeaderOffset, 0) != kDataHeaderBytes)
    return kHeaderReadShort;
  DataHeader header = decode_header(bytes);
  struct stat info {};
  if (fstat(entry.handle, &info) != 0) return kHeaderReadShort;
  if (!header_usable(header, recounting, static_cast<int64_t>(info.st_size))) return kHeaderReadShort;
  DataHeader held = entry.header;
  entry.header = header;
  if (!recounting && !fixed_length_fits(entry)) {
    entry.header = held;
    return kHeaderReadShort;
  }
  return kOk;
}

int write_data_header(Instance& inst, int file) {
  FileEntry& entry = inst.files[file];
  ScopedRegion region;
  int status = region.lock(inst, entry.handle, file, kDataLockClass, kHeaderRegionOffset, kHeaderRegionLength);
  if (status != kOk) return status;
  entry.read_ahead.forget();
  unsigned char bytes[kDataHeaderBytes];
  encode_header(entry.header, bytes);
  if (isam_write_at(entry.handle, bytes, kDataHeaderBytes, kDataHeaderOffset, 0) != kDataHeaderBytes)
    return kHeaderWriteShort;
  return kOk;
}

namespace {

// 0 or -1029: the header's length fits the format and the declared capacity.
int check_record_header(const FileEntry& entry, const RecordHeader& header) {
  if (header.length < 1 || header.length > kMaxWriteLength) return kRecordHeaderShort;
  if (entry.record_capacity > 0 && header.length > entry.record_capacity) return kRecordHeaderShort;
  return kOk;
}

// The data of a record after its header, in the pieces it was written in.
int read_record_data(int handle, int flag, int64_t offset, unsigned char* data, int length) {
  if (length <= kRecordPiece) {
    if (isam_read_at(handle, data, length, offset, flag) != length) return kRecordReadShort;
    return kOk;
  }
  if (isam_read_at(handle, data, kRecordPiece, offset, flag) != kRecordPiece) return kRecordFirstPieceReadShort;
  int rest = length - kRecordPiece;
  if (isam_read_at(handle, data + kRecordPiece, rest, offset + kRecordPiece, flag) != rest) return kRecordReadShort;
  return kOk;
}

// The bytes read at once for a record in exclusive mode: its header and the
// data of a record of the file's fixed length, or of a short one.
constexpr int kRecordReadAhead = 512;
constexpr int kOneTransferBytes = 4096;

// Exclusive mode: `length` bytes at `offset` as stored, from the file's
// mapping, or else through the read-ahead buffer; the count a positioned
// read would give (negative when a transfer failed).
int exclusive_read(FileEntry& entry, int64_t offset, unsigned char* out, int length) {
  if (const unsigned char* mapped = entry.map.view(entry.handle, offset, length)) {
    std::memcpy(out, mapped, static_cast<size_t>(length));
    return length;
  }
  int count = entry.read_ahead.read(entry.handle, offset, out, length);
  if (count > 0) entry.map.file_reaches(entry.handle, offset + count);
  return count;
}

// Unscrambles record data in the pieces it was written in.
void unscramble_record_data(unsigned char* data, int length) {
  if (length <= kRecordPiece) {
    isam_unscramble(data, static_cast<size_t>(length));
    return;
  }
  isam_unscramble(data, kRecordPiece);
  isam_unscramble(data + kRecordPiece, static_cast<size_t>(length - kRecordPiece));
}

// Exclusive mode, a record whose header lies in the file's mapping (`viewed`
// bytes of it from `head_bytes` on): the header, then the data from the
// mapping when the file holds all of it, else by transfers as
// read_record_data reads it.
int read_mapped_record(FileEntry& entry, int flag, int64_t offset, const unsigned char* head_bytes, int viewed,
                       unsigned char* data, RecordHeader& header) {
  unsigned char head[kRecordHeaderBytes];
  std::memcpy(head, head_bytes, kRecordHeaderBytes);
  if (flag != 0) isam_unscramble(head, kRecordHeaderBytes);
  header.status = head[0];
  header.length = get16(head + 1);
  int status = check_record_header(entry, header);
  if (status != kOk) return status;
  const int64_t at = offset + kRecordHeaderBytes;
  const unsigned char* mapped = header.length <= viewed - kRecordHeaderBytes
                                    ? head_bytes + kRecordHeaderBytes
                                    : entry.map.view(entry.handle, at, header.length);
  if (mapped != nullptr) {
    std::memcpy(data, mapped, header.length);
    if (flag != 0) unscramble_record_data(data, header.length);
  } else {
    status = read_record_data(entry.handle, flag, at, data, header.length);
    if (status != kOk) return status;
    entry.map.file_reaches(entry.handle, at + header.length);
  }
  entry.read_ahead.record_ends_at(at + header.length);
  return kOk;
}

}  // namespace

int read_record_header(Instance& inst, int file, int64_t offset, RecordHeader& header) {
  FileEntry& entry = inst.files[file];
  if (offset < kFieldAreaOffset || offset > INT32_MAX - kRecordHeaderBytes) return kRecordHeaderSeek;
  ScopedRegion region;
  int status =
      region.lock(inst, entry.handle, file, kDataLockClass, static_cast<int32_t>(offset), kRecordHeaderBytes);
  if (status != kOk) return status;
  unsigned char bytes[kRecordHeaderBytes];
  int flag = scramble_flag(file);
  int count;
  if (shared(inst)) {
    count = isam_read_at(entry.handle, bytes, kRecordHeaderBytes, offset, flag);
  } else {
    count = exclusive_read(entry, offset, bytes, kRecordHeaderBytes);
    if (flag != 0) isam_unscramble(bytes, kRecordHeaderBytes);
  }
  region.release();
  if (count != kRecordHeaderBytes) return kRecordHeaderShort;
  header.status = bytes[0];
  header.length = get16(bytes + 1);
  return check_record_header(entry, header);
}

namespace {

int read_record_bytes(Instance& inst, int file, int64_t offset, void* buffer, RecordHeader& header) {
  FileEntry& entry = inst.files[file];
  int handle = entry.handle;
  int flag = scramble_flag(file);
  auto* data = static_cast<unsigned char*>(buffer);
  if (shared(inst)) {
    // The header under its region lock, then the data, as two transfers.
    int status = read_record_header(inst, file, offset, header);
    if (status != kOk) return status;
    return read_record_data(handle, flag, offset + kRecordHeaderBytes, data, header.length);
  }
  if (offset < kFieldAreaOffset || offset > INT32_MAX - kRecordHeaderBytes) return kRecordHeaderSeek;
  // Exclusive mode: from the file's mapping, without a transfer, where it
  // holds the bytes; else header and data in one transfer when the record is
  // short.
  // A record of the file's fixed length is viewed whole at once.
  const int32_t fixed = entry.header.record_length;
  const int whole = fixed >= 1 && fixed <= kMaxWriteLength ? kRecordHeaderBytes + fixed : 0;
  if (const unsigned char* mapped = whole > 0 ? entry.map.view(handle, offset, whole) : nullptr)
    return read_mapped_record(entry, flag, offset, mapped, whole, data, header);
  if (const unsigned char* mapped = entry.map.view(handle, offset, kRecordHeaderBytes))
    return read_mapped_record(entry, flag, offset, mapped, kRecordHeaderBytes, data, header);
  int expected = entry.header.record_length >= 1 && entry.header.record_length <= kMaxWriteLength
                     ? entry.header.record_length
                     : kRecordReadAhead;
  if (entry.record_capacity > 0 && expected > entry.record_capacity) expected = entry.record_capacity;
  if (expected > kOneTransferBytes - kRecordHeaderBytes) expected = kOneTransferBytes - kRecordHeaderBytes;
  unsigned char bytes[kOneTransferBytes];
  int count = entry.read_ahead.read(handle, offset, bytes, kRecordHeaderBytes + expected);
  if (count > 0) entry.map.file_reaches(handle, offset + count);
  if (count < kRecordHeaderBytes) return kRecordHeaderShort;
  if (flag != 0) isam_unscramble(bytes, kRecordHeaderBytes);
  header.status = bytes[0];
  header.length = get16(bytes + 1);
  int status = check_record_header(entry, header);
  if (status != kOk) return status;
  if (header.length <= count - kRecordHeaderBytes) {
    std::memcpy(data, bytes + kRecordHeaderBytes, header.length);
    if (flag != 0) isam_unscramble(data, header.length);
  } else {
    status = read_record_data(handle, flag, offset + kRecordHeaderBytes, data, header.length);
    if (status != kOk) return status;
    entry.map.file_reaches(handle, offset + kRecordHeaderBytes + header.length);
  }
  entry.read_ahead.record_ends_at(offset + kRecordHeaderBytes + header.length);
  return kOk;
}

}  // namespace

// Every record read goes through here, so that the length of the record read
// last is known (isam_record_length).
int read_record(Instance& inst, int file, int64_t offset, void* buffer, RecordHeader& header) {
  int status = read_record_bytes(inst, file, offset, buffer, header);
  inst.files[file].last_record_length = status == kOk ? header.length : 0;
  return status;
}

namespace {

// Scrambles a record laid out as stored (header, then data) in its pieces.
void scramble_record(unsigned char* whole, int length) {
  isam_scramble(whole, kRecordHeaderBytes);
  unsigned char* data = whole + kRecordHeaderBytes;
  if (length <= kRecordPiece) {
    isam_scramble(data, static_cast<size_t>(length));
    return;
  }
  isam_scramble(data, kRecordPiece);
  isam_scramble(data + kRecordPiece, static_cast<size_t>(length - kRecordPiece));
}

// Exclusive mode: the record `whole` (header and data, as stored) of
// `total` bytes at `offset`, through the file's mapping into space reserved
// ahead: length and data, then the status byte. False when it cannot go
// that way and nothing was stored; else true with the status in `*status`.
bool write_ahead(FileEntry& entry, int64_t offset, const unsigned char* whole, int total, int* status) {
  if (!reserve_through(entry, offset + total)) return false;
  int count = 0;
  if (!entry.map.write(entry.handle, offset + 1, whole + 1, total - 1, &count, 2)) return false;
  *status = kRecordWriteShort;
  if (count != total - 1) return true;
  // The status byte last: a record is never marked live before it is whole.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!entry.map.write(entry.handle, offset, whole, 1, &count) || count != 1) return true;
  *status = kOk;
  return true;
}

}  // namespace

int write_record(Instance& inst, int file, int64_t offset, void* data, int length) {
  if (length < 1 || length > kMaxWriteLength) return kBadWriteLength;
  FileEntry& entry = inst.files[file];
  entry.read_ahead.forget();
  FileMap& map = entry.map;
  int handle = entry.handle;
  int flag = scramble_flag(file);
  if (offset < 0) return kRecordSeekWrite;
  unsigned char head[kRecordHeaderBytes] = {kLiveMark, 0, 0};
  put16(head + 1, static_cast<uint16_t>(length));
  auto* bytes = static_cast<unsigned char*>(data);
  const int total = kRecordHeaderBytes + length;
  // The record as it is stored, header and data each scrambled as its own
  // piece: made for one transfer and for a store through the mapping.
  const bool one_transfer = total <= kOneTransferBytes;
  unsigned char small[kOneTransferBytes];
  std::vector<unsigned char> large;
  unsigned char* whole = small;
  if (one_transfer || !shared(inst)) {
    if (!one_transfer) {
      large.resize(static_cast<size_t>(total));
      whole = large.data();
    }
    std::memcpy(whole, head, kRecordHeaderBytes);
    std::memcpy(whole + kRecordHeaderBytes, bytes, static_cast<size_t>(length));
    if (flag != 0) scramble_record(whole, length);
  }
  if (!shared(inst)) {
    int status = kOk;
    if (write_ahead(entry, offset, whole, total, &status)) return status;
    // Not grown, or not mapped: transferred, and the size taken again.
    entry.reserved_end = -1;
  }
  if (one_transfer) {
    if (isam_write_at(handle, whole, total, offset, 0) != total) return kRecordWriteShort;
    map.file_reaches(handle, offset + total);
    return kOk;
  }
  if (isam_write_at(handle, head, kRecordHeaderBytes, offset, flag) != kRecordHeaderBytes) return kRecordWriteShort;
  int64_t at = offset + kRecordHeaderBytes;
  if (length <= kRecordPiece) {
    if (isam_write_at(handle, bytes, length, at, flag) != length) return kRecordWriteShort;
    map.file_reaches(handle, at + length);
    return kOk;
  }
  if (isam_write_at(handle, bytes, kRecordPiece, at, flag) != kRecordPiece) return kRecordFirstPieceWriteShort;
  int rest = length - kRecordPiece;
  if (isam_write_at(handle, bytes + kRecordPiece, rest, at + kRecordPiece, flag) != rest) return kRecordWriteShort;
  map.file_reaches(handle, at + length);
  return kOk;
}

int64_t unfinished_record_end(const unsigned char head[kRecordHeaderBytes], int64_t available, int flag) {
  if (head[0] != 0) return -1;
  unsigned char plain[kRecordHeaderBytes];
  std::memcpy(plain, head, kRecordHeaderBytes);
  if (flag != 0) isam_unscramble(plain, kRecordHeaderBytes);
  const int length = get16(plain + 1);
  // The length is stored before the data: without a whole one, no data.
  if (length >= 1 && length <= kMaxWriteLength && kRecordHeaderBytes + length <= available)
    return kRecordHeaderBytes + length;
  return kRecordHeaderBytes;
}

// The lock comes first so that the descriptors are refreshed while the index is held. The caller
// owns the lock object, so the lock outlasts this call.
int lock_index_file(Instance& inst, int file, int slot, ScopedRegion& lock) {
  IndexHandle* index = inst.files[file].indexes[slot];
  int status = lock.lock(inst, index->handle, file, slot, 0, kWholeFile);
  if (status == kOk) status = refresh_descriptors(inst, file, slot);
  return status;
}

// Takes the header lock, then the index lock, the same order as isam_add_record. If memory held 10
// records and the file now says 11, the result is kChangedByOtherUser and the index is not
// touched. By then entry.header already has the new count.
int lock_for_cursor_change(Instance& inst, int file, int slot, int key, ScopedRegion& header_lock,
                           ScopedRegion& index_lock) {
  FileEntry& entry = inst.files[file];
  int status = header_lock.lock(inst, entry.handle, file, kDataLockClass, kHeaderRegionOffset, kHeaderRegionLength);
  if (status != kOk) return status;
  const int32_t held = entry.header.record_count;
  status = read_data_header(inst, file);
  if (status != kOk) return status;
  if (entry.header.record_count != held) return kChangedByOtherUser;
  status = lock_index_file(inst, file, slot, index_lock);
  if (status == kOk) status = refresh_root(inst, file, slot, key);
  return status;
}

}  // namespace isam

using namespace isam;

// Returns kDuplicateKey before anything is written. After success the file cursor stands on the
// new record.
int isam_add_record(int file, void* record, int length, char check, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_file(inst, file);
  if (status != kOk) return status;
  FileEntry& entry = inst->files[file];
  ScopedRegion header_lock;
  // The header lock is held from this read until the new header is written, so no other user can
  // claim the same end offset in between. read_data_header locks the same region again, so the
  // lock has to allow nesting.
  if (shared(*inst)) {
    status = header_lock.lock(*inst, entry.handle, file, kDataLockClass, kHeaderRegionOffset, kHeaderRegionLength);
    if (status != kOk) return status;
    status = read_data_header(*inst, file);
    if (status != kOk) return status;
  }
  // Fixed-length files ignore the length passed in.
  if (entry.header.record_length != -1) length = entry.header.record_length;
  // A fixed length above the caller's buffer would be read from past its end.
  if (!fixed_length_fits(entry)) return kHeaderReadShort;
  const auto* bytes = static_cast<const unsigned char*>(record);
  // Passing 'y' or 'Y' skips the duplicate test. Otherwise each key of each open index is searched
  // before the first write; a result of zero counts as found, a negative one as an error.
  if (check != 'y' && check != 'Y') {
    for (int slot = 0; slot < kIndexSlots; ++slot) {
      IndexHandle* index = entry.indexes[slot];
      if (index == nullptr) continue;
      ScopedRegion index_lock;
      if (shared(*inst)) {
        status = lock_index_file(*inst, file, slot, index_lock);
        if (status != kOk) return status;
      }
      for (int k = 0; k < index->key_count; ++k) {
        if (shared(*inst)) {
          status = refresh_root(*inst, file, slot, k);
          if (status != kOk) return status;
        }
        int32_t node = 0;
        int position = 0, count = 0;
        status = search_tree(*inst, file, slot, k, bytes, 0, &node, &position, &count, 'c');
        if (status < 0) return status;
        if (status == 0) return kDuplicateKey;
      }
    }
  }
  // A length outside 1 to kMaxWriteLength skips the limit test below and is turned down by
  // write_record.
  int32_t offset = entry.header.end_offset;
  // The counts stay within their 32 bits: a file at its limit takes nothing more.
  if (length >= 1 && length <= kMaxWriteLength &&
      (entry.header.record_count == INT32_MAX ||
       static_cast<int64_t>(offset) + kRecordHeaderBytes + length > INT32_MAX))
    return kHeaderReadShort;
  // Written before the header changes: if this fails, the end offset has not moved and the next
  // add starts at the same place.
  status = write_record(*inst, file, offset, record, length);
  if (status != kOk) return status;
  entry.header.record_count += 1;
  // Record numbers start at 1, so the new count is also the new record's number.
  entry.cursor_number = entry.header.record_count;
  entry.cursor_offset = offset;
  entry.header.end_offset += length + kRecordHeaderBytes;
  // Shared mode stores the header at once and frees its lock before the index work. Otherwise the
  // entry is only marked as changed.
  if (shared(*inst)) {
    status = write_data_header(*inst, file);
    header_lock.release();
    if (status != kOk) return status;
  } else {
    entry.state = kEntryChanged;
  }
  // An error in this pass returns with the record already counted and the keys inserted so far
  // still in place.
  for (int slot = 0; slot < kIndexSlots; ++slot) {
    IndexHandle* index = entry.indexes[slot];
    if (index == nullptr) continue;
    ScopedRegion index_lock;
    if (shared(*inst)) {
      status = lock_index_file(*inst, file, slot, index_lock);
      if (status != kOk) return status;
    }
    for (int k = 0; k < index->key_count; ++k) {
      if (shared(*inst)) status = refresh_root(*inst, file, slot, k);
      if (status == kOk) status = insert_key(*inst, file, slot, k, bytes, offset);
      if (status != kOk) break;
    }
    if (shared(*inst)) {
      // Nodes written so far are only reachable through the descriptors.
      int written = write_descriptors(*index);
      // The first error wins; a descriptor write error is reported only if the inserts went well.
      if (status == kOk) status = written;
    }
    if (status != kOk) return status;
  }
  return kOk;
}

namespace isam {
namespace {

// Marks the record at `record` deleted: the one-byte mark, then the deleted
// count (written at once in shared mode, else at close).
int mark_record_deleted(Instance& inst, int file, int32_t record) {
  FileEntry& entry = inst.files[file];
  RecordHeader header;
  int status = read_record_header(inst, file, record, header);
  if (status != kOk) return status;
  if (header.status == kDeletedMark) return kAlreadyDeleted;
  // More deleted records than records: the header is wrong, and raising the
  // count would make a file that no longer opens.
  if (entry.header.deleted_count >= entry.header.record_count) return kHeaderReadShort;
  unsigned char mark = kDeletedMark;
  if (record < 0) return kDeleteSeekFailed;
  entry.read_ahead.forget();
  if (isam_write_at(entry.handle, &mark, 1, record, scramble_flag(file)) != 1) return kRecordWriteShort;
  entry.header.deleted_count += 1;
  if (shared(inst)) return write_data_header(inst, file);
  entry.state = kEntryChanged;
  return kOk;
}

}  // namespace
}  // namespace isam

int isam_delete_current(int file, int slot, int key, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_index_key(inst, file, slot, key);
  if (status != kOk) return status;
  FileEntry& entry = inst->files[file];
  IndexHandle& index = *entry.indexes[slot];
  IndexKey& k = *index.keys[key];
  if (!k.has_cursor() || k.cursor == -1) return kNoCursor;
  ScopedRegion header_lock, index_lock;
  if (shared(*inst)) {
    status = lock_for_cursor_change(*inst, file, slot, key, header_lock, index_lock);
    if (status != kOk) return status;
  }
  return mark_record_deleted(*inst, file, slot_pointer(k.cursor_node(), k.cursor, k.desc.key_length));
}

int isam_delete_record_at(int file, int offset, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_file(inst, file);
  if (status != kOk) return status;
  FileEntry& entry = inst->files[file];
  // Offsets do not move while the file is open, so another user's adds
  // change nothing here: the header is re-read for its counts.
  ScopedRegion header_lock;
  if (shared(*inst)) {
    status = header_lock.lock(*inst, entry.handle, file, kDataLockClass, kHeaderRegionOffset, kHeaderRegionLength);
    if (status == kOk) status = read_data_header(*inst, file);
    if (status != kOk) return status;
  }
  if (offset < first_record_offset(entry.header) || offset >= entry.header.end_offset) return kRecordHeaderShort;
  return mark_record_deleted(*inst, file, offset);
}

int isam_current_record_offset(int file, int slot, int key, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_index_key(inst, file, slot, key);
  if (status != kOk) return status;
  IndexKey& k = *inst->files[file].indexes[slot]->keys[key];
  if (!k.has_cursor() || k.cursor == -1) return kNoCursor;
  int32_t record = slot_pointer(k.cursor_node(), k.cursor, k.desc.key_length);
  return record < 0 ? kNoCursor : record;
}

int isam_record_offset(int file, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_file(inst, file);
  if (status != kOk) return status;
  const FileEntry& entry = inst->files[file];
  return entry.cursor_number == 0 ? kNoFileCursor : entry.cursor_offset;
}

int isam_record_length(int file, int instance) {
  Instance* inst = instance_at(instance);
  if (check_file(inst, file) != kOk) return 0;
  return inst->files[file].last_record_length;
}

// Reads in file order, without an index. A deleted first record is still returned, with *deleted
// set to 1.
int isam_read_first(int file, void* buffer, int* deleted, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_file(inst, file);
  if (status != kOk) return status;
  FileEntry& entry = inst->files[file];
  if (shared(*inst)) {
    status = read_data_header(*inst, file);
    if (status != kOk) return status;
  }
  if (entry.header.record_count == 0) return kNoRecords;
  int32_t first = first_record_offset(entry.header);
  RecordHeader header;
  status = read_record(*inst, file, first, buffer, header);
  if (status == kOk && deleted != nullptr) *deleted = header.status == kDeletedMark ? 1 : 0;
  // The cursor is set even when the read failed, unlike in isam_read_next, which moves it only on
  // success.
  entry.cursor_number = 1;
  entry.cursor_offset = first;
  return status;
}

// A cursor_number of 0 means no position yet, so isam_read_first or an add must come first.
int isam_read_next(int file, void* buffer, int* deleted, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_file(inst, file);
  if (status != kOk) return status;
  FileEntry& entry = inst->files[file];
  if (entry.cursor_number == 0) return kNoFileCursor;
  if (shared(*inst)) {
    status = read_data_header(*inst, file);
    if (status != kOk) return status;
  }
  // Tested against the header just read in shared mode, so records added by other users are
  // reached too.
  if (entry.cursor_number >= entry.header.record_count) return kAtLastRecord;
  RecordHeader header;
  status = read_record_header(*inst, file, entry.cursor_offset, header);
  if (status != kOk) return status;
  // The current record's length leads to the next: offset 1000 and length 50 give 1050 plus
  // kRecordHeaderBytes. The sum is 64-bit so it cannot wrap, and read_record refuses offsets too
  // large for the 32-bit cursor.
  int64_t next = static_cast<int64_t>(entry.cursor_offset) + kRecordHeaderBytes + header.length;
  status = read_record(*inst, file, next, buffer, header);
  if (status != kOk) return status;
  if (deleted != nullptr) *deleted = header.status == kDeletedMark ? 1 : 0;
  entry.cursor_number += 1;
  entry.cursor_offset = static_cast<int32_t>(next);
  return kOk;
}
