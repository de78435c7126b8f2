// Member file names, builds beside the members and their renames.
#include "legacy/member_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "engine/isam.h"
#include "engine/system_calls.h"
#include "legacy/legacy_status.h"
#include "legacy/record_format.h"

namespace legacy {

namespace {

isam_key_def key_def(RecordKind kind) { return kind == RecordKind::kObject ? object_key_def() : slot_key_def(); }

bool sync_opened(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = isam::sys_fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Builds the index of the data file at `data_path` at `built_path`, which
// must not exist; 0 or 43, 44, 45 as obj_build_index.
uint32_t build_index_at(obj_request& r, const std::string& data_path, const std::string& built_path,
                        RecordKind kind) {
  int instance = r.engine_instance;
  int file = open_member_data_file(data_path, kind, true, instance);
  if (file < 0) {
    r.engine_status = file;
    return kRebuildOpenFailed;
  }
  int deleted = 0;
  bool empty = isam_read_first(file, record_buffer(r, kind), &deleted, instance) == isam::kNoRecords;
  isam_key_def def = key_def(kind);
  // The engine cannot build over an empty data file; such a file gets an
  // empty index, so that the set opens again.
  int built = empty ? isam_create_index(file, built_path.c_str(), 1, &def, instance)
                    : isam_build_index(file, built_path.c_str(), 1, &def, record_buffer(r, kind), instance);
  r.engine_status = built < 0 ? built : 0;
  int closed = isam_close_file(file, instance);
  if (closed != 0) {
    r.engine_status = closed;
    return kRebuildCloseFailed;
  }
  return built < 0 ? kIndexBuildFailed : kOk;
}

}  // namespace

std::string member_path(const char* base, int n) { return std::string(base) + ".d0" + std::to_string(n); }

std::string beside_path(const std::string& member) { return member + ".new"; }

void remove_beside_files(const char* base) {
  for (int n = 1; n <= 5; ++n) std::remove(beside_path(member_path(base, n)).c_str());
}

bool replace_member(const std::string& from, const std::string& to) {
  return isam::sys_rename(from.c_str(), to.c_str()) == 0;
}

bool sync_file(const std::string& path) { return sync_opened(path, O_RDONLY); }

bool sync_directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return sync_opened(directory, O_RDONLY | O_DIRECTORY);
}

uint32_t obj_build_index(obj_request& r, const std::string& data_path, const std::string& index_path,
                         RecordKind kind) {
  std::string built = beside_path(index_path);
  std::remove(built.c_str());
  uint32_t result = build_index_at(r, data_path, built, kind);
  if (result == kOk && !replace_member(built, index_path)) result = kIndexBuildFailed;
  if (result != kOk) std::remove(built.c_str());
  return result;
}

uint32_t obj_rebuild_index(obj_request& r, const std::string& data_path, const std::string& index_path,
                           RecordKind kind) {
  bool left_as_is = false;
  return obj_rebuild_index(r, data_path, index_path, kind, left_as_is);
}

uint32_t obj_rebuild_index(obj_request& r, const std::string& data_path, const std::string& index_path,
                           RecordKind kind, bool& left_as_is) {
  left_as_is = false;
  int instance = r.engine_instance;
  int file = open_member_data_file(data_path, kind, true, instance);
  if (file < 0) {
    r.engine_status = file;
    return kRebuildOpenFailed;
  }
  // A record that cannot be read (a damaged data file) would stop the
  // compaction midway and the build of the new index. Such a file keeps its
  // records and its index as they are.
  int deleted = 0;
  int read = isam_read_first(file, record_buffer(r, kind), &deleted, instance);
  while (read == 0) read = isam_read_next(file, record_buffer(r, kind), &deleted, instance);
  if (read != isam::kAtLastRecord && read != isam::kNoRecords) {
    r.engine_status = read;
    isam_close_file(file, instance);
    left_as_is = true;
    return kIndexBuildFailed;
  }
  std::string compacted = beside_path(data_path);
  int removed = 0;
  int status = isam_compact_data_file_to(file, compacted.c_str(), record_buffer(r, kind), &removed, instance);
  r.engine_status = status;
  int closed = isam_close_file(file, instance);
  if (closed != 0) {
    r.engine_status = closed;
    std::remove(compacted.c_str());
    return kRebuildCloseFailed;
  }
  if (status == isam::kNoDeletedRecords) return obj_build_index(r, data_path, index_path, kind);
  if (status != isam::kOk) {
    // The data file stays as it is; its index is built anew as before.
    std::remove(compacted.c_str());
    uint32_t built = obj_build_index(r, data_path, index_path, kind);
    r.engine_status = status;
    return built;
  }
  // The index over the compacted file, then both renames: data file first.
  // Killed between them, the set holds a data file whose index does not fit
  // it, and its clean-close mark is still set: the next open rebuilds the
  // index (legacy/set_recovery.h).
  std::string built = beside_path(index_path);
  std::remove(built.c_str());
  uint32_t result = build_index_at(r, compacted, built, kind);
  if (result == kOk && !replace_member(compacted, data_path)) result = kIndexBuildFailed;
  if (result == kOk && !replace_member(built, index_path)) result = kIndexBuildFailed;
  std::remove(compacted.c_str());
  std::remove(built.c_str());
  return result;
}

}  // namespace legacy
