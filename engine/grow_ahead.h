#pragma once
// Space reserved ahead of a data file's records in exclusive mode, so that
// records can be stored through the file's mapping without a system call
// each (engine/data_file.h says how records are stored there).
//
// The file is grown in steps of kGrowthStep bytes or a sixteenth of its
// size, whichever is more, with posix_fallocate (sys_reserve): the new bytes
// are allocated zeros, never a sparse hole, so that a store into them
// through the mapping cannot fault on a full disk. A file grown so holds
// zeros after its header's end offset until cut_back_to_end.
#include <cstdint>

#include "engine/instance.h"

namespace isam {

inline constexpr int64_t kGrowthStep = int64_t{1} << 20;

// Makes the file of `entry` hold reserved bytes up to `end` at least,
// growing it ahead when it holds fewer; false when the space cannot be had
// (the caller then transfers its bytes, which grows the file as a write
// does).
bool reserve_through(FileEntry& entry, int64_t end);

// Cuts a file grown ahead back to its header's end offset, dropping the
// mapping first; nothing when it was not grown. 0 or -96.
int cut_back_to_end(FileEntry& entry);

}  // namespace isam
