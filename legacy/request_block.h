#pragma once
// The request block: every legacy request travels in the one process-wide
// obj_request. An export (or an internal caller) writes the command code and
// its arguments into the block, submits it (legacy/dispatcher.h) and reads
// the results and `status` back from it.
//
// The descriptor of an open file set, obj_file_set, is allocated by the
// open-file-set manager and declared with it (tulvex32/open_file_sets.h).
//
// Sizes of the block's texts: names and texts are NUL-terminated and fill at
// most their field less one byte (object names 127 characters, slot names and
// value texts 6143).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "tulvex32/open_file_sets.h"
#include "zqlista/zqlista.h"

namespace legacy {

inline constexpr size_t kTextSize = 6144;          // value texts, type texts, name lists
inline constexpr size_t kObjectNameSize = 128;     // object names, terminator included
inline constexpr size_t kPathSize = 512;           // resolved paths, terminator included
inline constexpr size_t kObjectRecordSize = 6278;  // 135 + 6143
inline constexpr size_t kSlotRecordSize = 6166;
inline constexpr size_t kWorkingAreaSize = 7680;  // three 512-byte paths and a 6144-byte line

}  // namespace legacy

struct obj_request {
  double number;                    // number argument (add, replace) or result (get)
  uint32_t line_number;             // line counter of the text import
  char* candidates;                 // candidate list of a match among candidates
  char* result_text;                // result list (9, 12, 13, 14); heap copy of a name (31, 32)
  const char* const* descriptions;  // match descriptions, ended by an empty text
  obj_file_set* file_set;           // the file set the request works on
  void* object_record;              // current object record, 6278 bytes
  void* slot_record;                // current slot record, 6166 bytes
  void* scratch_value_handle;
  void* scratch_name_handle;
  void* object_record_handle;
  void* slot_record_handle;
  char* scratch_value;  // 6144 bytes while an upgrade or text import runs
  char* scratch_name;
  FILE* input_file;  // streams of the text import and listing
  FILE* report_file;
  uint32_t status;                     // legacy::Status of the last request
  int32_t engine_status;               // last engine result of the request; 0 when none
  uint32_t command;                    // 1 to 32
  uint32_t continuing;                 // text import working flag
  uint32_t import_error;               // text import working error code
  uint32_t inherit_mode;               // 1: value lookups follow the type list; 2: not
  int32_t engine_instance;             // engine instance of every engine call
  char slot_name[legacy::kTextSize];   // slot name; type text of command 1; selection of 17
  char value_text[legacy::kTextSize];  // value text; type text of `type`; ancestors of 27
  char working_area[legacy::kWorkingAreaSize];
  char object_name[legacy::kObjectNameSize];
  char value_type;  // 'f', 'c', 'x'; 0 before a lookup has set it
  char spare;
};

namespace legacy {

// What travels beside the block and is not part of it: the capacities of the
// caller buffers that result_text and candidates point to, the mutex, the
// descriptor of requests that do not go through the manager, the bound-file
// table and whether the store runs in shared mode.
struct RequestContext {
  obj_request* block = nullptr;
  size_t result_capacity = 0;      // bytes at result_text (list and match requests)
  size_t candidates_capacity = 0;  // bytes at candidates
  obj_file_set work_file_set{};
  ZqList2* bound_names = nullptr;
  ZqList2* bound_values = nullptr;
  bool shared = false;  // started with command 19
};

// The process-wide context; its block is null outside start-up and shut-down.
RequestContext& request_context();
// The process-wide request block, or null before start-up.
inline obj_request* request_block() { return request_context().block; }
// The one process-wide recursive mutex. Exports hold it from filling the
// block until they have read their results; dispatches and the manager's
// callbacks take it again.
std::recursive_mutex& request_mutex();

// Copies `text` into a field of `capacity` bytes; false (field emptied) when
// it does not fit whole.
bool copy_field(char* field, size_t capacity, const char* text);

}  // namespace legacy
