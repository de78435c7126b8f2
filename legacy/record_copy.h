#pragma once
// The member data files as the legacy store opens and creates them, and the
// copy of a data file's live records, in the order of its index, into a new
// data file: the upgrade of older versions rewrites each record on the way,
// fix files copies them whole.
#include <cstdint>
#include <functional>
#include <string>

#include "legacy/request_block.h"

namespace legacy {

// Objects (.d01, object record buffer, object key) or slots (.d02, slot
// record buffer, slot key).
enum class RecordKind { kObject = 1, kSlot = 2 };

// The size of the record buffer of a kind (6278 or 6166 bytes), and that
// buffer in the request block.
int record_capacity(RecordKind kind);
unsigned char* record_buffer(obj_request& request, RecordKind kind);

// Opens or creates an engine data file with block scrambling on (off when
// `scrambled` is false) and the record capacity of its kind; the file
// number, or a negative engine status.
int open_member_data_file(const std::string& path, RecordKind kind, bool scrambled, int instance);
int create_member_data_file(const std::string& path, RecordKind kind, int instance);

// Gives the bytes to add for one live record read into `record` (the kind's
// record buffer; `length` of its bytes are the record as stored): their
// length, with `bytes` pointing at them, or -1 when the record cannot be
// copied (35).
using RecordRewrite = std::function<int(unsigned char* record, int length, const unsigned char*& bytes)>;

// Creates `new_data` (scrambled) and adds to it, through `rewrite`, every
// live record of `source_data` in the order of the first key of
// `source_index`, with the flag 'y'. 0, or 37 (the new file cannot be
// created), 39 (the source cannot be opened), 38 (nor its index), 35 (a
// record cannot be read or copied), 9 (adding a record failed). Every engine
// result goes into the request's engine_status; both files are closed.
uint32_t copy_records_in_key_order(obj_request& request, const std::string& source_data,
                                   const std::string& source_index, const std::string& new_data, RecordKind kind,
                                   bool source_scrambled, const RecordRewrite& rewrite);

}  // namespace legacy
