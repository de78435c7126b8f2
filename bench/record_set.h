#pragma once
// The records both the engine and SQLite are measured on: fixed-length
// records of 100 bytes, a unique key of 20 lower-case letters at offset 0
// followed by 80 bytes of data, made from a fixed seed so that every run and
// both stores see exactly the same bytes in the same order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

inline constexpr std::size_t kRecordBytes = 100;
inline constexpr std::size_t kKeyBytes = 20;
inline constexpr std::size_t kDataBytes = kRecordBytes - kKeyBytes;

class RecordSet {
 public:
  // `count` records; the first n records of a larger set are the records of
  // the set of n, so the sizes of one run share their keys.
  explicit RecordSet(std::size_t count);

  std::size_t size() const { return count_; }
  // Record i, in insertion order (its keys are in random order).
  unsigned char* record(std::size_t i) { return bytes_.data() + i * kRecordBytes; }
  const unsigned char* record(std::size_t i) const { return bytes_.data() + i * kRecordBytes; }
  const char* key(std::size_t i) const { return reinterpret_cast<const char*>(record(i)); }
  const unsigned char* data(std::size_t i) const { return record(i) + kKeyBytes; }

 private:
  std::size_t count_;
  std::vector<unsigned char> bytes_;
};

// The order of point lookups among the first `records` records: `lookups`
// distinct record numbers in random order (fixed seed); all of them when
// `lookups` >= `records`.
std::vector<std::uint32_t> lookup_order(std::size_t records, std::size_t lookups);

}  // namespace bench
