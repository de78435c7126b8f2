#pragma once
// The status codes of the legacy store: the one table of every value a
// request leaves in obj_request::status. Internal operations return these
// (0 success); the exports return 1 when the status is 0, else 0.
#include <cstdint>

namespace legacy {

enum Status : uint32_t {
  kOk = 0,
  kObjectNotFound = 1,       // no such object; a list or match found nothing; no further object
  kSlotNotFound = 3,         // no such slot, nothing to return, empty type text; object deleted had no slots
  kObjectWriteFailed = 4,    // deleting or adding an object record failed (type changes, deletion)
  kSlotWriteFailed = 5,      // deleting or adding a slot record failed; slot too long for its record
  kSlotExists = 8,           // create slot: the slot is there already
  kObjectAddFailed = 9,      // create object; adding a record to a new data file (upgrade)
  kObjectExists = 10,        // create object: the name is taken
  kBadCommand = 11,           // command code outside 1 to 32
  kEngineStartFailed = 12,   // starting the engine instance or its locking failed
  kControlWriteFailed = 17,  // positioning in or writing the control file failed
  kObjectCloseFailed = 18,   // closing the object data file failed
  kSlotCloseFailed = 19,     // closing the slot data file failed
  kMemberFileBase = 20,      // 20 + N: member file .d0N missing, or creating or opening it failed
  kObjectDataFile = 21,
  kSlotDataFile = 22,
  kObjectIndexFile = 23,
  kSlotIndexFile = 24,
  kControlFile = 25,          // also: the control header is not of the current version
  kNoFileSet = 26,            // the manager gave no file set (or the path does not fit)
  kCreateNoFileSet = 34,      // the manager gave no file set when asked to create one; the
                              // listing file cannot be created (text listing)
  kSourceReadFailed = 35,     // reading records failed: the source records of an upgrade or repair,
                              // or a damaged slot record met by a value read or a slot walk
  kImportBackupFailed = 36,   // add objects: the data files could not all be backed up; nothing changed
  kNewDataCreateFailed = 37,  // creating the new data file failed (upgrade)
  kSourceIndexOpenFailed = 38,
  kSourceDataOpenFailed = 39,
  kObjectRebuildFailed = 41,  // upgrade of the object files failed
  kSlotRebuildFailed = 42,    // upgrade of the slot files failed
  kRebuildOpenFailed = 43,    // opening a data file for an index (re)build failed
  kRebuildCloseFailed = 44,   // closing a data file after an index (re)build failed
  kIndexBuildFailed = 45,
  kObjectIndexRebuildFailed = 46,  // at close
  kSlotIndexRebuildFailed = 47,    // at close
};

}  // namespace legacy
