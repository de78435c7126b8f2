// File maintenance of legacy file sets: remove, back up, copy, fix files.
#include "legacy/file_maintenance.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/isam.h"
#include "legacy/command_operations.h"
#include "legacy/dispatcher.h"
#include "legacy/export_timer.h"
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

// Replaces `to` with a copy of `from` whole or not at all: the copy goes to a
// temporary name beside `to` and is renamed over it, so a repair killed
// midway leaves each member file either as it was or as repaired.
bool replace_whole(const std::string& from, const std::string& to) {
  std::string part = to + ".part";
  if (!copy_whole(from, part)) {
    remove_file(part);
    return false;
  }
  if (std::rename(part.c_str(), to.c_str()) != 0) {
    remove_file(part);
    return false;
  }
  return true;
}

// Record reads that fail on the record itself: its header or its data cannot
// be read whole (a damaged record, or a key pointing outside the records).
bool record_unreadable(int status) {
  return status == isam::kRecordHeaderSeek || status == isam::kRecordHeaderShort ||
         status == isam::kRecordFirstPieceReadShort || status == isam::kRecordReadShort;
}

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 64)) out += static_cast<unsigned char>(c) < 32 ? '?' : c;
  return out;
}

// One live record as a read delivered it: its stored bytes.
struct ReadRecord {
  std::string bytes;
  bool by_index_only = false;  // reached by the index, not by the read in file order
  long position = 0;           // in file order (from 1), or in key order for by_index_only
  int unreadable = 0;          // a key leading to no readable record: the engine status
};

// Why a record read from a data file cannot be carried over; empty when it
// is whole (legacy/record_format.h says what whole means).
std::string damage_of(const std::string& bytes, RecordKind kind) {
  int length = static_cast<int>(bytes.size());
  if (kind == RecordKind::kObject) {
    std::vector<unsigned char> record(kObjectRecordSize, 0);
    std::memcpy(record.data(), bytes.data(), std::min(bytes.size(), record.size()));
    if (seal_object_record(record.data(), length)) return {};
    if (bytes.size() < kObjectRecordFixed)
      return "its " + std::to_string(length) + " bytes are shorter than the fixed part of 135 bytes";
    if (std::memchr(bytes.data() + kObjectNameOffset, 0, kObjectNameSize) == nullptr)
      return "its name has no end within its 128 bytes";
    return "its type text has no end within its " + std::to_string(length) + " bytes";
  }
  std::vector<unsigned char> record(kSlotRecordSize, 0);
  std::memcpy(record.data(), bytes.data(), std::min(bytes.size(), record.size()));
  bool whole = slot_record_is_whole(record.data(), length);
  if (bytes.size() < kSlotRecordFixed)
    return "its " + std::to_string(length) + " bytes are shorter than the fixed part of 23 bytes";
  if (!whole) return "its name or value runs past its " + std::to_string(length) + " bytes";
  char kind_byte = bytes[18];
  if (kind_byte != 'f' && kind_byte != 'c' && kind_byte != 'x')
    return "its kind byte " + std::to_string(static_cast<unsigned char>(kind_byte)) + " is no kind";
  return {};
}

uint32_t number_of(const std::string& bytes, RecordKind kind) {
  size_t at = kind == RecordKind::kObject ? 0 : 8;
  if (bytes.size() < at + 4) return 0;
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return n;
}

// The name of a record as far as its bytes hold it.
std::string name_of(const std::string& bytes, RecordKind kind) {
  size_t at = kind == RecordKind::kObject ? kObjectNameOffset : kSlotNameOffset;
  if (bytes.size() <= at) return {};
  size_t most = kind == RecordKind::kObject ? kObjectNameSize : bytes.size() - at;
  if (kind == RecordKind::kSlot && bytes.size() >= 16)
    most = std::min<size_t>(most, static_cast<unsigned char>(bytes[14]) | static_cast<unsigned char>(bytes[15]) << 8);
  std::string_view text(bytes.data() + at, std::min(most, bytes.size() - at));
  return std::string(text.substr(0, text.find('\0')));
}

