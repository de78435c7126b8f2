// Directory services: listing files by category, changing directory.
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "tulvex32/services.h"

namespace {

// A name that is nothing but the suffix does not match. The caller relies on this, because an
// empty base name means "not in the category".
bool ends_with_ignoring_case(const std::string& name, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  if (name.size() <= n) return false;
  return strncasecmp(name.c_str() + name.size() - n, suffix, n) == 0;
}

// The base name of a file of the category, or empty when it is not one.
std::string base_name_in_category(const std::string& name, const std::string& category) {
  if (strcasecmp(category.c_str(), ".wfz") == 0 || strcasecmp(category.c_str(), "wfz") == 0) {
    if (ends_with_ignoring_case(name, ".wfz")) return name.substr(0, name.size() - 4);
    return {};
  }
  if (strcasecmp(category.c_str(), "d0") == 0) {
    // The five suffixes and ".wfz" are four characters long, which is the length cut off.
    for (const char* suffix : {".d01", ".d02", ".d03", ".d04", ".d05"}) {
      if (ends_with_ignoring_case(name, suffix)) return name.substr(0, name.size() - 4);
    }
    return {};
  }
  return {};
}

}  // namespace

extern "C" {

// Fills `list` with sorted base names separated by newlines and returns how many were written, or
// -1 on failure. An unknown category gives an empty list and 0.
int dir_get_dir_filecategorylist_s(const char* directory, char* list, const char* category, size_t capacity) {
  if (list == nullptr || capacity == 0) return -1;
  list[0] = '\0';
  if (directory == nullptr || category == nullptr) return -1;
  DIR* dir = ::opendir(*directory != '\0' ? directory : ".");
  if (dir == nullptr) return -1;
  // The set sorts the names and drops repeats: "a.d01" and "a.d02" are listed as one "a".
  std::set<std::string> names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string base = base_name_in_category(entry->d_name, category);
    if (!base.empty()) names.insert(base);
  }
  ::closedir(dir);
  std::size_t used = 0;
  int count = 0;
  for (const std::string& name : names) {
    std::size_t need = name.size() + (used > 0 ? 1 : 0);
    // Stops at the first name that does not fit with its separator and terminator. With capacity
    // 8, "ab" and "cde" use 6 bytes; "x" would need 6 + 2 + 1 = 9, so the count is 2.
    if (used + need + 1 > capacity) break;
    if (used > 0) list[used++] = '\n';
    std::memcpy(list + used, name.data(), name.size());
    used += name.size();
    ++count;
  }
  list[used] = '\0';
  return count;
}

// The working directory belongs to the whole process, so relative paths in other threads change
// meaning too.
int dir_change_dir(const char* directory) {
  return directory != nullptr && ::chdir(directory) == 0 ? 0 : -1;
}

}  // extern "C"
