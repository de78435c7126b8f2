// File maintenance of legacy file sets: remove, back up, copy, fix files.
#include "legacy/file_maintenance.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/isam.h"
#include "legacy/command_operations.h"
#include "legacy/dispatcher.h"
#include "legacy/legacy_status.h"
#include "legacy/record_format.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

std::string derived(const char* base, const char* suffix) { return std::string(base) + "." + suffix; }
std::string derived(const char* base, const char* prefix, int n) {
  return std::string(base) + "." + prefix + std::to_string(n);
}

void remove_file(const std::string& path) { ftRemove(path.c_str()); }

// True when both paths exist and name one file.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  bool same = std::filesystem::equivalent(a, b, error);
  return same && !error;
}

// Copies a whole file over `to` (which is never left half-written); a copy
// of a file onto itself changes nothing and counts as done.
bool copy_unless_same(const std::string& from, const std::string& to) {
  if (same_file(from, to)) return true;
  return compiler_copy_file(from.c_str(), to.c_str()) == 1;
}

bool copy_whole(const std::string& from, const std::string& to) {
  return compiler_copy_file(from.c_str(), to.c_str()) == 1;
}


// The whole length of the record in the buffer as its fields give it, or -1
// when that does not fit the buffer (a damaged record).
int whole_record_length(unsigned char* record, RecordKind kind) {
  if (kind == RecordKind::kObject) {
    seal_object_record(record);
    return object_record_length(record);
  }
  size_t length = slot_record_length(read_slot_header(record));
  return length <= kSlotRecordSize ? static_cast<int>(length) : -1;
}

// Record reads that fail on the record itself: its header or its data cannot
// be read whole (a damaged record, or a key pointing outside the records).
bool record_unreadable(int status) {
  return status == isam::kRecordHeaderSeek || status == isam::kRecordHeaderShort ||
         status == isam::kRecordFirstPieceReadShort || status == isam::kRecordReadShort;
}

// The live records that key 0 of an index reaches over a data file.
struct IndexReach {
  long readable = 0;      // live records read through the index
  bool countable = true;  // false when the first record by key cannot be read
};

// Walks key 0 until its end or the first failure that is not an unreadable
// record. A step by key moves the cursor onto the next key before it reads
// that key's record, so after an unreadable record the walk goes on with the
// key after it. Only the first record by key cannot be passed over (a failed
// first read leaves no cursor): nothing after it can be counted then. A data
// file or index that does not open reaches nothing.
IndexReach reach_of_index(obj_request& r, const std::string& data, const std::string& index, RecordKind kind) {
  IndexReach reach;
  int instance = r.engine_instance;
  int file = open_member_data_file(data, kind, true, instance);
  if (file < 0) return reach;
  int slot = isam_open_index(file, index.c_str(), "y", instance);
  if (slot >= 0) {
    unsigned char* buffer = record_buffer(r, kind);
    int deleted = 0;
    int read = isam_first_by_key(file, slot, 0, buffer, &deleted, instance);
    if (record_unreadable(read)) reach.countable = false;
    while (read == isam::kOk || (reach.countable && record_unreadable(read))) {
      if (read == isam::kOk && !deleted) ++reach.readable;
      read = isam_next_by_key(file, slot, 0, buffer, &deleted, instance);
    }
  }
  isam_close_file(file, instance);
  return reach;
}

// The live records of a data file, read in file order up to its end or the
// first failure.
long live_records_in_file_order(obj_request& r, const std::string& data, RecordKind kind) {
  int instance = r.engine_instance;
  int file = open_member_data_file(data, kind, true, instance);
  if (file < 0) return 0;
  unsigned char* buffer = record_buffer(r, kind);
  long live = 0;
  int deleted = 0;
  for (int read = isam_read_first(file, buffer, &deleted, instance); read == isam::kOk;
       read = isam_read_next(file, buffer, &deleted, instance))
    if (!deleted) ++live;
  isam_close_file(file, instance);
  return live;
}

