#pragma once
// The check of a legacy file set against its data files (the export is
// objstore_check_file_set, include/objstore/file_set_check.h).
//
// For each data file (objects: B.d01 and its index B.d03; slots: B.d02 and
// B.d04), opened read only in the store's engine instance:
//   1. file order, twice: isam_read_first/next into a buffer filled with 0x00
//      and then with 0xFF before each read. A record's bytes are the same in
//      both walks and the bytes after it are not, so the two buffers give
//      the exact length stored for each record, which is compared with the
//      lengths its fields claim (legacy/record_format.h).
//   2. key order: isam_first_by_key/next_by_key over key 0. Every key must
//      lead to a record met in step 1 (records are recognised by their
//      bytes); a read that fails, or that gives bytes of no record, is a key
//      pointing at nothing; a key of a deleted record is counted, not damage.
//   3. each live record is searched by its own key (isam_find_by_key, then
//      through equal keys): it must be found.
// Also: the control file's version, its mark of a clean close (a set not
// closed cleanly is noted, not damage) and last object number, object numbers
// unique and given out, the owner of every live slot a live object.
//
// Nothing is written: isam_open_for_update is 0 while the check runs (and
// put back afterwards), so every member file is opened O_RDONLY.
#include <string>
#include <vector>

namespace legacy {

struct RecordFileCheck {
  long long records = 0;
  long long live = 0;
  long long deleted = 0;
  long long reachable = 0;
  long long keys = 0;
  long long keys_dangling = 0;
  long long keys_deleted = 0;
  long long damaged = 0;
};

enum class CheckVerdict { kSound = 0, kDamaged = 1, kUnreadable = 2 };

struct FileSetCheck {
  CheckVerdict verdict = CheckVerdict::kSound;
  int version = 0;
  RecordFileCheck objects;
  RecordFileCheck slots;
  long long orphan_slots = 0;
  long long duplicate_numbers = 0;
  int first_engine_status = 0;
  std::vector<std::string> findings;  // the first ones, one line each
  long long findings_count = 0;       // all of them
};

// Checks the set at `base` (used as given). Holds the request mutex.
FileSetCheck check_file_set(const char* base);

}  // namespace legacy