// The live records of a data file through key 0 of an index over it, their
// bytes as stored. The walk goes past records it cannot read; it ends at the
// end of the keys or at the first failure of the walk itself (also when a
// damaged tree would take it round). A data file or index that does not
// open reaches nothing.
std::vector<ReadRecord> records_by_index(obj_request& r, const std::string& data, const std::string& index,
                                         RecordKind kind) {
  std::vector<ReadRecord> found;
  int instance = r.engine_instance;
  int file = open_member_data_file(data, kind, true, instance);
  if (file < 0) return found;
  int slot = isam_open_index(file, index.c_str(), "y", instance);
  if (slot >= 0) {
    unsigned char* buffer = record_buffer(r, kind);
    int deleted = 0;
    int read = isam_first_by_key(file, slot, 0, buffer, &deleted, instance);
    // A failed first read leaves no cursor to step on from.
    for (long position = 1; read == isam::kOk || (position > 1 && record_unreadable(read)); ++position) {
      if (read == isam::kOk && !deleted)
        found.push_back({std::string(reinterpret_cast<char*>(buffer),
                                     static_cast<size_t>(isam_record_length(file, instance))),
                         true, position, 0});
      else if (read != isam::kOk)
        found.push_back({std::string(), true, position, read});
      read = isam_next_by_key(file, slot, 0, buffer, &deleted, instance);
    }
  }
  isam_close_file(file, instance);
  return found;
}

// The live records of a data file in file order, their bytes as stored, up
// to its end or the first record that cannot be read.
struct FileOrderRead {
  std::vector<ReadRecord> live;
  long records = 0;    // live and deleted
  int end = isam::kOk;  // what ended the read: -4 or -17 at the end of the file
  bool whole() const { return end == isam::kAtLastRecord || end == isam::kNoRecords; }
};

FileOrderRead read_in_file_order(obj_request& r, const std::string& data, RecordKind kind) {
  FileOrderRead found;
  int instance = r.engine_instance;
  int file = open_member_data_file(data, kind, true, instance);
  if (file < 0) {
    found.end = file;
    return found;
  }
  unsigned char* buffer = record_buffer(r, kind);
  int deleted = 0;
  int read = isam_read_first(file, buffer, &deleted, instance);
  for (; read == isam::kOk; read = isam_read_next(file, buffer, &deleted, instance)) {
    ++found.records;
    if (!deleted)
      found.live.push_back({std::string(reinterpret_cast<char*>(buffer),
                                        static_cast<size_t>(isam_record_length(file, instance))),
                            false, found.records, 0});
  }
  found.end = read;
  isam_close_file(file, instance);
  return found;
}

std::vector<ReadRecord> records_in_file_order(obj_request& r, const std::string& data, RecordKind kind) {
  return read_in_file_order(r, data, kind).live;
}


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

// What the repair of one kind of record did.
struct KindRepair {
  uint32_t status = kOk;
  std::string tail;                 // what the read in file order could not reach, when it stopped early
  // Keys of the index that lead to no readable record while the read in
  // file order stopped early: some may be records lost with the damage.
  long unreadable_keys = 0;
  long first_unreadable_key = 0;
  int first_unreadable_status = 0;
  std::vector<ReadRecord> held;     // every live record the set held, as far as it can be read
  std::vector<size_t> carried;      // indexes into held: in the repaired data file
  std::vector<std::pair<size_t, std::string>> dropped;  // indexes into held, and why
};

// The whole records of `held`, in file order and then those only the index
// reached, added to a new data file; its index built over it.
uint32_t write_repaired(obj_request& r, const RepairFiles& f, KindRepair& repair, const std::vector<size_t>& order) {
  int instance = r.engine_instance;
  remove_file(f.fresh);
  int file = create_member_data_file(f.fresh, f.kind, instance);
  if (file < 0) {
    r.engine_status = file;
    return kNewDataCreateFailed;
  }
  std::vector<unsigned char> record(static_cast<size_t>(record_capacity(f.kind)));
  uint32_t result = kOk;
  repair.dropped.clear();
  for (size_t i : order) {
    const std::string& bytes = repair.held[i].bytes;
    std::string damage = damage_of(bytes, f.kind);
    if (!damage.empty()) {
      repair.dropped.emplace_back(i, damage);
      continue;
    }
    std::memcpy(record.data(), bytes.data(), bytes.size());
    int added = isam_add_record(file, record.data(), static_cast<int>(bytes.size()), 'y', instance);
    r.engine_status = added;
    if (added != 0) {
      result = kObjectAddFailed;
      break;
    }
  }
  int closed = isam_close_file(file, instance);
  if (closed != 0) r.engine_status = closed;
  if (result != kOk) return result;
  remove_file(f.index_copy);
  if (repair.held.size() > repair.dropped.size()) return obj_build_index(r, f.fresh, f.index_copy, f.kind);
  // No record to build keys from: an empty index.
  file = open_member_data_file(f.fresh, f.kind, true, instance);
  if (file < 0) return kRebuildOpenFailed;
  isam_key_def key = f.kind == RecordKind::kObject ? object_key_def() : slot_key_def();
  int slot = isam_create_index(file, f.index_copy.c_str(), 1, &key, instance);
  r.engine_status = slot < 0 ? slot : 0;
  if (isam_close_file(file, instance) != 0) return kRebuildCloseFailed;
  return slot < 0 ? kIndexBuildFailed : kOk;
}