// Times a step as the export of that name is timed.
class StepTimer {
 public:
  explicit StepTimer(const char* label) : handle_(TimerOn("lobj", label)) {}
  ~StepTimer() { TimerOff(handle_); }
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  int handle_;
};

// The files fix files works with for one kind of record.
struct RepairFiles {
  RecordKind kind;
  std::string data;        // B.d01 or B.d02
  std::string index;       // B.d03 or B.d04
  std::string data_copy;   // B.b01 or B.b02
  std::string index_copy;  // B.b03 or B.b04
  std::string fresh;       // B.n01 or B.n02
  uint32_t failed;         // 41 or 42

  RepairFiles(const char* base, RecordKind k)
      : kind(k),
        data(member_path(base, k == RecordKind::kObject ? 1 : 2)),
        index(member_path(base, k == RecordKind::kObject ? 3 : 4)),
        data_copy(derived(base, "b0", k == RecordKind::kObject ? 1 : 2)),
        index_copy(derived(base, "b0", k == RecordKind::kObject ? 3 : 4)),
        fresh(derived(base, k == RecordKind::kObject ? "n01" : "n02")),
        failed(k == RecordKind::kObject ? kObjectRebuildFailed : kSlotRebuildFailed) {}
};

// A working copy of a member file; when the member cannot be copied (it may
// be missing) no copy is left, so that a copy an earlier run left behind is
// never taken for it.
bool make_working_copy(const std::string& member, const std::string& copy) {
  if (copy_whole(member, copy)) return true;
  remove_file(copy);
  return false;
}

// Copies an indexed data file and its index over the member files. Each copy
// replaces its target whole; when the index cannot follow the data file, the
// new data file gets an index built over it, so that an index never stays
// over a data file it was not built for.
bool put_back(obj_request& r, const RepairFiles& f, const std::string& data_from) {
  if (!copy_whole(data_from, f.data)) return false;
  if (copy_whole(f.index_copy, f.index)) return true;
  return obj_build_index(r, f.data, f.index, f.kind) == kOk;
}

uint32_t repair(obj_request& r, const RepairFiles& f, bool data_copied) {
  int instance = r.engine_instance;
  if (!data_copied) {
    remove_file(f.index_copy);
    return f.failed;
  }
  // What the set's own index reaches, counted on the working copies while
  // they are still the member files' bytes.
  IndexReach reach = reach_of_index(r, f.data_copy, f.index_copy, f.kind);
  // The copy's header is recounted; the rebuild then compacts and indexes it.
  // Recovery ends at the first record that is not whole, so a record damaged
  // in the middle of the file drops every record after it: the copy is put
  // back only when it holds at least as many live records as the set's index
  // reaches and can read.
  int recovered =
      isam_recover_data_file(f.data_copy.c_str(), record_buffer(r, f.kind), record_capacity(f.kind), instance);
  r.engine_status = recovered < 0 ? recovered : 0;
  if (recovered >= 0) isam_close_file(recovered, instance);
  if (obj_rebuild_index(r, f.data_copy, f.index_copy, f.kind) == kOk && reach.countable &&
      live_records_in_file_order(r, f.data_copy, f.kind) >= reach.readable) {
    uint32_t result = put_back(r, f, f.data_copy) ? kOk : f.failed;
    remove_file(f.data_copy);
    remove_file(f.index_copy);
    return result;
  }
  // The copy cannot be indexed, or it lost records: the live records that
  // the set's own index reaches go into a new data file instead. That copy
  // stops at the first record it cannot read, and the member files then stay
  // as they were: records the index reaches are never dropped silently.
  auto remove_work = [&] {
    remove_file(f.data_copy);
    remove_file(f.fresh);
    remove_file(f.index_copy);
  };
  remove_file(f.fresh);
  if (!make_working_copy(f.data, f.data_copy)) {
    remove_work();
    return f.failed;
  }
  make_working_copy(f.index, f.index_copy);
  if (obj_copy_live_records(r, f.data_copy, f.index_copy, f.fresh, f.kind) != kOk) {
    remove_work();
    return f.failed;
  }
  // Only an indexed new data file replaces the member files.
  uint32_t result = obj_rebuild_index(r, f.fresh, f.index_copy, f.kind);
  if (result == kOk && !put_back(r, f, f.fresh)) result = f.failed;
  remove_work();
  return result;
}

}  // namespace

