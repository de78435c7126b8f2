// The open-file-set manager: descriptors of open legacy file sets by path,
// read-only marks, and the two callbacks of the legacy store.
#include "tulvex32/open_file_sets.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

struct FreeDescriptor {
  // Descriptors come from calloc in OFSGetFile, so they must go back through free, not delete.
  void operator()(obj_file_set* descriptor) const { std::free(descriptor); }
};
using Descriptor = std::unique_ptr<obj_file_set, FreeDescriptor>;

struct Manager {
  OFSCloseCallback close_callback = nullptr;
  OFSOpenCallback open_callback = nullptr;
  // Borrowed from the caller of OFSInitialize; while it is null nothing is locked. Being
  // recursive, it lets a callback that runs under the lock call these functions again on the same
  // thread.
  std::recursive_mutex* mutex = nullptr;
  std::map<std::string, Descriptor> open;
  std::set<std::string> read_only;
};

Manager& manager() {
  static Manager m;
  return m;
}

// Holds the registered mutex, when there is one, for the length of a scope.
class ManagerLock {
 public:
  // The pointer is copied once, so the destructor unlocks the mutex that was locked even if
  // OFSInitialize registers another one in between.
  ManagerLock() : mutex_(manager().mutex) {
    if (mutex_) mutex_->lock();
  }
  ~ManagerLock() {
    if (mutex_) mutex_->unlock();
  }
  ManagerLock(const ManagerLock&) = delete;
  ManagerLock& operator=(const ManagerLock&) = delete;

 private:
  std::recursive_mutex* mutex_;
};

// The entry leaves the map before the callback runs, so the callback already sees the path as not
// open. The descriptor itself lives until this function returns.
void close_one(Manager& m, std::map<std::string, Descriptor>::iterator it) {
  Descriptor descriptor = std::move(it->second);
  m.open.erase(it);
  if (m.close_callback) m.close_callback(descriptor.get());
}

}  // namespace

extern "C" {

TULVEX32_API void OFSInitialize(OFSCloseCallback close_callback, OFSOpenCallback open_callback, void* mutex) {
  Manager& m = manager();
  m.close_callback = close_callback;
  m.open_callback = open_callback;
  m.mutex = static_cast<std::recursive_mutex*>(mutex);
}

TULVEX32_API obj_file_set* OFSGetFile(const char* path, int mode) {
  // Mode 0 hands back an already open descriptor; mode 20 closes it first and opens the path anew,
  // passing 1 to the open callback.
  if (path == nullptr || *path == '\0' || (mode != 0 && mode != 20)) return nullptr;
  ManagerLock lock;
  Manager& m = manager();
  if (m.open_callback == nullptr) return nullptr;
  std::string key(path);
  auto it = m.open.find(key);
  if (it != m.open.end()) {
    if (mode == 0) return it->second.get();
    close_one(m, it);
  }
  Descriptor descriptor(static_cast<obj_file_set*>(std::calloc(1, sizeof(obj_file_set))));
  if (!descriptor) return nullptr;
  // The read-only mark is looked at only here, so marking or unmarking a path does not change a
  // descriptor that is already open.
  descriptor->for_update = m.read_only.count(key) ? 0u : 1u;
  if (m.open_callback(path, descriptor.get(), mode == 20 ? 1 : 0) != 1) return nullptr;
  obj_file_set* result = descriptor.get();
  m.open[key] = std::move(descriptor);
  return result;
}

TULVEX32_API int OFSIsFileOpen(const char* path) {
  if (path == nullptr) return 0;
  ManagerLock lock;
  return manager().open.count(path) ? 1 : 0;
}

TULVEX32_API void OFSAddReadOnly(const char* path) {
  if (path == nullptr) return;
  ManagerLock lock;
  manager().read_only.insert(path);
}

TULVEX32_API void OFSRemoveReadOnly(const char* path) {
  if (path == nullptr) return;
  ManagerLock lock;
  manager().read_only.erase(path);
}

// Starting again from the first entry each round keeps the loop valid when a close callback
// changes the map.
TULVEX32_API void OFSCloseAllFiles(int /*flag*/) {
  ManagerLock lock;
  Manager& m = manager();
  while (!m.open.empty()) close_one(m, m.open.begin());
}

}  // extern "C"
