// File sets: create, open, upgrade, close, numbering and index builds.
#include "legacy/file_set.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/isam.h"
#include "engine/system_calls.h"
#include "legacy/clean_close_mark.h"
#include "legacy/legacy_status.h"
#include "legacy/record_format.h"
#include "legacy/set_recovery.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

// The sets this process has marked in use since it opened them
// (legacy/clean_close_mark.h).
std::set<const obj_file_set*>& marked_sets() {
  static std::set<const obj_file_set*> sets;
  return sets;
}

bool marked(const obj_file_set& set) { return marked_sets().count(&set) != 0; }

bool read_header(FILE* control, ControlHeader& header, bool* in_use = nullptr) {
  unsigned char bytes[kControlHeaderSize];
  if (control == nullptr || std::fseek(control, 0, SEEK_SET) != 0 ||
      std::fread(bytes, 1, sizeof bytes, control) != sizeof bytes)
    return false;
  header = decode_control_header(bytes);
  if (in_use != nullptr) *in_use = mark_says_in_use(bytes);
  // The stack cannot hold more entries than the file does.
  struct stat status;
  if (fstat(fileno(control), &status) == 0) {
    uint64_t held = static_cast<uint64_t>(status.st_size) > kControlHeaderSize
                        ? (static_cast<uint64_t>(status.st_size) - kControlHeaderSize) / 4
                        : 0;
    if (header.free_count > held) header.free_count = static_cast<uint32_t>(held);
  }
  return true;
}

