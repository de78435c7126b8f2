/*
 * Serves file reads that continue from the previous position out of one larger window, and passes
 * other reads straight to isam_read_at. Like that call, it returns the byte count or a negative
 * result.
 */
#include "engine/read_ahead.h"

#include <cstring>
#include <new>

#include "engine/block_io.h"

namespace isam {

int RecordReadAhead::read(int handle, int64_t offset, unsigned char* out, int length) {
  if (offset < 0 || length <= 0) return isam_read_at(handle, out, length, offset, 0);
  if (length_ > 0 && offset >= start_ && offset - start_ <= length_) {
    // A window shorter than kWindowBytes ended at the end of the file, so a partial answer is
    // final. With 300 bytes held from 1000, a read of 50 at 1280 returns 20.
    int64_t held = start_ + length_ - offset;
    // Held in full, or held up to where the file ended when it was read.
    if (held >= length || length_ < kWindowBytes) {
      int count = held < length ? static_cast<int>(held) : length;
      std::memcpy(out, bytes_.get() + (offset - start_), static_cast<size_t>(count));
      return count;
    }
  }
  if (offset != next_ || length > kWindowBytes) return isam_read_at(handle, out, length, offset, 0);
  if (bytes_ == nullptr) bytes_.reset(new (std::nothrow) unsigned char[kWindowBytes]);
  if (bytes_ == nullptr) return isam_read_at(handle, out, length, offset, 0);
  forget();
  int count = isam_read_at(handle, bytes_.get(), kWindowBytes, offset, 0);
  if (count < 0) return count;
  start_ = offset;
  length_ = count;
  int given = count < length ? count : length;
  std::memcpy(out, bytes_.get(), static_cast<size_t>(given));
  return given;
}

}  // namespace isam