// Which records of `held` the repaired data file holds: each whole record
// must be there as many times as it was held.
void compare_with_repaired(obj_request& r, const RepairFiles& f, KindRepair& repair) {
  std::multiset<std::string> present;
  for (ReadRecord& record : records_in_file_order(r, f.fresh, f.kind)) present.insert(std::move(record.bytes));
  std::set<size_t> dropped;
  for (const auto& [i, why] : repair.dropped) dropped.insert(i);
  for (size_t i = 0; i < repair.held.size(); ++i) {
    if (dropped.count(i) != 0) continue;
    auto found = present.find(repair.held[i].bytes);
    if (found == present.end()) {
      repair.dropped.emplace_back(i, "the repaired data file does not hold it");
    } else {
      present.erase(found);
      repair.carried.push_back(i);
    }
  }
}

KindRepair repair(obj_request& r, const RepairFiles& f, bool data_copied) {
  KindRepair repair;
  int instance = r.engine_instance;
  if (!data_copied) {
    remove_file(f.index_copy);
    repair.status = f.failed;
    return repair;
  }
  // What the set's own index reaches, and what the read in file order
  // finds, on the working copies while they are still the member files'
  // bytes.
  std::vector<ReadRecord> by_index = records_by_index(r, f.data_copy, f.index_copy, f.kind);
  FileOrderRead original = read_in_file_order(r, f.data_copy, f.kind);
  // The copy's header is recounted up to the last whole record; the records
  // in file order are read from it.
  int recovered =
      isam_recover_data_file(f.data_copy.c_str(), record_buffer(r, f.kind), record_capacity(f.kind), instance);
  r.engine_status = recovered < 0 ? recovered : 0;
  if (recovered >= 0) isam_close_file(recovered, instance);
  FileOrderRead recounted = read_in_file_order(r, f.data_copy, f.kind);
  // A read of the copy as it was that reaches the end of its records holds
  // every record (recovery stops at the first one whose mark or length is
  // damaged, also when it can be read); otherwise the recounted copy holds
  // what can be read in file order, and records after it may be lost.
  bool file_order_whole = original.whole() && original.records >= recounted.records;
  repair.held = file_order_whole ? std::move(original.live) : std::move(recounted.live);
  if (!file_order_whole) {
    long reached = std::max(original.records, recounted.records);
    repair.tail = "the records after record " + std::to_string(reached) +
                  " in file order cannot be read (engine status " + std::to_string(original.end) +
                  "); only those the index reaches are carried over";
  }
  // When neither the read in file order nor the index gets past a damaged
  // record at the start, the repair could only make the set emptier than it
  // is: its member files stay as they are.
  bool index_walks = !by_index.empty() && by_index.front().unreadable == 0;
  if (!file_order_whole && !index_walks && repair.held.empty()) {
    remove_file(f.data_copy);
    remove_file(f.index_copy);
    repair.held.clear();
    repair.status = f.failed;
    return repair;
  }
  // Records after a damaged one are not recovered; the index may still
  // reach them. Each record the index reaches that the read in file order
  // did not find is held too (once, however often the index reaches it).
  // A key that leads to no readable record is a record lost only when the
  // read in file order could not reach the end of the file: otherwise the
  // index alone is damaged.
  std::multiset<std::string> in_file_order;
  for (const ReadRecord& record : repair.held) in_file_order.insert(record.bytes);
  std::set<std::string> added;
  for (ReadRecord& record : by_index) {
    if (record.unreadable != 0) {
      if (!file_order_whole && repair.unreadable_keys++ == 0) {
        repair.first_unreadable_key = record.position;
        repair.first_unreadable_status = record.unreadable;
      }
      continue;
    }
    if (in_file_order.count(record.bytes) != 0 || !added.insert(record.bytes).second) continue;
    repair.held.push_back(std::move(record));
  }
  auto remove_work = [&] {
    remove_file(f.data_copy);
    remove_file(f.fresh);
    remove_file(f.index_copy);
  };
  // File order first; when that new data file cannot be indexed, once more
  // in the order of the set's own index (its keys first, then the records
  // only the read in file order found).
  std::vector<size_t> order(repair.held.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  uint32_t written = write_repaired(r, f, repair, order);
  if (written != kOk && written != kObjectAddFailed && written != kNewDataCreateFailed) {
    std::vector<size_t> by_key;
    std::map<std::string, size_t> first_of;
    for (size_t i = 0; i < repair.held.size(); ++i) first_of.emplace(repair.held[i].bytes, i);
    std::set<size_t> taken;
    for (const ReadRecord& record : by_index) {
      if (record.unreadable != 0) continue;
      auto found = first_of.find(record.bytes);
      if (found != first_of.end() && taken.insert(found->second).second) by_key.push_back(found->second);
    }
    for (size_t i = 0; i < repair.held.size(); ++i)
      if (taken.count(i) == 0) by_key.push_back(i);
    written = write_repaired(r, f, repair, by_key);
  }
  if (written != kOk) {
    remove_work();
    repair.dropped.clear();
    repair.tail.clear();
    repair.unreadable_keys = 0;
    bool index_failed = written == kRebuildOpenFailed || written == kRebuildCloseFailed || written == kIndexBuildFailed;
    repair.status = index_failed ? written : f.failed;
    return repair;
  }
  compare_with_repaired(r, f, repair);
  // Only an indexed new data file replaces the member files, each whole.
  if (!replace_whole(f.fresh, f.data) ||
      (!replace_whole(f.index_copy, f.index) && obj_build_index(r, f.data, f.index, f.kind) != kOk))
    repair.status = f.failed;
  remove_work();
  return repair;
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
                                   [kind](unsigned char* record, int length, const unsigned char*& bytes) {
                                     bytes = record;
                                     bool whole = kind == RecordKind::kObject ? seal_object_record(record, length)
                                                                              : slot_record_is_whole(record, length);
                                     return whole ? length : -1;
                                   });
}

