#pragma once
/*
 * tulvex32 containers: container files (NAME.wfz, ZIP archives) that hold
 * object files, and the lookups of the current store.
 *
 * Finding an object file N (names compare without regard to ASCII letter
 * case; every other byte compares exactly): first among the containers
 * already loaded or made; when none holds N and the working directory has a
 * container file N.wfz (any case of the extension), that file is loaded and
 * looked at. No other file is scanned.
 *
 * Object-file names are names, not paths: a name may hold any byte but NUL
 * and '/', and is neither "." nor "..". Every lookup treats any other name
 * (also the empty one and null) as an object file that is not there, and
 * nothing is ever made under it, so no name reaches a file outside the
 * working directory.
 *
 * Loading is all or nothing: a container file that cannot be read (not a ZIP
 * archive, a damaged entry, an entry version this build does not know) is
 * reported once through m_printf and not loaded. Such a file is never
 * overwritten: a container made afterwards for the same path, or a loaded
 * container whose reload refused the file, refuses to be stored while the
 * file on disk is unchanged.
 *
 * Storing writes the whole archive to a temporary file in the same directory,
 * flushes it, renames it over the old file and flushes the directory, so the
 * old file stays whole when anything fails. The format of the entries is
 * documented in platform/tulvex32/container_format.h.
 */
#include "tulvex32/export.h"

/* Object files by name; these are callable from C as well. */
#ifdef __cplusplus
extern "C" {
#endif
// Makes object file `file` (a new container `file`.wfz of the working
// directory, in memory and marked changed) when no container holds it.
TULVEX32_API void ftCreateFile(const char* file);
// Drops every object of `file`.
TULVEX32_API void ftClearFile(const char* file);
// Takes `file` out of its container and marks the container changed; 1 when
// it was there, else 0.
TULVEX32_API int ftDeleteFile(const char* file);
// Nonzero when a container holds `file`.
TULVEX32_API int ftHasZipFile(const char* file);
// Start and stop the file services; loaded containers and their changes not
// yet committed stay as they are.
TULVEX32_API void ftInitialize(int n);
TULVEX32_API void ftUninitialize(void);
// Forgets every loaded container without writing it.
TULVEX32_API void ftRelease(void);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <map>
#include <memory>
#include <string>

#include "tulvex32/catalogue.h"
#include "tulvex32/export.h"

class FTZipFile;

// Container name (base name without extension, as first seen) to container,
// in name order.
using FTZipFileList = std::map<std::string, FTZipFile*>;
// Directory path to its containers, in path order.
using FTDirectoryList = std::map<std::string, FTZipFileList>;

class TULVEX32_API FTZipFile {
 public:
  // `path` is the container file's path (with its .wfz extension); the
  // directory is taken from it, made absolute against the working directory.
  explicit FTZipFile(const char* path);
  ~FTZipFile();
  FTZipFile(const FTZipFile&) = delete;
  FTZipFile& operator=(const FTZipFile&) = delete;

  void SetDirectory(const char* directory);
  const char* GetDirectory() const { return directory_.c_str(); }
  const char* GetPath() const { return path_.c_str(); }
  const char* GetName() const { return name_.c_str(); }
  // Makes an empty object file `name` in this container (when absent).
  FTObjectMap* SetDOFile(const char* name);
  // Makes the file map when absent and returns it.
  FTDOFileMap* CreateRootMap();
  FTDOFileMap* GetFileMap() { return files_.get(); }

  // Writes the whole container. With no object file left, the file is removed
  // from the disk instead. Returns false, with a message, unless the new file
  // (or the removal) is in place and flushed, directory included. Memory is
  // never changed; the old file stays as it was, except after a failed flush
  // of the directory, which leaves the new file in place, whole but perhaps
  // not durable. The arguments are kept for callers of the original
  // interface; the write is always whole and flushed.
  bool Store(bool whole, bool flush);
  // Reads the file again; its object files replace the in-memory catalogues
  // and the dirty flag is cleared. Returns false (memory left as it was) when
  // the file is missing or cannot be read; a file that cannot be read is
  // reported once and, while it stays unchanged on disk, Store refuses to
  // overwrite it.
  bool Read(bool whole);

  void SetReload(bool reload) { reload_ = reload; }
  bool GetReload() const { return reload_; }
  void SetDoRead(bool do_read) { do_read_ = do_read; }
  bool GetDoRead() const { return do_read_; }
  int GetDirtyflag() const { return dirty_; }
  void SetDirtyflag(int dirty) { dirty_ = dirty; }
  int GetReadflag() const { return read_count_; }
  void SetReadflag(int count) { read_count_ = count; }

  // Set when the file on disk was refused; Store then fails while the file
  // keeps the size and modification time it had when it was refused.
  void GuardRefusedFile(long long size, long long mtime_ns) {
    refused_ = true;
    refused_size_ = size;
    refused_mtime_ = mtime_ns;
  }

 private:
  std::string path_;
  std::string directory_;
  std::string name_;
  std::unique_ptr<FTDOFileMap> files_;
  bool reload_ = false;
  bool do_read_ = false;
  int dirty_ = 0;
  int read_count_ = 0;
  bool refused_ = false;
  long long refused_size_ = 0;
  long long refused_mtime_ = 0;
};

// The process-wide error number of the current store.
class TULVEX32_API FTError {
 public:
  static void SetError(int code);
  static int Error();
};

// The object catalogue of object file `file`, or null.
TULVEX32_API FTObjectMap* ftGetObjectMap(const char* file);
// The object's slot catalogue; null when file or object is missing. The
// second makes an empty one when the object has none.
TULVEX32_API FTSlotMap* ftGetSlotMap(const char* file, const char* object);
TULVEX32_API FTSlotMap* ftCreateSlotMap(const char* file, const char* object);
// The slot of that name (any case), or null.
TULVEX32_API FTSlot* ftGetSlot(FTSlotMap* slots, const char* name);
// Enters an empty slot; a slot present under that name is left as it is and
// returned. Null when out of memory.
TULVEX32_API FTSlot* ftAddSlot(FTSlotMap* slots, const char* name);
// The container holding `catalogue`, whose ClassName is `class_name`
// ("FTSlotMap", "FTObjectMap" or "FTDOFileMap"); null when none.
TULVEX32_API FTZipFile* ftGetParentZipFile(void* catalogue, const char* class_name);


// The file map of the container holding `file`, or null.
TULVEX32_API FTDOFileMap* ftGetFileMap(const char* file);
// The container holding `file`, or null.
TULVEX32_API FTZipFile* ftOpenZipFile(const char* file);
// The container holding `file`; when none does, the loaded container of the
// working directory's file `file`.wfz (any letter case), which no longer
// holds `file` after ftDeleteFile took it out. Null when neither is there.
TULVEX32_API FTZipFile* ftOpenZipFileByFileName(const char* file);
// Every directory with containers, or null when none is loaded.
TULVEX32_API const FTDirectoryList* ftGetDirectoryList();
// The containers of `directory`, or null when none.
TULVEX32_API const FTZipFileList* ftGetZipFileList(const char* directory);
#endif
