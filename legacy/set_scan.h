#pragma once
// A read of a legacy file set that does not depend on its indexes: both data
// files in file order, every record's bytes exactly as stored
// (engine/record_scan.h), decoded as object and slot records
// (legacy/record_format.h) and checked to be whole and consistent; then a
// walk of each index in key order and a search of each live record by its
// own key, to tell whether the indexes reach exactly the live records.
//
// What is checked, each failure one problem naming the record:
//   * the data files: records up to the end of the file, the header agreeing
//     with them (engine/record_scan.h);
//   * an object record: at least the 135 bytes of its fixed part, a number
//     of 1 or more and not above the last number given out, the name ended
//     inside its 128 bytes, the type text ended by the record's last byte
//     and holding no other NUL; numbers and names unique among live objects;
//   * a slot record: at least its 23 fixed bytes, a kind 'f', 'c' or 'x', its
//     name of L characters and the name's NUL inside the record, for 'c' and
//     'x' with V above 0 the V characters of the value inside it (followed
//     by the terminator byte, or by nothing in a record the upgrade of an
//     older version wrote), no NUL inside name or value, an owner that is a
//     live object, no other live slot of that owner with the same name;
//   * the control file: its 36-byte header and a known version;
//   * each index: every key leads to a record of its data file, every live
//     record is reached by exactly one key and found by a search for its own
//     key. The walk is bounded by the records the data file holds, so it ends
//     even when the index goes round.
// Older versions (7839, 13909) are read in their own layout, as the upgrade
// reads them, without being upgraded: nothing is written. The index walk
// opens the files read only through the engine, in the legacy store's
// instance when it is started (else in one of its own), holding the
// store's request lock.
#include <cstdint>
#include <string>
#include <vector>

namespace legacy {

struct ScannedSlot {
  int64_t offset = 0;  // of its record in B.d02
  uint32_t owner = 0;
  std::string name;
  char kind = 0;       // 'f', 'c' or 'x'
  std::string text;    // for 'c' and 'x'
  double number = 0;   // for 'f'
};

struct ScannedObject {
  int64_t offset = 0;  // of its record in B.d01
  uint32_t number = 0;
  std::string name;
  std::string type;
  std::vector<ScannedSlot> slots;  // live and readable, in file order
};

struct SetScan {
  bool any_member = false;        // at least one of B.d01 .. B.d05 exists
  bool members[6] = {};           // members[n]: B.d0n exists
  uint32_t version = 0;           // of the control file, 0 when unread
  std::vector<ScannedObject> objects;        // live and readable, in file order
  std::vector<ScannedSlot> unowned_slots;    // live, readable, owner no readable live object
  long long unreadable_records = 0;          // live records that could not be decoded
  // Problems of the records and data files, and of the rest (indexes,
  // control file, missing members): one sentence each, naming the record.
  std::vector<std::string> record_problems;
  std::vector<std::string> other_problems;

  bool sound() const { return any_member && record_problems.empty() && other_problems.empty(); }
  std::vector<std::string> problems() const;
  std::size_t slot_count() const;
};

// How far the read goes.
struct ScanDepth {
  bool indexes = true;  // walk the indexes too
  bool resync = false;  // read on behind bytes of a data file that are no records (engine/record_scan.h)
};

// Scans the set at `base` (used as given: a path without member suffix).
SetScan scan_file_set(const std::string& base, ScanDepth depth = {});

}  // namespace legacy