namespace {

// The control file as fix files reads it: the header, and the freed numbers
// the file holds (at most the free count).
struct ControlState {
  bool read = false;
  ControlHeader header;
  std::vector<uint32_t> freed;
};

ControlState read_control_state(const std::string& path) {
  ControlState state;
  std::vector<unsigned char> bytes;
  if (std::FILE* stream = std::fopen(path.c_str(), "rb")) {
    unsigned char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, stream)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(stream);
  }
  if (bytes.size() < kControlHeaderSize) return state;
  unsigned char head[kControlHeaderSize];
  std::memcpy(head, bytes.data(), sizeof head);
  state.read = true;
  state.header = decode_control_header(head);
  size_t held = (bytes.size() - kControlHeaderSize) / 4;
  for (size_t i = 0; i < std::min<size_t>(held, state.header.free_count); ++i) {
    const unsigned char* p = bytes.data() + kControlHeaderSize + 4 * i;
    state.freed.push_back(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
  }
  return state;
}

// Writes the control file whole or not at all (beside it, flushed, renamed).
bool write_control_state(const std::string& path, const ControlHeader& header, const std::vector<uint32_t>& freed) {
  unsigned char head[kControlHeaderSize];
  encode_control_header(header, head);
  std::vector<unsigned char> bytes(head, head + sizeof head);
  for (uint32_t n : freed)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(n >> (8 * i)));
  std::string part = path + ".part";
  std::FILE* stream = std::fopen(part.c_str(), "wb");
  if (stream == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0 &&
                 ::fsync(fileno(stream)) == 0;
  written = std::fclose(stream) == 0 && written;
  if (!written || std::rename(part.c_str(), path.c_str()) != 0) {
    remove_file(part);
    return false;
  }
  return true;
}

// The numbering recomputed from the records: the last number at least the
// highest object number of any object record and any slot owner carried
// over; the freed numbers only those free (not 0, not above the last, not
// used by a record, each once), in their order on the stack.
//
// The last number follows the records carried over: a number read from a
// damaged record may be any bytes, and one near 2^32 would leave no numbers
// to give out. Numbers of records not carried over are not freed either.
void renumber(ControlState& control, const KindRepair& objects, const KindRepair& slots) {
  uint32_t last = control.header.last_object_number;
  for (size_t i : objects.carried) last = std::max(last, number_of(objects.held[i].bytes, RecordKind::kObject));
  for (size_t i : slots.carried) last = std::max(last, number_of(slots.held[i].bytes, RecordKind::kSlot));
  std::set<uint32_t> used;
  for (const ReadRecord& record : objects.held) used.insert(number_of(record.bytes, RecordKind::kObject));
  for (const ReadRecord& record : slots.held) used.insert(number_of(record.bytes, RecordKind::kSlot));
  std::vector<uint32_t> free;
  std::set<uint32_t> seen;
  for (uint32_t n : control.freed)
    if (n != 0 && n <= last && used.count(n) == 0 && seen.insert(n).second) free.push_back(n);
  control.header.last_object_number = last;
  control.header.free_count = static_cast<uint32_t>(free.size());
  control.freed = std::move(free);
}

// One line for each record the set held that the repair did not carry over.
std::string dropped_lines(const char* base, const KindRepair& objects, const KindRepair& slots) {
  std::map<uint32_t, std::string> names;
  for (size_t i : objects.carried) {
    const std::string& bytes = objects.held[i].bytes;
    names.emplace(number_of(bytes, RecordKind::kObject), name_of(bytes, RecordKind::kObject));
  }
  std::string lines;
  auto line = [&](const char* what, const ReadRecord& record, const std::string& why, const std::string& names_text) {
    if (!lines.empty()) lines += '\n';
    lines += std::string("fix files: ") + base + ": " + what + " record " + std::to_string(record.position) +
             (record.by_index_only ? " in key order" : " in file order") + names_text + " not carried over: " + why;
  };
  for (const auto& [i, why] : objects.dropped) {
    const ReadRecord& record = objects.held[i];
    std::string name = name_of(record.bytes, RecordKind::kObject);
    line("object", record, why, name.empty() ? std::string() : " ('" + printable(name) + "')");
  }
  auto tail = [&](const char* what, const KindRepair& repair) {
    if (repair.tail.empty()) return;
    if (!lines.empty()) lines += '\n';
    lines += std::string("fix files: ") + base + ": " + what + " data file: " + repair.tail;
    if (repair.unreadable_keys == 0) return;
    lines += std::string("\nfix files: ") + base + ": " + what + " index: " + std::to_string(repair.unreadable_keys) +
             " key(s) lead to records that cannot be read (the first is key " +
             std::to_string(repair.first_unreadable_key) + " in key order, engine status " +
             std::to_string(repair.first_unreadable_status) + "); records among them are not carried over";
  };
  tail("object", objects);
  tail("slot", slots);
  for (const auto& [i, why] : slots.dropped) {
    const ReadRecord& record = slots.held[i];
    std::string name = name_of(record.bytes, RecordKind::kSlot);
    auto owner = names.find(number_of(record.bytes, RecordKind::kSlot));
    std::string text = " (slot '" + printable(name) + "'";
    if (owner != names.end()) text += " of object '" + printable(owner->second) + "'";
    text += ")";
    line("slot", record, why, text);
  }
  return lines;
}

}  // namespace

