/*
 * Generates the benchmark records and the lookup sequence from fixed seeds. The constructor fills
 * one contiguous block, record after record from a single random stream, and lookup_order shuffles
 * record numbers that index into it.
 */
#include "record_set.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <string_view>
#include <unordered_set>

namespace bench {
namespace {

constexpr std::uint64_t kRecordSeed = 0x5eed0001;
constexpr std::uint64_t kLookupSeed = 0x5eed0002;

}  // namespace

RecordSet::RecordSet(std::size_t count) : count_(count), bytes_(count * kRecordBytes) {
  std::mt19937_64 random(kRecordSeed);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::uniform_int_distribution<int> byte(0, 255);
  // Holds views into bytes_, which already has its full size, so they stay valid. A redraw
  // overwrites only a key that was not inserted.
  std::unordered_set<std::string_view> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char* r = record(i);
    // A repeated key is drawn again; with 26^20 keys this practically never happens.
    do {
      for (std::size_t b = 0; b < kKeyBytes; ++b) r[b] = static_cast<unsigned char>(letter(random));
    } while (!keys.insert(std::string_view(reinterpret_cast<const char*>(r), kKeyBytes)).second);
    for (std::size_t b = kKeyBytes; b < kRecordBytes; ++b) r[b] = static_cast<unsigned char>(byte(random));
  }
}

std::vector<std::uint32_t> lookup_order(std::size_t records, std::size_t lookups) {
  std::vector<std::uint32_t> order(records);
  std::iota(order.begin(), order.end(), 0u);
  // Adding the count to the seed gives each size its own repeatable order.
  std::shuffle(order.begin(), order.end(), std::mt19937_64(kLookupSeed + records));
  // With 1000 records and 100 lookups, the first 100 shuffled numbers remain.
  order.resize(std::min(records, lookups));
  return order;
}

}  // namespace bench
