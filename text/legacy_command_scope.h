#pragma once
// What the legacy store's text commands (15 import, 16 add, 17 listing)
// share: their status codes, the start of a command on the work descriptor,
// the open file set and the two work texts, each released on every path.
//
// The three commands run one after another on the one work descriptor
// (legacy::work_file_set). Each starts with its `touched` byte and its
// change state cleared, so that nothing a previous command left there makes
// the close of this one write: a listing after an import stays a pure read.
#include <cstdint>

#include "legacy/legacy_status.h"

#include "legacy/request_block.h"

namespace legacy {

// Status codes of the text commands besides those of the store operations
// (the numbers of the parser's codes of objstore/object_text.h where they
// mean the same).
// 15, 16: a slot or "type" line before the first "object" line: it has no
// object to go into, and nothing is written.
inline constexpr uint32_t kNoObjectForLine = 1;
// 15, 16: the text file or its blanked copy does not open.
inline constexpr uint32_t kTextCannotOpen = 26;
// 15, 16: the text ends inside a multi-line value.
inline constexpr uint32_t kOpenValueAtEnd = 27;
// 15, 16: a line outside a multi-line value has no ':'.
inline constexpr uint32_t kNoColon = 29;
// 15, 16: closing the blanked copy failed; 17: the listing could not be
// written whole.
inline constexpr uint32_t kTextCloseFailed = 30;
// 15, 16: a line outside a multi-line value has an empty name.
inline constexpr uint32_t kEmptyName = 31;
// 15, 16: a continuation line has a name.
inline constexpr uint32_t kNamedContinuation = 32;
// 15, 16: the error report file cannot be created.
inline constexpr uint32_t kReportNotCreated = 33;
// 17: the listing file cannot be created (or is a member file of the set).
inline constexpr uint32_t kListingNotCreated = 34;
// 17: walking the objects or slot values failed.
inline constexpr uint32_t kWalkFailed = 35;
// 17: an object, its type or one of its slots cannot be written so that the
// import reads it back as it is (a message names the object and the slot).
inline constexpr uint32_t kListingWouldNotReadBack = 48;
// 16: the five data files could not all be backed up; nothing changed.
inline constexpr uint32_t kBackupFailed = legacy::kImportBackupFailed;

// The number of a text command that ran out of memory: the work texts could
// not be taken, or a store operation could not make its copies. 15, 16: the
// code of a failed slot write; 17: that of a failed walk.
inline constexpr uint32_t kImportOutOfMemory = 5;
inline constexpr uint32_t kListingOutOfMemory = kWalkFailed;

// Clears the descriptor's `touched` byte and change state, and the import's
// flag, error code and line count.
void begin_text_command(obj_request& request);

// The file set of one command, open from a successful open or create until
// close() or the end of the scope.
class OpenFileSetScope {
 public:
  OpenFileSetScope(obj_request& request, const char* base) : request_(request), base_(base) {}
  ~OpenFileSetScope();
  OpenFileSetScope(const OpenFileSetScope&) = delete;
  OpenFileSetScope& operator=(const OpenFileSetScope&) = delete;

  // obj_create_file_set / obj_open_file_set; the status.
  uint32_t create();
  uint32_t open();
  // obj_close_file_set when open (else 0); the status.
  uint32_t close();

 private:
  obj_request& request_;
  const char* base_;
  bool open_ = false;
};

// The request's scratch_name and scratch_value (6144 bytes each, empty),
// taken with zq_falloc and released with zq_ffree; `names` false takes only
// scratch_value.
class WorkTextsScope {
 public:
  WorkTextsScope(obj_request& request, bool names);
  ~WorkTextsScope() { release(); }
  WorkTextsScope(const WorkTextsScope&) = delete;
  WorkTextsScope& operator=(const WorkTextsScope&) = delete;

  bool taken() const { return taken_; }
  void release();

 private:
  obj_request& request_;
  bool taken_ = false;
};

// Closes a stream of the block when it is open; true when it closed without
// error (or was not open).
bool close_block_stream(FILE*& stream);

}  // namespace legacy