bool maintenance_base_fits(const char* base) {
  return base != nullptr && base[0] != '\0' && std::strlen(base) < kPathSize;
}

void remove_member_files(const char* base) {
  if (!maintenance_base_fits(base)) return;
  for (int n = 1; n <= 5; ++n) remove_file(member_path(base, n));
}

int back_up_member_files(const char* base) {
  if (!maintenance_base_fits(base)) return 1;
  int first_failed = 0;
  for (int n = 1; n <= 5; ++n) {
    std::string member = member_path(base, n);
    std::string backup = derived(base, "bk", n);
    if (!ffile_exists(member.c_str())) continue;
    bool own_copy = !same_file(member, backup) && copy_whole(member, backup);
    if (!own_copy && first_failed == 0) first_failed = n;
  }
  return first_failed;
}

void copy_member_files(const char* from, const char* to) {
  if (!maintenance_base_fits(from) || !maintenance_base_fits(to)) return;
  for (int n = 1; n <= 5; ++n) {
    std::string source = member_path(from, n);
    if (ffile_exists(source.c_str())) copy_unless_same(source, member_path(to, n));
  }
}

uint32_t obj_copy_live_records(obj_request& r, const std::string& source_data, const std::string& source_index,
                               const std::string& new_data, RecordKind kind) {
  return copy_records_in_key_order(r, source_data, source_index, new_data, kind, true,
                                   [kind](unsigned char* record, const unsigned char*& bytes) {
                                     bytes = record;
                                     return whole_record_length(record, kind);
                                   });
}

uint32_t obj_fix_files(obj_request& r, const char* base) {
  // The work descriptor served other commands before: nothing of theirs may
  // make a later close of it rewrite the set repaired here.
  obj_file_set& set = *r.file_set;
  set.touched = 0;
  set.change_state = 0;
  bool copied[6] = {};
  for (int n = 1; n <= 5; ++n) copied[n] = make_working_copy(member_path(base, n), derived(base, "b0", n));
  uint32_t object_result = repair(r, RepairFiles(base, RecordKind::kObject), copied[1]);
  uint32_t slot_result = repair(r, RepairFiles(base, RecordKind::kSlot), copied[2]);
  remove_file(derived(base, "b0", 5));
  set.touched = 0;
  set.change_state = 0;
  return slot_result != kOk ? slot_result : object_result;
}

uint32_t fix_file_set(obj_request& r, const char* file) {
  auto refuse = [&r](uint32_t status) {
    r.status = status;
    r.engine_status = 0;
    return status;
  };
  char path[kPathSize];
  if (!obj_resolve_path(file, path)) return refuse(kNoFileSet);
  OFSCloseAllFiles(0);
  for (int n = 1; n <= 2; ++n)
    if (!ffile_exists(member_path(path, n).c_str())) return refuse(kMemberFileBase + static_cast<uint32_t>(n));
  int not_backed_up;
  {
    StepTimer timer("l_obj_backup");
    not_backed_up = back_up_member_files(path);
  }
  if (not_backed_up != 0) return refuse(kMemberFileBase + static_cast<uint32_t>(not_backed_up));
  obj_file_set& work = work_file_set();
  if (!copy_field(work.path, sizeof work.path, path)) return refuse(kNoFileSet);
  // The repair runs on the set just backed up, never on another path.
  work.alternate_path[0] = '\0';
  r.file_set = &work;
  r.command = 28;
  obj_dispatch(r);
  return r.status;
}

}  // namespace legacy
