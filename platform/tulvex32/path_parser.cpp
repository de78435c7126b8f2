// Splitting of paths into directory, object-file name and file name.
#include <cstring>

#include "tulvex32/services.h"

namespace {

void copy_part(const char* from, size_t length, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  // Longer parts are cut to leave room for the terminator: "report" with capacity 4 becomes "rep".
  if (length >= capacity) length = capacity - 1;
  std::memcpy(out, from, length);
  out[length] = '\0';
}

}  // namespace

FTFilePathParser::FTFilePathParser(const char* path) {
  path_[0] = '\0';
  if (path != nullptr) copy_part(path, std::strlen(path), path_, sizeof path_);
}

// Sets the offsets the getters read, so it has to run before them. For "/a/b.c" the last slash is
// at 2 and the dot at 4, which gives directory "/a", object-file name "b" and file name "b.c".
void FTFilePathParser::FTParse() {
  size_t length = std::strlen(path_);
  const char* slash = std::strrchr(path_, '/');
  name_start_ = slash != nullptr ? static_cast<size_t>(slash - path_) + 1 : 0;
  directory_end_ = slash != nullptr ? static_cast<size_t>(slash - path_) : 0;
  if (slash == path_) directory_end_ = 1;  // the root keeps its separator
  const char* dot = std::strrchr(path_ + name_start_, '.');
  // A dot that starts the name is no extension, so ".wfz" stays whole, and only the last dot
  // counts: "a.b.c" gives "a.b".
  extension_start_ = dot != nullptr && dot != path_ + name_start_ ? static_cast<size_t>(dot - path_) : length;
}

void FTFilePathParser::FTDirectory(char* out, size_t capacity) const {
  copy_part(path_, directory_end_, out, capacity);
}

void FTFilePathParser::FTDOFile(char* out, size_t capacity) const {
  copy_part(path_ + name_start_, extension_start_ - name_start_, out, capacity);
}

void FTFilePathParser::FTFile(char* out, size_t capacity) const {
  copy_part(path_ + name_start_, std::strlen(path_ + name_start_), out, capacity);
}
