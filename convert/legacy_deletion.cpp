// Deleting the member files of a converted legacy file set, control file last.
#include "convert/legacy_deletion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace objstore::convert {
namespace {

std::string member(const std::string& base, int n) { return base + ".d0" + std::to_string(n); }

std::string directory_of(const std::string& base) {
  const size_t slash = base.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : base.substr(0, slash);
}

void flush_directory(const std::string& directory) {
  const int handle = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  ::fsync(handle);
  ::close(handle);
}

}  // namespace

bool delete_legacy_files(const std::string& base, std::string& problem) {
  static constexpr int kOrder[] = {3, 4, 2, 1, 5};
  for (int n : kOrder) {
    const std::string path = member(base, n);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      problem = "its member file " + path + " cannot be deleted: " + std::strerror(errno);
      flush_directory(directory_of(base));
      return false;
    }
  }
  flush_directory(directory_of(base));
  return true;
}

}  // namespace objstore::convert
