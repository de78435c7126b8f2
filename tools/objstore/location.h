#pragma once
// What a path given on the command line names, and the working directory a
// command runs in.
//
// The current store finds an object file N as the container file N.wfz of
// the working directory. A path dir/N.wfz (or dir/N when dir/N.wfz exists)
// therefore names the object file N of the directory dir: commands change to
// dir for their duration and use N. A path whose member files N.d01 to N.d05
// (any of them) exist names a legacy file set.
#include <filesystem>
#include <string>

namespace objstore_tool {

enum class PathKind {
  container,   // a container file that exists
  legacy_set,  // a legacy file set: at least one of its member files exists
  directory,   // a directory
  missing,     // nothing there: a container file that does not exist yet
};

struct Location {
  std::string given;                // as the user wrote it, for messages
  PathKind kind = PathKind::missing;
  std::filesystem::path directory;  // absolute: the directory holding it, or the directory itself
  std::string name;                 // object-file name: the base name without extension
  std::filesystem::path file;       // absolute: the container file (spelled as on disk when it exists),
                                    // the legacy set's base path, or the directory
};

// Classifies `given`. Never fails: a path that names nothing is `missing`,
// with `file` the container file it would be.
Location locate(const std::string& given);

// "container file", "legacy file set", "directory", "nothing".
const char* kind_name(PathKind kind);

// The name of `directory`'s entry that equals `file_name` without regard to
// letter case (the exact spelling first); empty when there is none.
std::string find_entry(const std::filesystem::path& directory, const std::string& file_name);

// True when `name` ends in `extension` without regard to letter case.
bool has_extension(const std::string& name, const std::string& extension);

// Fails with exit code 2: `where` is a legacy file set, which this build of
// the tool does not read.
[[noreturn]] void fail_legacy_set(const Location& where);

// Makes `directory` the working directory until destroyed; fails with exit
// code 2 when it cannot.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& directory);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace objstore_tool
