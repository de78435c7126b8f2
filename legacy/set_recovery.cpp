// Recovery of a file set left open by a process that was killed.
#include "legacy/set_recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/isam.h"
#include "engine/system_calls.h"
#include "legacy/clean_close_mark.h"
#include "legacy/legacy_status.h"
#include "legacy/member_files.h"
#include "legacy/record_copy.h"
#include "legacy/record_format.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

struct ObjectSeen {
  int32_t offset = 0;
  uint32_t number = 0;
  uint16_t counter = 0;
  std::string name;
};

struct SlotSeen {
  int32_t offset = 0;
  uint32_t owner = 0;
  int16_t slot_number = 0;
  std::string name;  // lower case: slot names compare ignoring case
};

// What the walk of both data files found, and what recovery changed.
struct Findings {
  std::vector<ObjectSeen> objects;  // live ones, file order
  std::vector<SlotSeen> slots;      // live ones, file order
  std::vector<uint32_t> damaged_numbers;  // of live object records that are not whole
  uint32_t highest_number = 0;      // of every object record and every slot owner
  uint32_t marked_deleted = 0;
  uint32_t counters_raised = 0;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void refuse(const char* base, const char* reason) {
  m_printf("file set %s was not closed cleanly and cannot be recovered: %s; repair it with fix files", base, reason);
}

// Step 2 for one data file.
bool recount(obj_request& r, const std::string& path, RecordKind kind) {
  int file = isam_recover_cut_data_file(path.c_str(), record_buffer(r, kind), record_capacity(kind),
                                        r.engine_instance);
  r.engine_status = file < 0 ? file : 0;
  if (file < 0) return false;
  return isam_close_file(file, r.engine_instance) == 0;
}

// Walks a data file in file order, giving each record and its offset to
// `visit`; false when a record cannot be read.
template <typename Visit>
bool walk(obj_request& r, int file, RecordKind kind, Visit visit) {
  int deleted = 0;
  int read = isam_read_first(file, record_buffer(r, kind), &deleted, r.engine_instance);
  while (read == 0) {
    int offset = isam_record_offset(file, r.engine_instance);
    if (offset < 0) return false;
    visit(record_buffer(r, kind), offset, deleted != 0);
    read = isam_read_next(file, record_buffer(r, kind), &deleted, r.engine_instance);
  }
  r.engine_status = read;
  return read == isam::kAtLastRecord || read == isam::kNoRecords;
}

bool mark_deleted(obj_request& r, int file, int32_t offset, Findings& found) {
  int status = isam_delete_record_at(file, offset, r.engine_instance);
  r.engine_status = status;
  if (status != 0 && status != isam::kAlreadyDeleted) return false;
  ++found.marked_deleted;
  return true;
}

// Step 3 on the open data files.
bool mend(obj_request& r, int objects, int slots, Findings& found, const char*& failed) {
  failed = "an object record cannot be read";
  // A record that is not whole is damage for fix files to report: recovery
  // neither keeps it as an object nor deletes it, and its slots stay.
  bool read = walk(r, objects, RecordKind::kObject, [&](unsigned char* record, int offset, bool deleted) {
    const int length = isam_record_length(objects, r.engine_instance);
    const bool whole = seal_object_record(record, length);
    if (length >= 4) found.highest_number = std::max(found.highest_number, object_number(record));
    if (deleted) return;
    if (whole)
      found.objects.push_back({offset, object_number(record), object_slot_counter(record), object_name(record)});
    else if (length >= 4)
      found.damaged_numbers.push_back(object_number(record));
  });
  if (!read) return false;
  failed = "a slot record cannot be read";
  read = walk(r, slots, RecordKind::kSlot, [&](unsigned char* record, int offset, bool deleted) {
    const int length = isam_record_length(slots, r.engine_instance);
    const bool whole = slot_record_is_whole(record, length);
    SlotHeader header = read_slot_header(record);
    if (length >= 12) found.highest_number = std::max(found.highest_number, header.owner);
    if (!deleted && whole)
      found.slots.push_back({offset, header.owner, header.slot_number, lower(slot_record_name(record))});
  });
  if (!read) return false;

  failed = "a record cannot be marked deleted";
  // Of several live objects with one name the last stays: a type rewrite
  // adds the new record before it marks the old one.
  std::map<std::string, size_t> last_of_name;
  for (size_t i = 0; i < found.objects.size(); ++i) last_of_name[found.objects[i].name] = i;
  std::vector<ObjectSeen> kept;
  for (size_t i = 0; i < found.objects.size(); ++i) {
    if (last_of_name[found.objects[i].name] == i)
      kept.push_back(found.objects[i]);
    else if (!mark_deleted(r, objects, found.objects[i].offset, found))
      return false;
  }
  found.objects = std::move(kept);
  std::set<uint32_t> live_numbers(found.damaged_numbers.begin(), found.damaged_numbers.end());
  for (const ObjectSeen& object : found.objects) live_numbers.insert(object.number);

  // Slots: orphans go (a deletion of their owner was cut short), and of one
  // owner's slots with one name the last stays (a value rewrite adds the new
  // record first).
  std::map<std::pair<uint32_t, std::string>, size_t> last_of_slot;
  for (size_t i = 0; i < found.slots.size(); ++i) last_of_slot[{found.slots[i].owner, found.slots[i].name}] = i;
  std::vector<SlotSeen> kept_slots;
  for (size_t i = 0; i < found.slots.size(); ++i) {
    const SlotSeen& slot = found.slots[i];
    bool keep = live_numbers.count(slot.owner) != 0 && last_of_slot[{slot.owner, slot.name}] == i;
    if (keep)
      kept_slots.push_back(slot);
    else if (!mark_deleted(r, slots, slot.offset, found))
      return false;
  }
  found.slots = std::move(kept_slots);

  if (r.file_set == nullptr || r.file_set->ordered_slots != 1) return true;
  // A slot added to a set that numbers its slots is followed by the write of
  // its owner's raised counter; a kill in between leaves the counter behind.
  std::map<uint32_t, int> highest_slot;
  for (const SlotSeen& slot : found.slots)
    highest_slot[slot.owner] = std::max(highest_slot[slot.owner], static_cast<int>(slot.slot_number));
  std::map<int32_t, uint16_t> raise;  // record offset -> new counter
  for (const ObjectSeen& object : found.objects) {
    auto it = highest_slot.find(object.number);
    if (it != highest_slot.end() && it->second > object.counter) raise[object.offset] = static_cast<uint16_t>(it->second);
  }
  if (raise.empty()) return true;
  failed = "an object record cannot be rewritten";
  std::vector<std::pair<int32_t, std::vector<unsigned char>>> rewritten;
  read = walk(r, objects, RecordKind::kObject, [&](unsigned char* record, int offset, bool deleted) {
    auto it = raise.find(offset);
    if (deleted || it == raise.end()) return;
    if (!seal_object_record(record, isam_record_length(objects, r.engine_instance))) return;
    std::vector<unsigned char> bytes(record, record + object_record_length(record));
    bytes[4] = static_cast<unsigned char>(it->second);
    bytes[5] = static_cast<unsigned char>(it->second >> 8);
    rewritten.emplace_back(offset, std::move(bytes));
  });
  if (!read) return false;
  // The new record first, then the old one marked: killed in between, the
  // next recovery keeps the new one as the last of its name.
  for (auto& [offset, bytes] : rewritten) {
    int added = isam_add_record(objects, bytes.data(), static_cast<int>(bytes.size()), 'y', r.engine_instance);
    r.engine_status = added;
    if (added != 0 || !mark_deleted(r, objects, offset, found)) return false;
    ++found.counters_raised;
  }
  return true;
}

bool read_u32(int fd, off_t at, uint32_t& value) {
  unsigned char b[4];
  if (::pread(fd, b, 4, at) != 4) return false;
  value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool write_u32(int fd, off_t at, uint32_t value) {
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
  return ::pwrite(fd, b, 4, at) == 4;
}

// Step 5; the header keeps the mark set.
bool recompute_numbering(FILE* control, const Findings& found, ControlHeader& header) {
  int fd = fileno(control);
  unsigned char bytes[kControlHeaderSize];
  if (::pread(fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
  header = decode_control_header(bytes);
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  uint64_t held = static_cast<uint64_t>(status.st_size) > kControlHeaderSize
                      ? (static_cast<uint64_t>(status.st_size) - kControlHeaderSize) / 4
                      : 0;
  uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(header.free_count, held));
  header.last_object_number = std::max(header.last_object_number, found.highest_number);
  // Numbers of damaged object records and of every live slot's owner stay
  // off the stack too: a new object must never take over slots.
  std::set<uint32_t> in_use(found.damaged_numbers.begin(), found.damaged_numbers.end());
  for (const ObjectSeen& object : found.objects) in_use.insert(object.number);
  for (const SlotSeen& slot : found.slots) in_use.insert(slot.owner);
  std::vector<uint32_t> stack;
  std::set<uint32_t> met;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t number = 0;
    if (!read_u32(fd, static_cast<off_t>(kControlHeaderSize + 4 * static_cast<uint64_t>(i)), number)) return false;
    if (number == 0 || number > header.last_object_number || in_use.count(number) != 0 || !met.insert(number).second)
      continue;
    stack.push_back(number);
  }
  for (size_t i = 0; i < stack.size(); ++i)
    if (!write_u32(fd, static_cast<off_t>(kControlHeaderSize + 4 * i), stack[i])) return false;
  header.version = kCurrentVersion;
  header.free_count = static_cast<uint32_t>(stack.size());
  encode_control_header(header, bytes);
  put_mark(bytes, true);
  return ::pwrite(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
}

}  // namespace

uint32_t obj_recover_file_set(obj_request& r, const char* base) {
  int instance = r.engine_instance;
  // Both data files are tested before anything changes: a damaged set is
  // left as it was.
  const struct {
    RecordKind kind;
    const char* damaged;
    uint32_t status;
  } data_files[] = {{RecordKind::kObject, "the object data file is damaged", kObjectDataFile},
                    {RecordKind::kSlot, "the slot data file is damaged", kSlotDataFile}};
  for (const auto& data : data_files) {
    std::string path = member_path(base, static_cast<int>(data.kind));
    int tested = isam_check_cut_data_file(path.c_str(), record_buffer(r, data.kind), record_capacity(data.kind),
                                          instance);
    r.engine_status = tested;
    if (tested != 0) {
      refuse(base, data.damaged);
      return data.status;
    }
  }
  remove_beside_files(base);
  if (!recount(r, member_path(base, 1), RecordKind::kObject)) {
    refuse(base, "the object data file is damaged");
    return kObjectDataFile;
  }
  if (!recount(r, member_path(base, 2), RecordKind::kSlot)) {
    refuse(base, "the slot data file is damaged");
    return kSlotDataFile;
  }
  Findings found;
  int objects = open_member_data_file(member_path(base, 1), RecordKind::kObject, true, instance);
  if (objects < 0) {
    r.engine_status = objects;
    refuse(base, "the object data file does not open");
    return kObjectDataFile;
  }
  int slots = open_member_data_file(member_path(base, 2), RecordKind::kSlot, true, instance);
  if (slots < 0) {
    r.engine_status = slots;
    isam_close_file(objects, instance);
    refuse(base, "the slot data file does not open");
    return kSlotDataFile;
  }
  const char* failed = "";
  bool mended = mend(r, objects, slots, found, failed);
  bool closed = isam_close_file(objects, instance) == 0;
  closed = isam_close_file(slots, instance) == 0 && closed;
  if (!mended || !closed) {
    refuse(base, mended ? "a data file does not close" : failed);
    return mended ? kObjectDataFile : kSlotDataFile;
  }
  if (obj_build_index(r, member_path(base, 1), member_path(base, 3), RecordKind::kObject) != kOk) {
    refuse(base, "the object index cannot be built");
    return kObjectIndexFile;
  }
  if (obj_build_index(r, member_path(base, 2), member_path(base, 4), RecordKind::kSlot) != kOk) {
    refuse(base, "the slot index cannot be built");
    return kSlotIndexFile;
  }
  std::string control_path = member_path(base, 5);
  FILE* control = std::fopen(control_path.c_str(), "rb+");
  ControlHeader header;
  bool numbered = control != nullptr && recompute_numbering(control, found, header);
  // Everything recovery wrote reaches the disk before the mark says so.
  if (numbered) {
    for (int n = 1; n <= 4; ++n) sync_file(member_path(base, n));
    isam::sys_fsync(fileno(control));
    sync_directory_of(control_path);
  }
  bool cleared = numbered && write_mark(control, false) && isam::sys_fsync(fileno(control)) == 0;
  if (control != nullptr) std::fclose(control);
  if (!cleared) {
    refuse(base, "the control file cannot be written");
    return kControlFile;
  }
  m_printf(
      "file set %s was not closed cleanly and has been recovered: %zu objects, %zu slots, %u records marked "
      "deleted, %u slot counters raised, indexes rebuilt, last object number %u, %u numbers free for reuse",
      base, found.objects.size(), found.slots.size(), found.marked_deleted, found.counters_raised,
      header.last_object_number, header.free_count);
  return kOk;
}

}  // namespace legacy
