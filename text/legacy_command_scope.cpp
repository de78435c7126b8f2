/*
 * Holds what a text command acquires on the shared request block and gives it back when the scope
 * ends. A command first calls begin_text_command, then opens its file set through OpenFileSetScope
 * and takes its work texts through WorkTextsScope. Both scopes can also be ended early by hand,
 * after which their destructors do not release the same thing again.
 */
#include "text/legacy_command_scope.h"

#include "legacy/file_set.h"
#include "legacy/legacy_status.h"
#include "objstore/object_text.h"
#include "tulvex32/services.h"

namespace legacy {

// The codes the import shares with the parser and with the store's table.
static_assert(kTextCannotOpen == uint32_t{OB_TEXT_CANNOT_OPEN});
static_assert(kOpenValueAtEnd == uint32_t{OB_TEXT_OPEN_VALUE_AT_END});
static_assert(kNoColon == uint32_t{OB_TEXT_NO_COLON});
static_assert(kTextCloseFailed == uint32_t{OB_TEXT_CLOSE_FAILED});
static_assert(kEmptyName == uint32_t{OB_TEXT_EMPTY_NAME});
static_assert(kNamedContinuation == uint32_t{OB_TEXT_NAMED_CONTINUATION});
static_assert(kReportNotCreated == uint32_t{OB_TEXT_REPORT_NOT_CREATED});
// These numbers serve two meanings each, so the caller needs the command to tell them apart.
static_assert(kNoObjectForLine == uint32_t{kObjectNotFound} && kTextCannotOpen == uint32_t{kNoFileSet});
static_assert(kListingNotCreated == uint32_t{kCreateNoFileSet} && kWalkFailed == uint32_t{kSourceReadFailed});

void begin_text_command(obj_request& r) {
  r.file_set->touched = 0;
  r.file_set->change_state = 0;
  r.continuing = 0;
  r.import_error = 0;
  r.line_number = 0;
}

// The status is dropped here; a command that must report a failed close calls close() itself.
OpenFileSetScope::~OpenFileSetScope() { close(); }

uint32_t OpenFileSetScope::create() {
  const uint32_t status = obj_create_file_set(request_, base_);
  open_ = status == kOk;
  return status;
}

uint32_t OpenFileSetScope::open() {
  const uint32_t status = obj_open_file_set(request_, base_);
  open_ = status == kOk;
  return status;
}

uint32_t OpenFileSetScope::close() {
  if (!open_) return kOk;
  // Cleared before the call, so that a failed close is not tried again by the destructor.
  open_ = false;
  return obj_close_file_set(request_, base_);
}

WorkTextsScope::WorkTextsScope(obj_request& r, bool names) : request_(r) {
  r.scratch_value = static_cast<char*>(zq_falloc(kTextSize, &r.scratch_value_handle));
  if (names) r.scratch_name = static_cast<char*>(zq_falloc(kTextSize, &r.scratch_name_handle));
  // When just one text was obtained this is false, and the destructor still releases that one.
  taken_ = r.scratch_value != nullptr && (!names || r.scratch_name != nullptr);
}

void WorkTextsScope::release() {
  zq_ffree(request_.scratch_value_handle);
  zq_ffree(request_.scratch_name_handle);
  request_.scratch_value = request_.scratch_name = nullptr;
  request_.scratch_value_handle = request_.scratch_name_handle = nullptr;
  taken_ = false;
}

bool close_block_stream(FILE*& stream) {
  if (stream == nullptr) return true;
  const bool closed = ftFclose(stream) == 0;
  // Cleared even when closing failed, because the stream may not be used again; a second call then
  // returns true, so the first result is the one to keep.
  stream = nullptr;
  return closed;
}

}  // namespace legacy
