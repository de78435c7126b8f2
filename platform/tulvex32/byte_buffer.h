// A growable run of bytes for the encodings a commit writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace tulvex32 {

// Bytes appended at the end, never zero-filled first. The buffer grows with
// realloc, so that a large one moves by remapping its pages rather than by
// copying them, and by at least half of what it holds, so that appending is
// linear in the bytes appended.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { std::free(data_); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Room for `n` more bytes at the end, to be written by the caller.
  unsigned char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    unsigned char* at = data_ + size_;
    size_ += n;
    return at;
  }
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow(capacity - size_);
  }
  void clear() { size_ = 0; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  void grow(std::size_t n) {
    const std::size_t capacity = std::max(size_ + n, size_ + size_ / 2 + 4096);
    void* moved = std::realloc(data_, capacity);
    if (moved == nullptr) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(moved);
    capacity_ = capacity;
  }

  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tulvex32
