#pragma once
// A read of a data file's records that needs no index and no engine
// instance: the bytes from the first record offset to the end of the file,
// cut into records as the engine writes them (engine/data_file.h) and
// unscrambled as the engine stores them (engine/scramble.h).
//
// The walk goes by the file's size, not by the header's counts: a file whose
// writer was killed before close holds records behind the end offset its
// header gives. It stops where the bytes stop being records and says where
// and why; bytes that are all zero from there to the end of the file are
// unused space, not damage, and so is a record that a killed writer left
// unfinished in a file grown ahead, with the zeros after it
// (engine/data_file.h). It also says whether the header (record count,
// deleted count, end offset) agrees with what it found.
//
// The file is read with pread (through engine/system_calls.h, so a test's
// fault hook sees the reads) on a descriptor opened O_RDONLY: nothing is
// written.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/instance.h"

namespace isam {

struct ScannedRecord {
  int64_t offset = 0;               // of its 3-byte record header
  bool deleted = false;             // status 'd'; else live (status blank)
  bool after_gap = false;           // found behind bytes that are no records (see `resync`)
  std::vector<unsigned char> bytes; // the data, exactly its stored length
};

// Where the records end.
enum class ScanEnd {
  kEndOfFile,   // the last record ends where the file ends
  kUnusedTail,  // after the last record only zero bytes follow
  kDamage,      // the bytes at `end` are no record (see `stop`)
  kUnreadable,  // the file or its header cannot be read (see `stop`)
};

struct DataFileScan {
  DataHeader header;                  // as the file gives it
  int64_t file_size = 0;
  std::vector<ScannedRecord> records; // in file order, live and deleted
  int64_t end = 0;                    // offset after the last record found
  ScanEnd how = ScanEnd::kUnreadable;
  std::string stop;                   // why the records stop, when not at their end
  std::vector<std::string> header_disagreements;  // one sentence each
  int64_t gap_bytes = 0;              // bytes passed over to resynchronise

  bool records_whole() const { return how == ScanEnd::kEndOfFile || how == ScanEnd::kUnusedTail; }
  bool sound() const { return records_whole() && header_disagreements.empty(); }
};

// Scans the data file at `path`; `scrambled` as the file's scramble flag.
// Never fails: what could not be read is told in the result. With `resync`,
// a walk that meets bytes that are no record looks further on for the first
// offset from which whole records follow one another again (four of them,
// or fewer running exactly to the end of the file or to unused space) and
// takes those too, marked `after_gap`; the result still tells where and why
// the records first stopped.
DataFileScan scan_data_file(const std::string& path, bool scrambled, bool resync = false);

}  // namespace isam
