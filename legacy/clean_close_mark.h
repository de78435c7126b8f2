#pragma once
// The two marks of a file set's control file.
//
// The clean-close mark: the first 8 bytes of the control file
// B.d05 (legacy/record_format.h), a 64-bit float. 0.0 (every bit clear) means
// the set was closed cleanly; 1.0 is written, before the first record of a
// session changes, by a process that opened the set for update, and 0.0 again
// as the very last step of a clean close, once every member file is
// complete. A set whose mark is not 0.0 when it opens was left by a process
// that was killed, or by one that is still using it.
//
// The upgrade mark: the second 8 bytes, a 64-bit float, in a set of an older
// version only. 1.0 once the upgrade at open has made every copy B.b0N of the
// originals; the open's rewrite of the header at version 7840 writes 0.0
// over it. An open that finds it set makes the upgrade again from the copies.
#include <cstdio>
#include <string>

namespace legacy {

inline constexpr double kSetInUse = 1.0;

// The mark at the start of `bytes` (the control header as read).
bool mark_says_in_use(const unsigned char* bytes);
// Puts the mark into the first 8 bytes of an encoded control header.
void put_mark(unsigned char* bytes, bool in_use);
// Writes the mark into the control file with one positioned write; false on
// failure.
bool write_mark(FILE* control, bool in_use);

// The upgrade mark of the control file at `path` (false when unreadable), and
// its write; false on failure.
bool upgrade_marked(const std::string& path);
bool write_upgrade_mark(const std::string& path, bool set);

}  // namespace legacy
