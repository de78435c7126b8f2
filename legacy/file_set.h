#pragma once
// File sets: create, open (with the upgrade of older versions), close (with
// the index rebuild after deletions), object numbering and the index builds.
// Formats: legacy/record_format.h.
//
// Each operation works on request.file_set with request.engine_instance and
// returns a legacy::Status. The record copy and the index builds leave the
// engine's result in request.engine_status; create, open and close keep
// engine results to themselves.
//
// Shared mode (the store started with command 19): every change of the
// object numbering reads the control header afresh and writes it back while
// holding a lock on the control file, so that processes sharing one set never
// give out one number twice. The bytes on disk are those of exclusive use.
#include <cstdint>
#include <string>

#include "legacy/request_block.h"

namespace legacy {

enum class RecordKind { kObject = 1, kSlot = 2 };

// "base.d0N"
std::string member_path(const char* base, int n);

uint32_t obj_create_file_set(obj_request& request, const char* base);
uint32_t obj_open_file_set(obj_request& request, const char* base);
uint32_t obj_close_file_set(obj_request& request, const char* base);

// A number for a new object: the top of the freed-number stack, else one
// above the last number given out. A stack entry that cannot be read (or that
// holds 0 or a number above the last one) is dropped and a new number taken.
uint32_t obj_new_object_number(obj_request& request);
// Stacks a freed number; 0 or kControlWriteFailed.
uint32_t obj_free_object_number(obj_request& request, uint32_t number);

uint32_t obj_upgrade_file_set(obj_request& request, const char* base, bool from_7839);
uint32_t obj_upgrade_records(obj_request& request, const std::string& source_data, const std::string& source_index,
                             const std::string& new_data, RecordKind kind, bool source_scrambled);
// Builds the index of a data file anew (an empty data file gets an empty
// index); the rebuild compacts the data file first.
uint32_t obj_build_index(obj_request& request, const std::string& data_path, const std::string& index_path,
                         RecordKind kind);
uint32_t obj_rebuild_index(obj_request& request, const std::string& data_path, const std::string& index_path,
                           RecordKind kind);
// In shared mode, serialises the object and slot requests of the processes
// that share a set: held for the length of one request, exclusive for one
// that changes the set. Does nothing in exclusive use.
class SharedRequestLock {
 public:
  SharedRequestLock(const obj_file_set& set, bool changes);
  ~SharedRequestLock();
  SharedRequestLock(const SharedRequestLock&) = delete;
  SharedRequestLock& operator=(const SharedRequestLock&) = delete;

 private:
  int fd_ = -1;
};

// Copies "base.from" to "base.to"; true on success.
bool obj_copy_member_file(const char* base, const char* from, const char* to);

}  // namespace legacy
