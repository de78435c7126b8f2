#pragma once
// The error numbers of the current store, kept process-wide by the container
// library (FTError).
namespace objstore::current {

enum ErrorCode : int {
  kNoError = 0,
  kObjectNotFound = 1,     // also: object file or slot catalogue missing in reads
  kSlotNotFound = 3,       // also: no value, no type, end of a walk
  kEntryWithoutObject = 4,
  kSlotPresent = 5,
  kFileNotFound = 9,       // create object
  kObjectPresent = 10,     // create object, still a success
  kNoContainer = 26,
  kSlotNameMissing = 31,
};

void set_error(int code);
int error();

}  // namespace objstore::current
