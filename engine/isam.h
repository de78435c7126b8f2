#pragma once
// The storage engine as the legacy store sees it: an indexed-sequential file
// manager of data files (records in append order) and index files (up to 8
// B-tree keys each, at most 5 index files per data file).
//
// Conventions:
//   - Every operation takes the instance number last and returns a
//     non-negative result (0, or the instance, file or index slot number it
//     produced) or a negative status of engine/isam_status.h. Nothing is
//     printed and no error text is kept.
//   - `file` is a data file number 0..199 of the instance, `slot` the index
//     slot 0..4 of that data file, `key` the key number 0..7 of the index file.
//   - Record buffers are the caller's and must hold the longest record of the
//     file; isam_set_record_capacity lets the engine enforce that on files
//     that may be damaged. `deleted` outputs are 1 for a record marked deleted.
//   - Calls on one instance come from one thread at a time. The scramble
//     flags and isam_open_for_update are process-wide.
//   - File formats: engine/data_file.h (data file and record),
//     engine/index_format.h (index file, key descriptor, node),
//     engine/block_io.h (signature, transfers), engine/scramble.h (scrambling),
//     engine/locking.h (shared mode and its regions).
#include <cstdint>

#include "engine/isam_status.h"

// One field definition of a data file, stored unchanged after the header.
// Creation sets `size` from the type letter (H h: 2; L U f i l: 4; c: 1; d: 8).
struct __attribute__((packed)) isam_field_def {
  char type;
  char caller_bytes[33];  // not read by the engine
  int32_t size;
};
static_assert(sizeof(isam_field_def) == 38);

// The 107-byte definition of one key of a new index file.
struct __attribute__((packed)) isam_key_def {
  uint32_t node_order;             // 0 = choose; else 2..32000. Creation stores M here.
  char segment_types[20];          // c h H i l L U f d s n
  uint16_t segment_lengths[20];    // read for s and n; creation sets the others
  uint16_t segment_offsets[20];    // where each segment starts in the record, <= 65500
  int16_t segment_count;           // 1..20
  char cursor_flag;                // 'y' or 'n' (upper case accepted and lowered)
};
static_assert(sizeof(isam_key_def) == 107);

// 1: existing files are opened for reading and writing; anything else: read only.
extern int isam_open_for_update;

// ---- instances --------------------------------------------------------------

// The lowest free instance 0..9, or -4000 (none free), -74, -75 (no memory).
// Clears the scramble flags of file numbers 0..199 for every instance.
int isam_open_instance();
// 'y'/'Y' switches shared mode on (-206 when on already, -207 no memory),
// 'n'/'N' off; -200 for another letter, -223 without byte-range locks.
int isam_set_sharing(char mode, int instance);
// Frees the work buffers of the instance (node buffers, path stack,
// separator buffer). Comes before isam_close_instance.
void isam_release_work_area(int instance);
// Frees the lock table and gives the number back. Open files are not closed.
void isam_close_instance(int instance);
// The process-wide scramble flag of a file number 0..200; other numbers are
// ignored (set) or read as 0 (get).
void isam_set_scramble(int file, int flag);
int isam_get_scramble(int file);
// The size of the record buffers the caller passes for this data file; record
// reads refuse longer records (-1029), and index files whose key segments reach
// past it are refused (-1020 at open, -59 at create), and so is a file whose
// fixed record length exceeds it (-1013 here and from every add; the capacity
// stays declared). 0 (the default after open) checks only the 65000-byte limit
// of the format.
int isam_set_record_capacity(int file, int capacity, int instance);

// ---- engine files -------------------------------------------------------------

// New data file: record length 1..65499 or -1 (variable). Returns the file number.
int isam_create_data_file(const char* path, int record_length, int field_count, isam_field_def* fields,
                          int instance);
// New index file over data file `file` with `key_count` keys; the definitions
// are completed in place (node order -> M, lengths of fixed types). Returns the slot.
int isam_create_index(int file, const char* path, int key_count, isam_key_def* keys, int instance);
// isam_create_index, then keys for every record of the data file, deleted ones
// included (-17 and no index file when the data file is empty).
int isam_build_index(int file, const char* path, int key_count, isam_key_def* keys, void* record_buffer,
                     int instance);
