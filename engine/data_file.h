#pragma once
// Data files: records one after another in the order they were added.
//
// Data file (little-endian):
//
//   offset        size        content
//   ------------  ----------  ------------------------------------------------
//   0             4           signature (engine/block_io.h)
//   4             4           record count, i32: records added, deleted included
//   8             4           deleted count, i32
//   12            4           record length, i32: fixed length of every record,
//                             or -1 for records of any length
//   16            4           end offset, i32: where the next record goes
//   20            4           field area length, i32 = field count * 38 (<= 65000)
//   24            F           field definitions, 38 bytes each (isam_field_def:
//                             byte 0 type letter, bytes 34..37 i32 size)
//   24 + F        ...         records up to the end offset
//
// The 20 bytes at offset 4 are the header. Signature, header and field
// definitions are never scrambled.
//
// Record, at its record offset:
//
//   offset  size    content
//   ------  ------  -------------------------------------------------------
//   0       1       status: 0x20 live, 'd' deleted
//   1       2       data length, u16, 1..65000
//   3       length  the caller's bytes
//
// With the file's scramble flag set, the 3-byte record header is one scrambled
// piece (so its bytes are XORed with 17, 34, 51) and the data another, or two
// (the first 32500 bytes and the rest) when it is longer than 32500 bytes. A
// delete mark is a one-byte piece of its own (stored 'd' ^ 17 when scrambled).
// Record 1 starts at 24 + F; each next one 3 + data length bytes further.
//
// Transfers: a record of up to 4093 bytes is written with its header in one
// transfer (each still scrambled as its own piece), a longer one as header,
// then data in its pieces. In exclusive mode a record read takes the header
// and, in the same transfer, the record's fixed length of data (or 512 bytes
// for records of any length), and reads the rest only when the record is
// longer; such a transfer that fails gives the header's status. Reads in
// exclusive mode take the bytes from the file's mapping (engine/file_map.h)
// where it holds them, without a transfer, and otherwise go through the
// read-ahead buffer (engine/read_ahead.h); both give what the transfers give.
// Shared mode reads the header under its region lock, then the data.
//
// Growing ahead, exclusive mode: a record that reaches past the end of the
// file first grows the file by a large step (kGrowthStep or a sixteenth of
// the file, whichever is more) with reserved, zero-filled space
// (engine/grow_ahead.h), and is then stored through the file's writable mapping:
// its length and data first, its status byte last, so that the record is
// there, whole, the moment its status byte is. The file then holds zeros
// after its end offset; it is cut back to the end offset at close, at
// compaction and when sharing starts (cut_back_to_end). When the space
// cannot be reserved, or the mapping cannot take the record, the record is
// transferred as in shared mode (which never grows a file ahead).
//
// What a writer killed in exclusive mode leaves after its last whole record
// in a file grown ahead: a status byte 0 (never stored), then the record's
// length and data or part of them, then only zeros up to the file's end
// (unfinished_record_end). Such a tail holds no record that was ever
// acknowledged; recovery cuts it, and scans take it as unused space.
#include <cstdint>

#include "engine/instance.h"
#include "engine/locking.h"

namespace isam {

inline constexpr int32_t kDataHeaderOffset = 4;
inline constexpr int kDataHeaderBytes = 20;
inline constexpr int32_t kFieldAreaOffset = 24;
inline constexpr int kFieldDefBytes = 38;
inline constexpr int32_t kMaxFieldArea = 65000;
inline constexpr int32_t kMaxRecordLength = 65499;  // fixed length at creation
inline constexpr int kMaxWriteLength = 65000;
inline constexpr int kRecordHeaderBytes = 3;
inline constexpr int kRecordPiece = 32500;
inline constexpr unsigned char kLiveMark = ' ';
inline constexpr unsigned char kDeletedMark = 'd';

inline int32_t first_record_offset(const DataHeader& header) { return kFieldAreaOffset + header.field_area_length; }

struct RecordHeader {
  unsigned char status = kLiveMark;
  uint16_t length = 0;
};

void encode_header(const DataHeader& header, unsigned char bytes[kDataHeaderBytes]);
DataHeader decode_header(const unsigned char bytes[kDataHeaderBytes]);

// False when the caller declared a record capacity and the header's fixed
// record length exceeds it.
bool fixed_length_fits(const FileEntry& entry);

// Header transfers of an open entry (region (5, 4, 20) in shared mode).
// A read replaces the entry's header copy; -1003, -1013 (also for a deleted
// count above the record count, an end offset beyond the file's size, or a
// fixed record length above the declared capacity; the copy is then kept).
// `recounting` accepts counts and end offsets that do not add up, for recovery.
int read_data_header(Instance& inst, int file, bool recounting = false);
// -304, -1004.
int write_data_header(Instance& inst, int file);

// The record header at `offset` (region (5, offset, 3) in shared mode);
// -1028, -1029 (also for a length outside 1..65000 or above the capacity).
int read_record_header(Instance& inst, int file, int64_t offset, RecordHeader& header);
// The header, then the data into `buffer`; -1026, -1027 for the data.
int read_record(Instance& inst, int file, int64_t offset, void* buffer, RecordHeader& header);
// Exclusive mode: asks the processor to fetch the record at `offset` (its
// header and, in a file of fixed length, its data) from the file's mapping
// for a read soon after; nothing that can fail, nothing read.
inline void prefetch_record(const Instance& inst, int file, int64_t offset) {
  if (shared(inst)) return;
  const FileEntry& entry = inst.files[file];
  const int32_t fixed = entry.header.record_length;
  // Fetching more than a few lines ahead helps no read.
  const int length = kRecordHeaderBytes + (fixed >= 1 && fixed <= 1024 ? fixed : 0);
  entry.map.prefetch(entry.handle, offset, length);
}
// Writes a live record; -73 for a length outside 1..65000, -1022, -1024, -1025.
int write_record(Instance& inst, int file, int64_t offset, void* data, int length);

// The tail of a data file from a record offset to the file's end, of which
// `head` holds the first three bytes as stored (zeros where the file ends
// before them) and `available` is the length: when it starts like a record a
// killed writer left unfinished in a file grown ahead, the offset (from the
// record offset) after which every byte must be zero for it to be one; else
// -1. `flag` is the file's scramble flag.
int64_t unfinished_record_end(const unsigned char head[kRecordHeaderBytes], int64_t available, int flag);

// Shared mode: locks the whole index file of `slot` in `lock` and re-reads
// its key descriptors. 0 or the first failure.
int lock_index_file(Instance& inst, int file, int slot, ScopedRegion& lock);
// Shared mode, before a delete, next or previous by key: locks the header
// region, re-reads the header and gives -212 when the record count moved since
// it was last read; then locks the index file and re-reads its descriptors and
// the key's root node. The locks stay held by the two scopes.
int lock_for_cursor_change(Instance& inst, int file, int slot, int key, ScopedRegion& header_lock,
                           ScopedRegion& index_lock);

}  // namespace isam
