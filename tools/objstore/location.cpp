/*
 * Works out what a typed path names by looking at the disk, and holds the guard that switches the
 * working directory. locate() makes the path absolute, then tests in turn for a directory, an
 * explicit container extension, legacy member files, and a container whose extension was left out.
 * The order decides which kind wins when several match. Lookups go through find_entry(), so the
 * spelling found on disk replaces the typed one for containers.
 */
#include "location.h"

#include <strings.h>

#include <system_error>

#include "errors.h"

namespace fs = std::filesystem;

namespace objstore_tool {

namespace {

constexpr const char* kContainerExtension = ".wfz";
constexpr const char* kLegacyMembers[] = {".d01", ".d02", ".d03", ".d04", ".d05"};

bool is_legacy_member(const std::string& name) {
  for (const char* member : kLegacyMembers) {
    if (has_extension(name, member)) return true;
  }
  return false;
}

bool any_legacy_member(const fs::path& directory, const std::string& base) {
  for (const char* member : kLegacyMembers) {
    if (!find_entry(directory, base + member).empty()) return true;
  }
  return false;
}

}  // namespace

bool has_extension(const std::string& name, const std::string& extension) {
  // The strict comparison means a bare ".wfz" does not count as having the extension, and it keeps
  // the pointer offset inside the name.
  return name.size() > extension.size() &&
         strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) == 0;
}

std::string find_entry(const fs::path& directory, const std::string& file_name) {
  std::error_code error;
  if (fs::exists(directory / file_name, error)) return file_name;
  std::string found;
  // A directory that cannot be opened or read on gives the same empty result as one without a
  // match.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (strcasecmp(entry.c_str(), file_name.c_str()) == 0) {
      found = entry;
      break;
    }
  }
  return found;
}

const char* kind_name(PathKind kind) {
  switch (kind) {
    case PathKind::container:
      return "container file";
    case PathKind::legacy_set:
      return "legacy file set";
    case PathKind::directory:
      return "directory";
    case PathKind::missing:
      break;
  }
  return "nothing";
}

Location locate(const std::string& given) {
  Location where;
  where.given = given;
  std::error_code error;
  // An empty path stands for the working directory.
  const fs::path path = fs::absolute(given.empty() ? fs::path(".") : fs::path(given), error).lexically_normal();
  if (fs::is_directory(path, error)) {
    where.kind = PathKind::directory;
    where.directory = fs::weakly_canonical(path, error);
    where.file = where.directory;
    return where;
  }
  // "dir/" lexically normalised keeps an empty file name: treat it as the
  // directory that does not exist.
  fs::path parent = path.parent_path();
  std::string file_name = path.filename().string();
  where.directory = fs::weakly_canonical(parent, error);
  if (file_name.empty()) return where;

  if (has_extension(file_name, kContainerExtension)) {
    where.name = file_name.substr(0, file_name.size() - 4);
    // An entry that is not a regular file still gives missing, though file then carries its
    // spelling on disk.
    std::string entry = find_entry(where.directory, file_name);
    where.kind = !entry.empty() && fs::is_regular_file(where.directory / entry, error) ? PathKind::container
                                                                                        : PathKind::missing;
    where.file = where.directory / (entry.empty() ? file_name : entry);
    return where;
  }
  // One member stands for its whole set: "orders.d03" becomes "orders". The shortened name is also
  // the one used for the container lookup below.
  if (is_legacy_member(file_name)) file_name.resize(file_name.size() - 4);
  where.name = file_name;
  // Without a container extension in the path, a legacy set wins over a container of the same
  // name.
  if (any_legacy_member(where.directory, file_name)) {
    where.kind = PathKind::legacy_set;
    where.file = where.directory / file_name;
    return where;
  }
  std::string entry = find_entry(where.directory, file_name + kContainerExtension);
  where.kind = !entry.empty() && fs::is_regular_file(where.directory / entry, error) ? PathKind::container
                                                                                      : PathKind::missing;
  where.file = where.directory / (entry.empty() ? file_name + kContainerExtension : entry);
  return where;
}

void fail_legacy_set(const Location& where) {
  fail_usage(quoted(where.given) + " is a legacy file set; this build of objstore reads container files only");
}

WorkingDirectory::WorkingDirectory(const fs::path& directory) {
  std::error_code error;
  previous_ = fs::current_path(error);
  // This call resets error on success, so the test below concerns the change alone. If the old
  // directory could not be read, previous_ is empty and the destructor restores nothing.
  fs::current_path(directory, error);
  if (error) fail_usage("cannot change to the directory " + quoted(directory.string()) + ": " + error.message());
}

WorkingDirectory::~WorkingDirectory() {
  // A destructor must not throw, so a failure to go back is dropped.
  std::error_code ignored;
  if (!previous_.empty()) fs::current_path(previous_, ignored);
}

}  // namespace objstore_tool