int isam_open_data_file(const char* path, int instance);
// `key_flags`: one 'y' (key with a cursor) or 'n' per key of the index file.
int isam_open_index(int file, const char* path, const char* key_flags, int instance);
// Writes what is pending, closes the data file and its index files, clears the
// file number's scramble flag.
int isam_close_file(int file, int instance);
// Squeezes deleted records out in place and rebuilds every open index;
// -19 when nothing is deleted. `removed` receives the number removed.
int isam_compact_data_file(int file, void* record_buffer, int* removed, int instance);
// Opens a data file and recounts its records into the header: the records
// from the first one up to the last whole one (a live or deleted mark, a
// length 1..65000 within `capacity`, data inside the file); the end offset is
// set after it, and bytes after it are left in place for new records to
// overwrite. `capacity` is the size of `record_buffer` and becomes the file's
// record capacity (0: unchecked, the buffer must hold 65000 bytes); -1013 when
// no record is found and the header's fixed length exceeds it. Returns the
// file number; the file stays open with scrambling switched on.
int isam_recover_data_file(const char* path, void* record_buffer, int capacity, int instance);

// Compacts into a new file: writes the live records of `file`, in file order
// and each as it is stored, into a new data file at `path` (a file left there
// earlier is replaced), with the same signature, record length and field
// definitions and a header counting them; the new file is complete and closed
// when this returns, `file` is not changed. The new file holds the bytes
// isam_compact_data_file would leave in `file`. -19 (and no new file) when
// nothing is deleted; `removed` receives the number of records left out.
int isam_compact_data_file_to(int file, const char* path, void* record_buffer, int* removed, int instance);
// Recovery of a data file whose writer was killed: recounts its records as
// isam_recover_data_file does, but accepts behind the last whole record only
// what a write cut short leaves (fewer than 3 bytes, or a record header whose
// data runs past the end of the file), and only an end at or after the one
// the header records; anything else is damage, not a cut write, and gives
// -1029 with the file closed and unchanged. Then writes the header and cuts
// the file after the last whole record, so that later records are appended
// at its end. Returns the file number; the file stays open, scrambling on.
int isam_recover_cut_data_file(const char* path, void* record_buffer, int capacity, int instance);
// The tests of isam_recover_cut_data_file alone: 0 when it would recover the
// file, else its status; the file is closed again unchanged.
int isam_check_cut_data_file(const char* path, void* record_buffer, int capacity, int instance);

// ---- records ------------------------------------------------------------------

// Appends a record and inserts its keys into every open index. `check` 'y' or
// 'Y' skips the duplicate test; any other letter refuses a record whose segment
// values equal an existing key (-222). A record longer than 4093 bytes is
// scrambled and unscrambled in place while it is written, so it must not be
// read meanwhile.
int isam_add_record(int file, void* record, int length, char check, int instance);
// Marks the record at the cursor of `key` deleted (-21 when it already is).
int isam_delete_current(int file, int slot, int key, int instance);
// Marks the record at record offset `offset` deleted, as isam_delete_current
// marks the record at a key's cursor (-21 when it already is; -1028 or -1029
// when no record header is there). Record offsets stay valid until the file
// is compacted.
int isam_delete_record_at(int file, int offset, int instance);
// The record offset of the record at the cursor of `key` (the one a find or
// a step by key read last); -10 without a usable cursor.
int isam_current_record_offset(int file, int slot, int key, int instance);
// The record offset of the file-order cursor: the record read last in file
// order, or added last; -76 when there is none.
int isam_record_offset(int file, int instance);
int isam_read_first(int file, void* buffer, int* deleted, int instance);
// -4 after the last record, -76 without a current record.
int isam_read_next(int file, void* buffer, int* deleted, int instance);
// The data length of the record read last from data file `file` into a
// caller's buffer, by any read (file order, by key, find, and the reads of
// compaction and recovery): the bytes of the buffer that are the record.
// Bytes after them are whatever the buffer held before. 0 when the last read
// failed, when nothing was read since the file was opened, or for a file
// number that is not open.
int isam_record_length(int file, int instance);

// ---- key cursor -----------------------------------------------------------------

int isam_first_by_key(int file, int slot, int key, void* buffer, int* deleted, int instance);
int isam_last_by_key(int file, int slot, int key, void* buffer, int* deleted, int instance);
// At the end: -11 with the last record in the buffer.
int isam_next_by_key(int file, int slot, int key, void* buffer, int* deleted, int instance);
// At the beginning: -12 with the first record in the buffer.
int isam_previous_by_key(int file, int slot, int key, void* buffer, int* deleted, int instance);
// `key_value`: segment values packed in segment order. -13 when none is equal.
int isam_find_by_key(int file, int slot, int key, const void* key_value, void* buffer, int* deleted,
                     int instance);
// The first key whose first `part_count` segments equal the key value, the
// last of them compared over `last_part_length` bytes when it is a text.
int isam_find_by_key_part(int file, int slot, int key, const void* key_value, int part_count,
                          int last_part_length, void* buffer, int* deleted, int instance);
