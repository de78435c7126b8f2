// File sets: create, open, upgrade, close, numbering and index builds.
#include "legacy/file_set.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "engine/isam.h"
#include "legacy/legacy_status.h"
#include "legacy/record_format.h"
#include "tulvex32/services.h"

namespace legacy {

namespace {

isam_key_def key_def(RecordKind kind) { return kind == RecordKind::kObject ? object_key_def() : slot_key_def(); }


bool read_header(FILE* control, ControlHeader& header) {
  unsigned char bytes[kControlHeaderSize];
  if (control == nullptr || std::fseek(control, 0, SEEK_SET) != 0 ||
      std::fread(bytes, 1, sizeof bytes, control) != sizeof bytes)
    return false;
  header = decode_control_header(bytes);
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

bool write_header(FILE* control, const ControlHeader& header) {
  unsigned char bytes[kControlHeaderSize];
  encode_control_header(header, bytes);
  return control != nullptr && std::fseek(control, 0, SEEK_SET) == 0 &&
         std::fwrite(bytes, 1, sizeof bytes, control) == sizeof bytes && std::fflush(control) == 0;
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
  SharedHeader(obj_file_set& set, bool shared) : set_(set) {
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
  bool held() const { return fd_ >= 0; }
  // Writes the descriptor's counts back while the lock is held.
  bool publish() const {
    return !held() || write_header(set_.control_file, {kCurrentVersion, set_.last_object_number, set_.free_count});
  }

 private:
  obj_file_set& set_;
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

std::string member_path(const char* base, int n) { return std::string(base) + ".d0" + std::to_string(n); }

bool obj_copy_member_file(const char* base, const char* from, const char* to) {
  std::string source = std::string(base) + "." + from;
  std::string target = std::string(base) + "." + to;
  return compiler_copy_file(source.c_str(), target.c_str()) == 1;
}

uint32_t obj_create_file_set(obj_request& r, const char* base) {
  obj_file_set& set = *r.file_set;
  int instance = r.engine_instance;
  for (int n = 1; n <= 5; ++n) remove_file(member_path(base, n));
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
  set.control_file = open_control(member_path(base, 5), "wb+");
  if (set.control_file == nullptr) {
    close_data();
    return kControlFile;
  }
  if (!write_header(set.control_file, ControlHeader{})) {
    close_data();
    std::fclose(set.control_file);
    set.control_file = nullptr;
    return kControlWriteFailed;
  }
  set.last_object_number = 0;
  set.free_count = 0;
  join_users(set, base);
  return kOk;
}

namespace {

uint32_t open_members(obj_request& r, const char* base) {
  obj_file_set& set = *r.file_set;
  int instance = r.engine_instance;
  std::string control_path = member_path(base, 5);
  FILE* control = std::fopen(control_path.c_str(), "rb");
  if (control == nullptr) return kControlFile;
  ControlHeader header;
  bool read = read_header(control, header);
  std::fclose(control);
  if (read && (header.version == kVersion13909 || header.version == kVersion7839)) {
    uint32_t upgraded = obj_upgrade_file_set(r, base, header.version == kVersion7839);
    if (upgraded != kOk) return upgraded;
    control = std::fopen(control_path.c_str(), "rb+");
    if (control == nullptr) return kControlFile;
    if (read_header(control, header)) {
      header.version = kCurrentVersion;
      write_header(control, header);
    }
    std::fclose(control);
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
  if (isam_close_file(set.object_data, instance) != 0) result = kObjectCloseFailed;
  if (isam_close_file(set.slot_data, instance) != 0) result = kSlotCloseFailed;
  if (set.touched) {
    if (set.change_state == 2 || set.change_state == 3) {
      SharedHeader shared(set, request_context().shared);
      if (!write_header(set.control_file, {kCurrentVersion, set.last_object_number, set.free_count}))
        result = kControlWriteFailed;
    }
    // In shared use only the last process to close compacts and re-indexes:
    // another one still has the files open.
    if (set.change_state == 2 && sole_user(set)) {
      if (obj_rebuild_index(r, member_path(base, 1), member_path(base, 3), RecordKind::kObject) != kOk)
        result = kObjectIndexRebuildFailed;
      if (obj_rebuild_index(r, member_path(base, 2), member_path(base, 4), RecordKind::kSlot) != kOk)
        result = kSlotIndexRebuildFailed;
    }
  }
  if (set.control_file != nullptr) std::fclose(set.control_file);
  set.control_file = nullptr;
  leave_users(set);
  return result;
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
  shared.publish();
  return number;
}

uint32_t obj_free_object_number(obj_request& r, uint32_t number) {
  obj_file_set& set = *r.file_set;
  SharedHeader shared(set, request_context().shared);
  if (set.control_file == nullptr ||
      !write_u32_at(set.control_file, static_cast<long>(36 + 4 * static_cast<uint64_t>(set.free_count)), number))
    return kControlWriteFailed;
  ++set.free_count;
  if (!shared.publish()) return kControlWriteFailed;
  return kOk;
}

uint32_t obj_build_index(obj_request& r, const std::string& data_path, const std::string& index_path, RecordKind kind) {
  int instance = r.engine_instance;
  int file = open_member_data_file(data_path, kind, true, instance);
  if (file < 0) {
    r.engine_status = file;
    return kRebuildOpenFailed;
  }
  int deleted = 0;
  bool empty = isam_read_first(file, record_buffer(r, kind), &deleted, instance) == isam::kNoRecords;
  remove_file(index_path);
  isam_key_def def = key_def(kind);
  // The engine cannot build over an empty data file; such a file gets an
  // empty index, so that the set opens again.
  int built = empty ? isam_create_index(file, index_path.c_str(), 1, &def, instance)
                    : isam_build_index(file, index_path.c_str(), 1, &def, record_buffer(r, kind), instance);
  r.engine_status = built < 0 ? built : 0;
  int closed = isam_close_file(file, instance);
  if (closed != 0) {
    r.engine_status = closed;
    return kRebuildCloseFailed;
  }
  return built < 0 ? kIndexBuildFailed : kOk;
}

uint32_t obj_rebuild_index(obj_request& r, const std::string& data_path, const std::string& index_path,
                           RecordKind kind) {
  int instance = r.engine_instance;
  int file = open_member_data_file(data_path, kind, true, instance);
  if (file < 0) {
    r.engine_status = file;
    return kRebuildOpenFailed;
  }
  // A record that cannot be read (a damaged data file) would stop the
  // compaction midway and the build of the new index, leaving no index at
  // all. Such a file keeps its records and its index as they are: the index
  // stays valid (deleted records keep their keys), and fix files is how to
  // repair the file.
  int deleted = 0;
  int read = isam_read_first(file, record_buffer(r, kind), &deleted, instance);
  while (read == 0) read = isam_read_next(file, record_buffer(r, kind), &deleted, instance);
  if (read != isam::kAtLastRecord && read != isam::kNoRecords) {
    r.engine_status = read;
    isam_close_file(file, instance);
    return kIndexBuildFailed;
  }
  int removed = 0;
  r.engine_status = isam_compact_data_file(file, record_buffer(r, kind), &removed, instance);
  int closed = isam_close_file(file, instance);
  if (closed != 0) {
    r.engine_status = closed;
    return kRebuildCloseFailed;
  }
  return obj_build_index(r, data_path, index_path, kind);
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
  // The copies B.b0N stay on disk; a failed upgrade puts them back, so the
  // set stays as it was, at its old version.
  std::vector<int> copied;
  uint32_t object_result = kOk;
  uint32_t slot_result = kOk;
  auto copy = [&](int n) {
    std::string from = "d0" + std::to_string(n), to = "b0" + std::to_string(n);
    if (!obj_copy_member_file(base, from.c_str(), to.c_str())) return false;
    copied.push_back(n);
    return true;
  };
  auto backup = [&](int n) { return std::string(base) + ".b0" + std::to_string(n); };
  bool copies_made = true;
  if (from_7839) {
    copies_made = copy(2) && copy(4);
    if (!copies_made) slot_result = kSlotRebuildFailed;
  } else {
    for (int n = 1; n <= 5 && copies_made; ++n) copies_made = copy(n);
    if (!copies_made) {
      object_result = kObjectRebuildFailed;
    } else {
      remove_file(member_path(base, 1));
      if (obj_upgrade_records(r, backup(1), backup(3), member_path(base, 1), RecordKind::kObject, false) != kOk)
        object_result = kObjectRebuildFailed;
      else
        object_result = obj_build_index(r, member_path(base, 1), member_path(base, 3), RecordKind::kObject);
    }
  }
  // Nothing is removed before its copy exists.
  if (copies_made) {
    remove_file(member_path(base, 2));
    if (obj_upgrade_records(r, backup(2), backup(4), member_path(base, 2), RecordKind::kSlot, from_7839) != kOk)
      slot_result = kSlotRebuildFailed;
    else
      slot_result = obj_build_index(r, member_path(base, 2), member_path(base, 4), RecordKind::kSlot);
  }
  zq_ffree(r.scratch_name_handle);
  zq_ffree(r.scratch_value_handle);
  r.scratch_name = r.scratch_value = nullptr;
  r.scratch_name_handle = r.scratch_value_handle = nullptr;
  uint32_t result = slot_result != kOk ? slot_result : object_result;
  if (result != kOk) {
    for (int n : copied) {
      std::string from = "b0" + std::to_string(n), to = "d0" + std::to_string(n);
      obj_copy_member_file(base, from.c_str(), to.c_str());
    }
  }
  return result;
}

}  // namespace legacy
