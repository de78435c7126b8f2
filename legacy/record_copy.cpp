// Member data files and the copy of live records in key order.
#include "legacy/record_copy.h"

#include <cstring>

#include "engine/isam.h"
#include "legacy/legacy_status.h"
#include "legacy/record_format.h"

namespace legacy {

int record_capacity(RecordKind kind) {
  return static_cast<int>(kind == RecordKind::kObject ? kObjectRecordSize : kSlotRecordSize);
}

unsigned char* record_buffer(obj_request& r, RecordKind kind) {
  return static_cast<unsigned char*>(kind == RecordKind::kObject ? r.object_record : r.slot_record);
}

// Scrambling and capacity are set before the file number is handed out, so no record is read
// without them. The flag must match the way the file was written.
int open_member_data_file(const std::string& path, RecordKind kind, bool scrambled, int instance) {
  int file = isam_open_data_file(path.c_str(), instance);
  if (file < 0) return file;
  isam_set_scramble(file, scrambled ? 1 : 0);
  isam_set_record_capacity(file, record_capacity(kind), instance);
  return file;
}

int create_member_data_file(const std::string& path, RecordKind kind, int instance) {
  int file = isam_create_data_file(path.c_str(), -1, 0, nullptr, instance);
  if (file < 0) return file;
  // New files are scrambled whatever the source was, so copying an unscrambled file also converts
  // it.
  isam_set_scramble(file, 1);
  isam_set_record_capacity(file, record_capacity(kind), instance);
  return file;
}

uint32_t copy_records_in_key_order(obj_request& r, const std::string& source_data, const std::string& source_index,
                                   const std::string& new_data, RecordKind kind, bool source_scrambled,
                                   const RecordRewrite& rewrite) {
  int instance = r.engine_instance;
  int target = create_member_data_file(new_data, kind, instance);
  if (target < 0) {
    r.engine_status = target;
    return kNewDataCreateFailed;
  }
  int source = open_member_data_file(source_data, kind, source_scrambled, instance);
  if (source < 0) {
    r.engine_status = source;
    isam_close_file(target, instance);
    return kSourceDataOpenFailed;
  }
  int slot = isam_open_index(source, source_index.c_str(), "y", instance);
  if (slot < 0) {
    r.engine_status = slot;
    isam_close_file(target, instance);
    isam_close_file(source, instance);
    return kSourceIndexOpenFailed;
  }
  unsigned char* buffer = record_buffer(r, kind);
  size_t capacity = static_cast<size_t>(record_capacity(kind));
  uint32_t result = kOk;
  int deleted = 0;
  std::memset(buffer, 0, capacity);
  int read = isam_first_by_key(source, slot, 0, buffer, &deleted, instance);
  r.engine_status = read;
  if (read != isam::kNoRecordsForKey) {
    while (read == 0) {
      if (!deleted) {
        const unsigned char* bytes = nullptr;
        int length = rewrite(buffer, isam_record_length(source, instance), bytes);
        if (length < 0) {
          result = kSourceReadFailed;
          break;
        }
        // The engine scrambles a record in place while it writes it.
        int added = isam_add_record(target, const_cast<unsigned char*>(bytes), length, 'y', instance);
        r.engine_status = added;
        if (added != 0) {
          result = kObjectAddFailed;
          break;
        }
      }
      std::memset(buffer, 0, capacity);
      read = isam_next_by_key(source, slot, 0, buffer, &deleted, instance);
      r.engine_status = read;
    }
    if (result == kOk && read != 0 && read != isam::kEndOfKeys) result = kSourceReadFailed;
  }
  int closed = isam_close_file(target, instance);
  if (closed != 0) r.engine_status = closed;
  closed = isam_close_file(source, instance);
  if (closed != 0) r.engine_status = closed;
  return result;
}

}  // namespace legacy
