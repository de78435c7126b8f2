#pragma once
// The containers the library has loaded or made, and how object files are
// found among them.
#include <memory>
#include <string>
#include <vector>

#include "tulvex32/container.h"

namespace tulvex32 {

class Registry {
 public:
  static Registry& instance();

  // The container holding object file `name`: among the loaded ones first,
  // then a container file of the working directory named `name`.wfz, loaded
  // on the way. Null when none holds it, and for a name that is no
  // object-file name (see is_object_file_name).
  FTZipFile* find(const char* name);
  // The loaded container holding `name`; else the loaded container of the
  // working directory's file `name`.wfz (any letter case), which no longer
  // holds `name` once it was deleted; else what find gives. Null when none
  // of these is there.
  FTZipFile* find_by_file_name(const char* name);
  // The loaded container stored at `path`, or null.
  FTZipFile* loaded_at(const std::string& path) const;
  // Makes an in-memory container for `path` (which is not loaded).
  FTZipFile* make(const std::string& path);
  const FTDirectoryList& directories() const { return directories_; }
  bool empty() const { return containers_.empty(); }
  void release();

 private:
  FTZipFile* holding(const char* name) const;
  // Loads the container file at `path`; null when it cannot be read (reported
  // once per version of the file).
  FTZipFile* load(const std::string& path);
  void add(std::unique_ptr<FTZipFile> zip);

  struct Refused {
    long long size;
    long long mtime_ns;
  };
  std::vector<std::unique_ptr<FTZipFile>> containers_;
  FTDirectoryList directories_;
  std::map<std::string, Refused> refused_;
};

// True when `name` can name an object file: not empty, without '/', and
// neither "." nor "..". Object-file names are names, never paths: a name with
// a directory part would reach container files outside the working
// directory.
bool is_object_file_name(const char* name);

// The absolute path of the working directory, or empty when it cannot be
// read.
std::string working_directory();

// The container file of the working directory for object file `name`: an
// existing file `name`.wfz in any letter case when there is one, else the
// path such a file would get.
std::string container_path_for(const std::string& directory, const char* name, bool* exists);

// Size and modification time of a file; false when it is missing.
bool file_identity(const std::string& path, long long& size, long long& mtime_ns);

}  // namespace tulvex32
