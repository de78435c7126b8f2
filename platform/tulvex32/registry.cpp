/*
 * Keeps the containers loaded in this process and finds the one that holds a given object file. A
 * lookup tries the remembered last result, then the loaded containers, and last the container file
 * of that name in the working directory, which it loads. The C and C++ functions at the end are a
 * thin layer over this one shared registry and hand out raw pointers into containers it owns.
 * Those pointers, and the remembered lookup, depend on the generation counter being raised
 * whenever the set of containers changes.
 */
#include "platform/tulvex32/registry.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <new>

#include "tulvex32/services.h"

namespace tulvex32 {

namespace {
// Raised on each change; a remembered lookup made under an older value no longer counts, so its
// pointers are not followed.
std::uint64_t g_object_files_generation = 1;
}

std::uint64_t object_files_generation() { return g_object_files_generation; }
void note_object_files_changed() { ++g_object_files_generation; }

// The name becomes one component of a path, so a slash, "." and ".." are refused along with null
// and the empty name.
bool is_object_file_name(const char* name) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Empty when the directory cannot be told, for instance when its path does not fit the buffer;
// callers then give up the lookup.
std::string working_directory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  return buffer;
}

// Size and modification time together tell whether a file changed. The time is joined into
// nanoseconds: 5 s and 20 ns give 5000000020. On failure both outputs keep their old values.
bool file_identity(const std::string& path, long long& size, long long& mtime_ns) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  size = static_cast<long long>(st.st_size);
  mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

// The exact spelling wins; otherwise the first directory entry equal but for ASCII case is taken,
// so "Data" finds "data.WFZ" when "Data.wfz" is missing. With no match the exact path is still
// returned, with `exists` false, as the place for a new container. `exists` must not be null.
std::string container_path_for(const std::string& directory, const char* name, bool* exists) {
  std::string wanted = std::string(name) + ".wfz";
  std::string exact = directory + "/" + wanted;
  struct stat st;
  if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    *exists = true;
    return exact;
  }
  *exists = false;
  if (DIR* dir = ::opendir(directory.c_str())) {
    std::string found;
    while (struct dirent* entry = ::readdir(dir)) {
      // ASCII letters only, as object-file names compare: strcasecmp would
      // fold other bytes too under some locales.
      if (eqcistr()(entry->d_name, wanted.c_str())) {
        found = entry->d_name;
        break;
      }
    }
    ::closedir(dir);
    if (!found.empty()) {
      *exists = true;
      return directory + "/" + found;
    }
  }
  return exact;
}

Registry& Registry::instance() {
  static Registry registry;
  return registry;
}

// Searches memory only, in load order, so the container loaded first wins when two hold the same
// name.
FTZipFile* Registry::holding(const char* name) const {
  for (const auto& zip : containers_) {
    FTDOFileMap* files = zip->GetFileMap();
    if (files != nullptr && files->Find(name) != nullptr) return zip.get();
  }
  return nullptr;
}

FTZipFile* Registry::loaded_at(const std::string& path) const {
  for (const auto& zip : containers_) {
    if (path == zip->GetPath()) return zip.get();
  }
  return nullptr;
}

// Does nothing when the container lacks the name, which keeps the previous lookup.
void Registry::remember(const char* name, FTZipFile* zip) {
  FTDOFileMap* files = zip->GetFileMap();
  FTObjectMap* objects = files != nullptr ? files->Find(name) : nullptr;
  if (objects == nullptr) return;
  // Cleared before the name is assigned, so that a failed allocation cannot leave an entry that
  // looks valid.
  last_.valid = false;
  try {
    last_.name.assign(name);
  } catch (const std::bad_alloc&) {
    return;  // the lookup is simply not remembered
  }
  last_.zip = zip;
  last_.objects = objects;
  last_.generation = object_files_generation();
  last_.valid = true;
}

// Compares the exact bytes: another spelling of the same name merely misses here and takes the
// full search.
bool Registry::remembered(const char* name) const {
  return name != nullptr && last_.valid && last_.generation == object_files_generation() &&
         std::strcmp(last_.name.c_str(), name) == 0;
}

FTObjectMap* Registry::objects_of(const char* name) {
  if (remembered(name)) return last_.objects;
  if (FTZipFile* zip = find(name)) {
    FTDOFileMap* files = zip->GetFileMap();
    return files != nullptr ? files->Find(name) : nullptr;
  }
  return nullptr;
}