uint32_t obj_fix_files(obj_request& r, const char* base) {
  // The work descriptor served other commands before: nothing of theirs may
  // make a later close of it rewrite the set repaired here.
  obj_file_set& set = *r.file_set;
  set.touched = 0;
  set.change_state = 0;
  ControlState control = read_control_state(member_path(base, 5));
  // Older versions lay their slot records out otherwise (7839, 13909) and
  // keep their data files unscrambled with transposed texts (13909): the
  // repair would take their records for damage. The store upgrades them at
  // open; they are repaired after that.
  if (control.read && (control.header.version == kVersion13909 || control.header.version == kVersion7839))
    return kControlFile;
  bool copied[6] = {};
  for (int n = 1; n <= 5; ++n) copied[n] = make_working_copy(member_path(base, n), derived(base, "b0", n));
  KindRepair objects = repair(r, RepairFiles(base, RecordKind::kObject), copied[1]);
  KindRepair slots = repair(r, RepairFiles(base, RecordKind::kSlot), copied[2]);
  remove_file(derived(base, "b0", 5));
  set.touched = 0;
  set.change_state = 0;
  uint32_t result = slots.status != kOk ? slots.status : objects.status;
  // The numbering follows the records, so that no number is given out twice.
  // It is known only when both data files were read; a control file that
  // cannot be read gets the current version.
  if (objects.status == kOk && slots.status == kOk) {
    if (!control.read) control.header = ControlHeader{};
    renumber(control, objects, slots);
    if (!write_control_state(member_path(base, 5), control.header, control.freed)) result = kControlWriteFailed;
  }
  std::string lost = dropped_lines(base, objects, slots);
  if (!lost.empty()) {
    m_printf("%s", lost.c_str());
    // The backups hold what was not carried over: the repair did not succeed.
    if (result == kOk) result = kSourceReadFailed;
  }
  return result;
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
    ExportTimer timer("l_obj_backup");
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