// One positioned write of the 36 bytes, the mark as `in_use` says.
bool write_header(FILE* control, const ControlHeader& header, bool in_use) {
  unsigned char bytes[kControlHeaderSize];
  encode_control_header(header, bytes);
  put_mark(bytes, in_use);
  return control != nullptr &&
         ::pwrite(fileno(control), bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
}

bool read_u32_at(FILE* control, long offset, uint32_t& value) {
  unsigned char b[4];
  if (std::fseek(control, offset, SEEK_SET) != 0 || std::fread(b, 1, 4, control) != 4) return false;
  value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool write_u32_at(FILE* control, long offset, uint32_t value) {
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
  return std::fseek(control, offset, SEEK_SET) == 0 && std::fwrite(b, 1, 4, control) == 4 && std::fflush(control) == 0;
}

// Shared mode locks two regions of the control file with open file
// description locks (which belong to the open file, like the engine's
// regions):
//
//   region                   held
//   -----------------------  -----------------------------------------------
//   [0, kUsersByte)          while the numbering is read and changed (write
//                            lock; read lock on a set opened read only)
//   [kRequestByte, +1)       for the length of each object or slot request:
//                            write lock for a request that changes the set,
//                            read lock for one that reads it, so requests of
//                            different processes never see each other half
//                            done
//   [kUsersByte, +1)         read lock by every process that has the set
//                            open, from before its engine files open until
//                            after they close; a close that would compact
//                            the data files and rebuild the indexes does so
//                            only when it can turn this into a write lock,
//                            that is when no other process has the set open
//
// Neither region holds data; the file itself is as in exclusive use.
constexpr off_t kUsersByte = 0x7FFFFF00;
constexpr off_t kRequestByte = kUsersByte + 1;

bool lock_byte(int fd, off_t byte, short type, bool wait) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  int rc;
  do rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  while (rc != 0 && errno == EINTR && wait);
  return rc == 0;
}

bool lock_users_byte(int fd, short type, bool wait) { return lock_byte(fd, kUsersByte, type, wait); }

// The descriptor holding the users byte of each set open in shared mode.
std::map<const obj_file_set*, int>& user_locks() {
  static std::map<const obj_file_set*, int> locks;
  return locks;
}

void join_users(const obj_file_set& set, const char* base) {
  if (!request_context().shared) return;
  std::string path = member_path(base, 5);
  int fd = ::open(path.c_str(), (set.for_update == 1 ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return;
  if (!lock_users_byte(fd, F_RDLCK, true)) {
    ::close(fd);
    return;
  }
  user_locks()[&set] = fd;
}

// True when this process is the only user of the set (always in exclusive
// use); the users byte is then held for writing until leave_users.
bool sole_user(const obj_file_set& set) {
  auto it = user_locks().find(&set);
  if (it == user_locks().end()) return !request_context().shared;
  return lock_users_byte(it->second, F_WRLCK, false);
}

// Whether another process has the set open (shared mode); false in
// exclusive use.
bool other_users(const obj_file_set& set) {
  auto it = user_locks().find(&set);
  if (it == user_locks().end()) return request_context().shared;
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kUsersByte;
  lock.l_len = 1;
  if (fcntl(it->second, F_OFD_GETLK, &lock) != 0) return true;
  return lock.l_type != F_UNLCK;
}

// Gives up the write lock sole_user took, keeping the read lock of a user.
void share_again(const obj_file_set& set) {
  auto it = user_locks().find(&set);
  if (it != user_locks().end()) lock_users_byte(it->second, F_RDLCK, true);
}

}  // namespace

SharedRequestLock::SharedRequestLock(const obj_file_set& set, bool changes) {
  auto it = user_locks().find(&set);
  if (it == user_locks().end()) return;
  bool write = changes && set.for_update == 1;
  if (lock_byte(it->second, kRequestByte, write ? F_WRLCK : F_RDLCK, true)) fd_ = it->second;
}

SharedRequestLock::~SharedRequestLock() {
  if (fd_ >= 0) lock_byte(fd_, kRequestByte, F_UNLCK, false);
}

namespace {

void leave_users(const obj_file_set& set) {
  auto it = user_locks().find(&set);
  if (it == user_locks().end()) return;
  ::close(it->second);
  user_locks().erase(it);
}

// In shared mode: a lock on the control file (an open file
// description lock, like the engine's regions), taken waiting, for the
// length of a scope; the descriptor's copy of the header is refreshed from
// the disk when the lock is taken. Does nothing in exclusive use.
class SharedHeader {
 public:
  SharedHeader(obj_file_set& set, bool shared) {
    if (!shared || set.control_file == nullptr) return;
    fd_ = fileno(set.control_file);
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = set.for_update == 1 ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = kUsersByte;
    int rc;
    do rc = fcntl(fd_, F_OFD_SETLKW, &lock);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      fd_ = -1;
      return;
    }
    ControlHeader header;
    if (read_header(set.control_file, header)) {
      set.last_object_number = header.last_object_number;
      set.free_count = header.free_count;
    }
  }
  ~SharedHeader() {
    if (fd_ < 0) return;
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = kUsersByte;
    fcntl(fd_, F_OFD_SETLK, &lock);
  }
  SharedHeader(const SharedHeader&) = delete;
  SharedHeader& operator=(const SharedHeader&) = delete;

 private:
  int fd_ = -1;
};

void remove_file(const std::string& path) { std::remove(path.c_str()); }

// The control file is read and written unbuffered: in shared use another
// process changes it, and a buffered stream could answer a read from bytes
// it read before.
FILE* open_control(const std::string& path, const char* mode) {
  FILE* control = std::fopen(path.c_str(), mode);
  if (control != nullptr) std::setvbuf(control, nullptr, _IONBF, 0);
  return control;
}

}  // namespace

bool obj_copy_member_file(const char* base, const char* from, const char* to) {
  std::string source = std::string(base) + "." + from;
  std::string target = std::string(base) + "." + to;
  return compiler_copy_file(source.c_str(), target.c_str()) == 1;
}

uint32_t obj_create_file_set(obj_request& r, const char* base) {
  obj_file_set& set = *r.file_set;
  int instance = r.engine_instance;
  marked_sets().erase(&set);
  for (int n = 1; n <= 5; ++n) remove_file(member_path(base, n));
  remove_beside_files(base);
  set.object_data = create_member_data_file(member_path(base, 1), RecordKind::kObject, instance);
  if (set.object_data < 0) return kObjectDataFile;
  set.slot_data = create_member_data_file(member_path(base, 2), RecordKind::kSlot, instance);
  if (set.slot_data < 0) {
    isam_close_file(set.object_data, instance);
    return kSlotDataFile;
  }
  auto close_data = [&] {
    isam_close_file(set.object_data, instance);
    isam_close_file(set.slot_data, instance);
  };
  isam_key_def slot_def = slot_key_def();
  set.slot_index = isam_create_index(set.slot_data, member_path(base, 4).c_str(), 1, &slot_def, instance);
  if (set.slot_index < 0) {
    close_data();
    return kSlotIndexFile;
  }
  isam_key_def object_def = object_key_def();
  set.object_index = isam_create_index(set.object_data, member_path(base, 3).c_str(), 1, &object_def, instance);
  if (set.object_index < 0) {
    close_data();
    return kObjectIndexFile;
  }
  // The control file is written beside and renamed into place: the set
  // exists only once it is whole, and a create killed before that leaves no
  // set that would open.
  std::string control = member_path(base, 5);
  set.control_file = open_control(beside_path(control), "wb+");
  if (set.control_file == nullptr) {
    close_data();
    return kControlFile;
  }
  if (!write_header(set.control_file, ControlHeader{}, false) || !replace_member(beside_path(control), control)) {
    close_data();
    std::fclose(set.control_file);
    set.control_file = nullptr;
    remove_file(beside_path(control));
    return kControlWriteFailed;
  }
  set.last_object_number = 0;
  set.free_count = 0;
  join_users(set, base);
  return kOk;
}

namespace {

// A set whose mark is set: in use by another process (shared mode), or left
// by a process that was killed. Only an open for update by its sole user
// recovers it; a read-only open cannot, and is refused.
uint32_t open_unclean(obj_request& r, const char* base) {
  obj_file_set& set = *r.file_set;
  if (set.for_update != 1) {
    if (other_users(set)) return kOk;
    m_printf("file set %s was not closed cleanly; open it for update to recover it", base);
    return kControlFile;
  }
  if (!sole_user(set)) return kOk;
  uint32_t recovered = obj_recover_file_set(r, base);
  share_again(set);
  return recovered;
}

uint32_t open_members(obj_request& r, const char* base) {
  obj_file_set& set = *r.file_set;
  int instance = r.engine_instance;
  std::string control_path = member_path(base, 5);
  FILE* control = std::fopen(control_path.c_str(), "rb");
  if (control == nullptr) return kControlFile;
  ControlHeader header;
  bool in_use = false;
  bool read = read_header(control, header, &in_use);
  std::fclose(control);
  if (read && (header.version == kVersion13909 || header.version == kVersion7839)) {
    uint32_t upgraded = obj_upgrade_file_set(r, base, header.version == kVersion7839);
    if (upgraded != kOk) return upgraded;
    control = std::fopen(control_path.c_str(), "rb+");
    if (control == nullptr) return kControlFile;
    if (read_header(control, header)) {
      header.version = kCurrentVersion;
      write_header(control, header, false);
    }
    std::fclose(control);
  } else if (read && header.version == kCurrentVersion && in_use) {
    uint32_t handled = open_unclean(r, base);
    if (handled != kOk) return handled;
  }
  set.object_data = open_member_data_file(member_path(base, 1), RecordKind::kObject, true, instance);
  if (set.object_data < 0) return kObjectDataFile;
  set.slot_data = open_member_data_file(member_path(base, 2), RecordKind::kSlot, true, instance);
  if (set.slot_data < 0) {
    isam_close_file(set.object_data, instance);
    return kSlotDataFile;
  }
  auto close_data = [&] {
    isam_close_file(set.object_data, instance);
    isam_close_file(set.slot_data, instance);
  };
  set.slot_index = isam_open_index(set.slot_data, member_path(base, 4).c_str(), "y", instance);
  if (set.slot_index < 0) {
    close_data();
    return kSlotIndexFile;
  }
  set.object_index = isam_open_index(set.object_data, member_path(base, 3).c_str(), "y", instance);
  if (set.object_index < 0) {
    close_data();
    return kObjectIndexFile;
  }
  set.control_file = open_control(control_path, set.for_update == 1 ? "rb+" : "rb");
  if (set.control_file == nullptr) {
    close_data();
    return kControlFile;
  }
  if (!read_header(set.control_file, header) || header.version != kCurrentVersion) {
    close_data();
    std::fclose(set.control_file);
    set.control_file = nullptr;
    return kControlFile;
  }
  set.last_object_number = header.last_object_number;
  set.free_count = header.free_count;
  return kOk;
}

}  // namespace

uint32_t obj_open_file_set(obj_request& r, const char* base) {
  join_users(*r.file_set, base);
  uint32_t result = open_members(r, base);
  if (result != kOk) leave_users(*r.file_set);
  return result;
}

uint32_t obj_close_file_set(obj_request& r, const char* base) {
  obj_file_set& set = *r.file_set;
  int instance = r.engine_instance;
  uint32_t result = kOk;
  // Whether every member file is complete when this returns, so that the
  // mark may be cleared.
  bool complete = true;
  if (isam_close_file(set.object_data, instance) != 0) result = kObjectCloseFailed;
  if (isam_close_file(set.slot_data, instance) != 0) result = kSlotCloseFailed;
  if (result != kOk) complete = false;
  if (set.touched) {
    if (set.change_state == 2 || set.change_state == 3) {
      SharedHeader shared(set, request_context().shared);
      if (!write_header(set.control_file, {kCurrentVersion, set.last_object_number, set.free_count}, marked(set))) {
        result = kControlWriteFailed;
        complete = false;
      }
    }
    // In shared use only the last process to close compacts and re-indexes:
    // another one still has the files open.
    if (set.change_state == 2 && sole_user(set)) {
      // A kill during the rebuild must leave the set marked.
      if (!obj_begin_change(r)) complete = false;
      bool left_as_is = false;
      if (obj_rebuild_index(r, member_path(base, 1), member_path(base, 3), RecordKind::kObject, left_as_is) != kOk) {
        result = kObjectIndexRebuildFailed;
        if (!left_as_is) complete = false;
      }
      if (obj_rebuild_index(r, member_path(base, 2), member_path(base, 4), RecordKind::kSlot, left_as_is) != kOk) {
        result = kSlotIndexRebuildFailed;
        if (!left_as_is) complete = false;
      }
    }
  }
  // The clean close: members flushed, then the mark cleared and flushed.
  // Another process still using the set (shared mode) keeps it marked.
  if (marked(set) && complete && set.control_file != nullptr && sole_user(set)) {
    for (int n = 1; n <= 4; ++n) sync_file(member_path(base, n));
    std::string control = member_path(base, 5);
    sync_directory_of(control);
    if (write_mark(set.control_file, false)) isam::sys_fsync(fileno(set.control_file));
  }
  marked_sets().erase(&set);
  if (set.control_file != nullptr) std::fclose(set.control_file);
  set.control_file = nullptr;
  leave_users(set);
  return result;
}

bool obj_begin_change(obj_request& r) {
  obj_file_set& set = *r.file_set;
  if (marked(set)) return true;
  // A set opened read only refuses the change in the engine, as before.
  if (set.for_update != 1 || set.control_file == nullptr) return true;
  if (!write_mark(set.control_file, true)) return false;
  marked_sets().insert(&set);
  return true;
}

uint32_t obj_new_object_number(obj_request& r) {
  obj_file_set& set = *r.file_set;
  SharedHeader shared(set, request_context().shared);
  uint32_t number = 0;
  if (set.free_count > 0) {
    uint32_t stacked = 0;
    bool read =
        set.control_file != nullptr &&
        read_u32_at(set.control_file, static_cast<long>(32 + 4 * static_cast<uint64_t>(set.free_count)), stacked);
    --set.free_count;
    if (read && stacked != 0 && stacked <= set.last_object_number) number = stacked;
  }
  if (number == 0) number = ++set.last_object_number;
  if (set.change_state != 2) set.change_state = 3;
  // The numbering reaches the file before the record that uses the number,
  // so a number is never given out twice, even by a process that follows a
  // killed one.
  if (set.control_file != nullptr)
    write_header(set.control_file, {kCurrentVersion, set.last_object_number, set.free_count}, marked(set));
  return number;
}

uint32_t obj_free_object_number(obj_request& r, uint32_t number) {
  obj_file_set& set = *r.file_set;
  SharedHeader shared(set, request_context().shared);
  if (set.control_file == nullptr ||
      !write_u32_at(set.control_file, static_cast<long>(36 + 4 * static_cast<uint64_t>(set.free_count)), number))
    return kControlWriteFailed;
  ++set.free_count;
  if (!write_header(set.control_file, {kCurrentVersion, set.last_object_number, set.free_count}, marked(set)))
    return kControlWriteFailed;
  return kOk;
}

namespace {

// Rewrites one record of an older version into the current layout; the new
// record length, or -1 when the record is damaged. `length` is the record's
// stored length: nothing after it is taken as part of the record.
int rewrite_record(const unsigned char* source, int length, std::vector<unsigned char>& out, RecordKind kind,
                   bool transposed) {
  if (kind == RecordKind::kObject) {
    out.assign(source, source + kObjectRecordSize);
    if (!seal_object_record(out.data(), length)) return -1;
    if (transposed) {
      std::string name(object_name(out.data()));
      std::string type(object_type_text(out.data()));
      obj_transpose_text(name);
      if (type.find('\n') == std::string::npos)
        obj_transpose_text(type);
      else
        transpose_lines(type);
      std::memcpy(out.data() + kObjectNameOffset, name.data(), name.size());
      set_object_type_text(out.data(), type);
    }
    return object_record_length(out.data());
  }
  SlotHeader header = read_slot_header(source);
  size_t name_length = header.name_length;
  bool has_value = header.kind == 'c' || header.kind == 'x';
  size_t value_length = has_value ? header.value_length : 0;
  if (kSlotNameOffset + name_length + value_length > kSlotRecordSize - 1 || length < static_cast<int>(kSlotRecordFixed) ||
      kSlotNameOffset + name_length + value_length > static_cast<size_t>(length))
    return -1;
  std::string name(reinterpret_cast<const char*>(source + kSlotNameOffset), name_length);
  std::string value(reinterpret_cast<const char*>(source + kSlotNameOffset + name_length), value_length);
  if (transposed) {
    obj_transpose_text(name);
    if (header.kind == 'x')
      transpose_lines(value);
    else
      obj_transpose_text(value);
  }
  out.assign(source, source + kSlotRecordSize);
  std::memcpy(out.data() + kSlotNameOffset, name.data(), name.size());
  out[kSlotNameOffset + name.size()] = 0;
  std::memcpy(out.data() + kSlotRecordFixed + name.size(), value.data(), value.size());
  return static_cast<int>(kSlotRecordFixed + name_length + value_length);
}

}  // namespace

uint32_t obj_upgrade_records(obj_request& r, const std::string& source_data, const std::string& source_index,
                             const std::string& new_data, RecordKind kind, bool source_scrambled) {
  std::vector<unsigned char> rewritten;
  return copy_records_in_key_order(r, source_data, source_index, new_data, kind, source_scrambled,
                                   [&](unsigned char* record, int stored, const unsigned char*& bytes) {
                                     int length = rewrite_record(record, stored, rewritten, kind, !source_scrambled);
                                     bytes = rewritten.data();
                                     return length;
                                   });
}

uint32_t obj_upgrade_file_set(obj_request& r, const char* base, bool from_7839) {
  r.scratch_name = static_cast<char*>(zq_falloc(kTextSize, &r.scratch_name_handle));
  r.scratch_value = static_cast<char*>(zq_falloc(kTextSize, &r.scratch_value_handle));
  // The copies B.b0N are the originals and stay on disk. Once they are all
  // complete the control file's upgrade mark says so; the new data files
  // and indexes are then made from them beside the members and renamed into
  // place, and the open's rewrite of the version clears the mark. An upgrade
  // killed before the mark is made again from the start; one killed after
  // it is made again from the copies, which are never copied over. A failed
  // upgrade puts the copies back, so the set stays as it was, at its old
  // version.
  const std::string control = member_path(base, 5);
  const std::vector<int> members = from_7839 ? std::vector<int>{2, 4} : std::vector<int>{1, 2, 3, 4, 5};
  const bool resumed = upgrade_marked(control);
  uint32_t object_result = kOk;
  uint32_t slot_result = kOk;
  auto backup = [&](int n) { return std::string(base) + ".b0" + std::to_string(n); };
  bool copies_made = true;
  if (!resumed) {
    for (int n : members) {
      std::string from = "d0" + std::to_string(n), to = "b0" + std::to_string(n);
      if (!obj_copy_member_file(base, from.c_str(), to.c_str())) {
        copies_made = false;
        break;
      }
    }
    copies_made = copies_made && write_upgrade_mark(control, true);
    if (!copies_made) (from_7839 ? slot_result : object_result) = from_7839 ? kSlotRebuildFailed : kObjectRebuildFailed;
  }
  auto upgrade = [&](RecordKind kind, bool scrambled, uint32_t failed) -> uint32_t {
    int data = kind == RecordKind::kObject ? 1 : 2;
    std::string fresh = beside_path(member_path(base, data));
    remove_file(fresh);
    if (obj_upgrade_records(r, backup(data), backup(data + 2), fresh, kind, scrambled) != kOk) {
      remove_file(fresh);
      return failed;
    }
    uint32_t built = obj_build_index(r, fresh, member_path(base, data + 2), kind);
    if (built == kOk && !replace_member(fresh, member_path(base, data))) built = failed;
    remove_file(fresh);
    return built;
  };
  // Nothing is replaced before every copy exists.
  if (copies_made) {
    if (!from_7839) object_result = upgrade(RecordKind::kObject, false, kObjectRebuildFailed);
    slot_result = upgrade(RecordKind::kSlot, from_7839, kSlotRebuildFailed);
  }
  zq_ffree(r.scratch_name_handle);
  zq_ffree(r.scratch_value_handle);
  r.scratch_name = r.scratch_value = nullptr;
  r.scratch_name_handle = r.scratch_value_handle = nullptr;
  uint32_t result = slot_result != kOk ? slot_result : object_result;
  if (result != kOk && copies_made) {
    bool restored = true;
    for (int n : members) {
      std::string from = "b0" + std::to_string(n), to = "d0" + std::to_string(n);
      restored = obj_copy_member_file(base, from.c_str(), to.c_str()) && restored;
    }
    if (restored) write_upgrade_mark(control, false);
  }
  return result;
}

}  // namespace legacy