FTZipFile* Registry::find(const char* name) {
  if (remembered(name)) return last_.zip;
  if (!is_object_file_name(name)) return nullptr;
  if (FTZipFile* zip = holding(name)) {
    remember(name, zip);
    return zip;
  }
  std::string cwd = working_directory();
  if (cwd.empty()) return nullptr;
  bool exists = false;
  std::string path = container_path_for(cwd, name, &exists);
  // A container already loaded from this path does not hold the name, or the search above would
  // have found it. Loading it again would put a second copy beside the one in memory, which may
  // have uncommitted changes.
  if (!exists || loaded_at(path) != nullptr) return nullptr;
  FTZipFile* zip = load(path);
  if (zip == nullptr) return nullptr;
  FTDOFileMap* files = zip->GetFileMap();
  // The container stays loaded even though it lacks the name.
  if (files == nullptr || files->Find(name) == nullptr) return nullptr;
  remember(name, zip);
  return zip;
}

// Also finds a container by its own name, ignoring ASCII case, when it holds no object file so
// called; only containers loaded from the working directory qualify.
FTZipFile* Registry::find_by_file_name(const char* name) {
  if (!is_object_file_name(name)) return nullptr;
  if (FTZipFile* zip = holding(name)) return zip;
  const std::string cwd = working_directory();
  if (cwd.empty()) return nullptr;
  for (const auto& zip : containers_) {
    if (cwd == zip->GetDirectory() && eqcistr()(zip->GetName(), name)) return zip.get();
  }
  return find(name);
}

FTZipFile* Registry::load(const std::string& path) {
  long long size = 0, mtime = 0;
  // Taken before the read: if the file changes meanwhile, a refusal is recorded under the old
  // identity and the next lookup tries the file again.
  if (!file_identity(path, size, mtime)) return nullptr;
  auto refused = refused_.find(path);
  if (refused != refused_.end() && refused->second.size == size && refused->second.mtime_ns == mtime) {
    return nullptr;  // already reported
  }
  auto zip = std::make_unique<FTZipFile>(path.c_str());
  if (!zip->Read(true)) {
    refused_[path] = {size, mtime};
    return nullptr;
  }
  refused_.erase(path);
  FTZipFile* loaded = zip.get();
  add(std::move(zip));
  return loaded;
}

// Callers check loaded_at first, since this adds a container without looking for one with the same
// path.
FTZipFile* Registry::make(const std::string& path) {
  auto zip = std::make_unique<FTZipFile>(path.c_str());
  zip->CreateRootMap();
  long long size = 0, mtime = 0;
  if (file_identity(path, size, mtime)) {
    // Whatever is on disk there could not be loaded; it must not be lost.
    zip->GuardRefusedFile(size, mtime);
  }
  FTZipFile* made = zip.get();
  add(std::move(zip));
  return made;
}

void Registry::add(std::unique_ptr<FTZipFile> zip) {
  note_object_files_changed();
  // The index holds a plain pointer and must be filled before the move below empties `zip`;
  // ownership goes to containers_.
  directories_[zip->GetDirectory()][zip->GetName()] = zip.get();
  containers_.push_back(std::move(zip));
}

// Ends the life of every container, so pointers handed out earlier must not be used again.
// Forgetting the refusals lets those files be tried anew.
void Registry::release() {
  note_object_files_changed();
  last_ = LastLookup{};
  directories_.clear();
  containers_.clear();
  refused_.clear();
}

}  // namespace tulvex32

// ---- the container interface ---------------------------------------------

using tulvex32::Registry;

namespace {
int g_error = 0;
}

void FTError::SetError(int code) { g_error = code; }
int FTError::Error() { return g_error; }

FTZipFile* ftOpenZipFile(const char* file) { return Registry::instance().find(file); }

FTZipFile* ftOpenZipFileByFileName(const char* file) { return Registry::instance().find_by_file_name(file); }

FTDOFileMap* ftGetFileMap(const char* file) {
  FTZipFile* zip = ftOpenZipFile(file);
  return zip != nullptr ? zip->GetFileMap() : nullptr;
}

FTObjectMap* ftGetObjectMap(const char* file) { return Registry::instance().objects_of(file); }

namespace {

FTObject* find_object(const char* file, const char* object) {
  if (object == nullptr) return nullptr;
  FTObjectMap* objects = ftGetObjectMap(file);
  if (objects == nullptr) return nullptr;
  auto found = objects->find(object);
  return found != objects->end() ? found->second : nullptr;
}

}  // namespace

FTSlotMap* ftGetSlotMap(const char* file, const char* object) {
  FTObject* o = find_object(file, object);
  return o != nullptr ? o->slots : nullptr;
}

