#pragma once
// Member files of a file set and how rebuilt ones take their place.
//
// A member file is never rewritten where it lies: a compacted data file and a
// new index are built beside it, under the member's name with ".new"
// appended (B.d01.new .. B.d04.new; the same for the copies fix files works
// on; a new set's control file is made as B.d05.new), complete and closed, and then renamed over the member. An index is
// removed only by the rename of its successor. A process killed meanwhile
// leaves the old member whole, or the new one, and a stale ".new" file that
// the next build at that name replaces.
//
// Renames and flushes go through the engine's system calls
// (engine/system_calls.h), so that tests see them as calls of their own.
#include <string>

#include "legacy/record_copy.h"
#include "legacy/request_block.h"

namespace legacy {

// "base.d0N"
std::string member_path(const char* base, int n);
// Where a rebuilt `member` is built before it replaces the member.
std::string beside_path(const std::string& member);
// Removes the ".new" files of members 1..5 that a killed build or create
// left.
void remove_beside_files(const char* base);

// Renames `from` over `to`; false on failure (both stay).
bool replace_member(const std::string& from, const std::string& to);
// Flushes a file, or the directory holding `path`, to the disk; false on
// failure. For a clean close only, never per request.
bool sync_file(const std::string& path);
bool sync_directory_of(const std::string& path);

// Builds the index of a data file anew beside the old one and renames it into
// place (an empty data file gets an empty index). 0, or 43 (the data file
// does not open), 44 (it does not close), 45 (the build failed, the old index
// stays). The engine's result goes into request.engine_status.
uint32_t obj_build_index(obj_request& request, const std::string& data_path, const std::string& index_path,
                         RecordKind kind);
// Compacts a data file beside itself when it holds deleted records, builds
// the index over the compacted file beside the old one, then renames the
// data file and the index into place, in that order. A data file holding a
// record that cannot be read is left as it is, index included: the index
// stays valid (deleted records keep their keys) and fix files is how to repair
// it (45, and `left_as_is` true). Results as obj_build_index.
uint32_t obj_rebuild_index(obj_request& request, const std::string& data_path, const std::string& index_path,
                           RecordKind kind);
uint32_t obj_rebuild_index(obj_request& request, const std::string& data_path, const std::string& index_path,
                           RecordKind kind, bool& left_as_is);

}  // namespace legacy
