#pragma once
// The read-ahead buffer of a data file in exclusive mode: the file's bytes
// (as stored, scrambled or not) of one window after a record that was read
// right after the one before it, so that reading records in file order takes
// a transfer per window instead of one or two per record.
//
// Reads that the data file's mapping serves (engine/file_map.h) do not come
// here. The window is filled only when a read starts where the last record
// read ended; any other read goes to the file directly, so random reads
// transfer no more than before. It stays equal to the file: every write and
// truncation of the data file by this process forgets it (whether or not it
// succeeded), and it is not used while sharing is on, when other users may
// write (switching sharing either way forgets it too).
#include <cstdint>
#include <memory>

namespace isam {

class RecordReadAhead {
 public:
  static constexpr int kWindowBytes = 16384;

  // Like a positioned read of `length` bytes at `offset` into `out`, without
  // unscrambling: the count the file would give, or a negative number when
  // a transfer failed.
  int read(int handle, int64_t offset, unsigned char* out, int length);
  // Where the record just read ends: a read starting there is sequential.
  void record_ends_at(int64_t end) { next_ = end; }
  void forget() {
    length_ = 0;
    next_ = -1;
  }
  void release() {
    forget();
    bytes_.reset();
  }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  int64_t start_ = 0;
  int length_ = 0;  // bytes of the window held; below kWindowBytes: the file ended there
  int64_t next_ = -1;
};

}  // namespace isam
