#pragma once
// Engine instances: the pool of 10 instances, each with its table of 200 file
// control entries and its work area, and the process-wide settings (scramble
// flags, open mode). Also the argument checks that every operation shares.
#include <cstdint>

#include "engine/file_map.h"
#include "engine/isam_status.h"
#include "engine/read_ahead.h"

namespace isam {

inline constexpr int kInstanceCount = 10;
inline constexpr int kFileCount = 200;
inline constexpr int kScrambleFlagCount = 201;  // file numbers 0..200
inline constexpr int kIndexSlots = 5;
inline constexpr int kPathWords = 50;           // path stack: up to 49 branch levels and -1
inline constexpr int kSeparatorBytes = 5124;    // 20 segments of 256 bytes and a record offset

// In-memory copy of the 20-byte data file header (layout in engine/data_file.h).
struct DataHeader {
  int32_t record_count = 0;   // records added, deleted ones included
  int32_t deleted_count = 0;
  int32_t record_length = 0;  // fixed length, or -1
  int32_t end_offset = 0;     // where the next record goes
  int32_t field_area_length = 0;
};

struct IndexHandle;  // engine/index_handle.h
struct LockTable;    // engine/locking.h

// File entry states.
inline constexpr char kEntryNeverOpened = 0;
inline constexpr char kEntryFree = 'u';
inline constexpr char kEntryClean = 'n';    // header in memory equals the file
inline constexpr char kEntryChanged = 'y';  // header changed, written at close

// One open data file and the index files open on it.
struct FileEntry {
  char state = kEntryNeverOpened;
  DataHeader header;
  int16_t handle = -1;
  IndexHandle* indexes[kIndexSlots] = {};
  int16_t index_count = 0;
  int32_t cursor_offset = 0;  // file offset of the file-order cursor's record
  int32_t cursor_number = 0;  // its 1-based number; 0 = no current record
  int32_t record_capacity = 0;  // size of the caller's record buffers; 0 = not declared
  int32_t last_record_length = 0;  // data length of the record read last; 0 after a failed read
  // Exclusive mode: the bytes the file is known to hold (it is grown ahead of
  // its records, engine/data_file.h), -1 until taken; and whether it was grown
  // past its records, so that it is cut back to its end offset.
  int64_t reserved_end = -1;
  bool grown_ahead = false;
  RecordReadAhead read_ahead;   // exclusive mode only, when the mapping cannot serve a read
  FileMap map;                  // exclusive mode only
};

// Buffers of the index operations, sized for the largest node opened so far.
struct WorkArea {
  unsigned char* node_a = nullptr;  // capacity bytes: scratch for splits and new nodes
  unsigned char* node_b = nullptr;  // capacity + 4 bytes: current node of keys without a cursor
  uint32_t capacity = 0;            // largest node size + 4; 0 while no index was opened
  int32_t* path = nullptr;          // kPathWords node offsets, leaf's parent first, ended by -1
  unsigned char* separator = nullptr;  // kSeparatorBytes
};

struct Instance {
  FileEntry files[kFileCount];
  char sharing = 'n';
  LockTable* locks = nullptr;  // present only while sharing is on
  int32_t last_lock_position = 0;
  int32_t tolerance_digits = 3;
  WorkArea work;
};

// The instance with this number, or null outside 0..9.
Instance* instance_at(int number);

// Process-wide scramble flag of a file number (0 outside 0..200).
int32_t scramble_flag(int file);

inline bool shared(const Instance& inst) { return inst.sharing == 'y'; }

// File check: -61 outside 0..199, -62 when the entry is not open; -51 for an
// instance number outside 0..9.
int check_file(Instance* inst, int file);
// Index check: the file check, then -70 slot outside 0..4, -71 free slot;
// with a key number also -301 for one outside 0..key count-1.
int check_index(Instance* inst, int file, int slot);
int check_index_key(Instance* inst, int file, int slot, int key);
// Free entry search: the first entry in state 'u'; -51 when an entry that was
// never opened comes first; -52 when all are in use. Claims nothing.
int find_free_entry(Instance& inst);
// Makes the work buffers hold nodes of `node_size` bytes (statuses -69,
// -1006, -1007).
int size_work_buffers(Instance& inst, uint32_t node_size);

// Path stack of the work area.
void path_push(int32_t* path, int32_t offset);
int32_t path_pop(int32_t* path);

}  // namespace isam
