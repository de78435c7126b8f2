#pragma once
// The engine as the check and the scan of a file set use it: read only for
// the session's length (isam_open_for_update is 0 and put back afterwards,
// so every member file opens O_RDONLY), in the store's engine instance when
// the store is started, else in an instance of its own. Data files opened
// through it are closed when it ends.
#include <set>
#include <string>

namespace legacy {

class ReadOnlyEngineSession {
 public:
  ReadOnlyEngineSession();
  ~ReadOnlyEngineSession();
  ReadOnlyEngineSession(const ReadOnlyEngineSession&) = delete;
  ReadOnlyEngineSession& operator=(const ReadOnlyEngineSession&) = delete;

  int instance() const { return instance_; }
  bool usable() const { return instance_ >= 0; }
  // Opens a data file with its scrambling and record capacity set; the file
  // number, or a negative engine status.
  int open_data_file(const std::string& path, bool scrambled, int capacity);
  // Closes a data file it opened (with its indexes).
  void close(int file);

 private:
  int saved_update_;
  int instance_ = -1;
  bool own_ = false;
  std::set<int> open_;
};

}  // namespace legacy