FTSlotMap* ftCreateSlotMap(const char* file, const char* object) {
  FTObject* o = find_object(file, object);
  return o != nullptr ? o->GetSlotMap() : nullptr;
}

FTSlot* ftGetSlot(FTSlotMap* slots, const char* name) {
  if (slots == nullptr || name == nullptr) return nullptr;
  auto found = slots->find(name);
  return found != slots->end() ? found->second : nullptr;
}

// Adding a name twice gives the same slot both times.
FTSlot* ftAddSlot(FTSlotMap* slots, const char* name) {
  if (slots == nullptr || name == nullptr) return nullptr;
  auto found = slots->find(name);
  if (found != slots->end() && found->second != nullptr) return found->second;
  FTSlot* slot = slots->NewSlot();
  if (slot == nullptr) return nullptr;
  if (found != slots->end()) {
    // An entry without slot gets the new one under its first key, as Put
    // would give it.
    found->second = slot;
    return slot;
  }
  if (!slots->Put(name, slot)) return nullptr;
  return slot;
}

// `class_name` must name the true type of `catalogue`, since the cast relies on it. From there the
// parent links are climbed, from slots through object and object map to the file map; a missing
// link or an unknown class gives null.
FTZipFile* ftGetParentZipFile(void* catalogue, const char* class_name) {
  if (catalogue == nullptr || class_name == nullptr) return nullptr;
  FTDOFileMap* files = nullptr;
  if (std::strcmp(class_name, "FTSlotMap") == 0) {
    auto* slots = static_cast<FTSlotMap*>(catalogue);
    FTObject* object = slots->parent;
    FTObjectMap* objects = object != nullptr ? object->owner : nullptr;
    files = objects != nullptr ? objects->parent : nullptr;
  } else if (std::strcmp(class_name, "FTObjectMap") == 0) {
    files = static_cast<FTObjectMap*>(catalogue)->parent;
  } else if (std::strcmp(class_name, "FTDOFileMap") == 0) {
    files = static_cast<FTDOFileMap*>(catalogue);
  }
  return files != nullptr ? files->parent : nullptr;
}

// Null stands for an empty list, here and in ftGetZipFileList.
const FTDirectoryList* ftGetDirectoryList() {
  const Registry& r = Registry::instance();
  return r.directories().empty() ? nullptr : &r.directories();
}

const FTZipFileList* ftGetZipFileList(const char* directory) {
  if (directory == nullptr) return nullptr;
  const auto& dirs = Registry::instance().directories();
  auto found = dirs.find(directory);
  return found != dirs.end() && !found->second.empty() ? &found->second : nullptr;
}

extern "C" {

// Leaves an existing object file as it is. The function-level catch keeps exceptions from crossing
// the C interface.
void ftCreateFile(const char* file) try {
  if (!tulvex32::is_object_file_name(file)) return;
  Registry& r = Registry::instance();
  if (r.find(file) != nullptr) return;
  std::string cwd = tulvex32::working_directory();
  if (cwd.empty()) return;
  bool exists = false;
  std::string path = tulvex32::container_path_for(cwd, file, &exists);
  // A loaded container can lack the name, for instance after ftDeleteFile; it is then reused.
  FTZipFile* zip = r.loaded_at(path);
  if (zip == nullptr) zip = r.make(path);
  if (zip->SetDOFile(file) != nullptr) zip->SetDirtyflag(1);
} catch (...) {
  // Out of memory: the object file is not made.
}

void ftClearFile(const char* file) try {
  if (FTObjectMap* objects = ftGetObjectMap(file)) objects->Clear();
} catch (...) {
}

int ftDeleteFile(const char* file) try {
  FTZipFile* zip = ftOpenZipFile(file);
  if (zip == nullptr || zip->GetFileMap() == nullptr || !zip->GetFileMap()->Drop(file)) return 0;
  zip->SetDirtyflag(1);
  return 1;
} catch (...) {
  return 0;
}

// May load the container as a side effect.
int ftHasZipFile(const char* file) try {
  return ftOpenZipFile(file) != nullptr ? 1 : 0;
} catch (...) {
  return 0;
}

// Starting and stopping the library's file services (the legacy store does
// both) leave the loaded containers alone: their changes not yet committed
// belong to the current store, and only ftRelease forgets them.
void ftInitialize(int) {}

void ftUninitialize(void) {}

void ftRelease(void) { Registry::instance().release(); }

}  // extern "C"
