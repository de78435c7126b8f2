#include "engine/grow_ahead.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/system_calls.h"

namespace isam {
namespace {

int64_t file_size(int handle) {
  struct stat info {};
  return fstat(handle, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

}  // namespace

bool reserve_through(FileEntry& entry, int64_t end) {
  if (end <= entry.reserved_end) return true;
  if (entry.reserved_end < 0) {
    entry.reserved_end = file_size(entry.handle);
    if (entry.reserved_end < 0) return false;
    if (end <= entry.reserved_end) return true;
  }
  const int64_t from = entry.reserved_end;
  const int64_t step = std::max(kGrowthStep, from / 16);
  const int64_t target = std::min<int64_t>((end + step + kGrowthStep - 1) / kGrowthStep * kGrowthStep, INT32_MAX);
  if (target < end) return false;
  if (sys_reserve(entry.handle, static_cast<off_t>(from), static_cast<off_t>(target - from)) != 0) {
    // A reservation that failed may still have grown the file in part.
    if (file_size(entry.handle) > from) entry.grown_ahead = true;
    entry.reserved_end = -1;
    return false;
  }
  entry.reserved_end = target;
  entry.grown_ahead = true;
  entry.map.file_reaches(entry.handle, target);
  return true;
}

int cut_back_to_end(FileEntry& entry) {
  if (!entry.grown_ahead) return kOk;
  // The mapping reaches past the new end: it goes before the file shrinks.
  entry.map.release();
  entry.read_ahead.forget();
  entry.reserved_end = -1;
  if (sys_ftruncate(entry.handle, static_cast<off_t>(entry.header.end_offset)) != 0) return kTruncateFailed;
  entry.grown_ahead = false;
  return kOk;
}

}  // namespace isam
