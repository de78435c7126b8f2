/*
 * Keeps node copies in a linear-probing hash table, with an ordered map of the same offsets beside
 * it to find overlaps. Both structures and the two running totals describe the same set of copies,
 * so each insertion or removal updates them together. Storing replaces an exact match in place;
 * otherwise it drops overlapping copies, starts over if the byte limit would be passed, and then
 * inserts. Running out of memory there empties the cache.
 */
#include "engine/node_cache.h"

#include <cstring>
#include <iterator>
#include <new>
#include <utility>

namespace isam {

void NodeCache::vacate(size_t at) noexcept {
  slots_[at] = Slot{};
  --used_;
  // Backward shift: a later slot of the run moves into the gap when its probe
  // from its home passes the gap.
  size_t hole = at;
  for (size_t next = (at + 1) & mask_; slots_[next].offset != kEmpty; next = (next + 1) & mask_) {
    size_t from_home = (next - home(slots_[next].offset)) & mask_;
    // Both distances wrap through the mask. With the gap at 10 and a copy at 11, home 10 gives 1
    // >= 1 and it moves; home 11 gives 0 and it stays, since a probe for it never visits 10.
    if (from_home >= ((next - hole) & mask_)) {
      slots_[hole] = std::move(slots_[next]);
      slots_[next] = Slot{};
      hole = next;
    }
  }
}

void NodeCache::erase(std::map<int64_t, int>::iterator at) noexcept {
  bytes_ -= static_cast<uint64_t>(at->second);
  // The probe needs no test for an empty slot because every offset in the map has its slot.
  for (size_t probe = home(at->first);; probe = (probe + 1) & mask_) {
    if (slots_[probe].offset == at->first) {
      vacate(probe);
      break;
    }
  }
  spans_.erase(at);
}

void NodeCache::drop(int64_t offset, int size) noexcept {
  auto at = spans_.lower_bound(offset);
  if (at != spans_.begin()) {
    auto before = std::prev(at);
    // Since copies never overlap, only the nearest earlier one can reach in: a copy at 1000 of
    // size 512 is dropped for offset 1200 but not for 1512.
    if (before->first + before->second > offset) at = before;
  }
  while (at != spans_.end() && at->first < offset + size) {
    auto next = std::next(at);
    erase(at);
    at = next;
  }
}

bool NodeCache::make_room() {
  if ((used_ + 1) * 2 <= slots_.size()) return true;
  size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
  std::vector<Slot> old;
  old.swap(slots_);
  try {
    slots_.resize(capacity);
  } catch (const std::bad_alloc&) {
    // The mask and shift are still the old ones here, so the old table works again unchanged.
    slots_.swap(old);
    return false;
  }
  mask_ = capacity - 1;
  // The hash keeps its top bits: 64 slots give a shift of 58 and homes 0..63.
  shift_ = 64 - __builtin_ctzll(capacity);
  for (Slot& slot : old) {
    if (slot.offset == kEmpty) continue;
    size_t at = home(slot.offset);
    while (slots_[at].offset != kEmpty) at = (at + 1) & mask_;
    slots_[at] = std::move(slot);
  }
  return true;
}

NodeCache::Node* NodeCache::store(int64_t offset, const unsigned char* bytes, int size) noexcept {
  // Copies never overlap, so one of the same size at the same offset is the
  // only copy in the node's bytes.
  if (Node* found = find(offset, size)) {
    unsigned char* own = writable(*found);
    if (own == nullptr) return nullptr;
    std::memcpy(own, bytes, static_cast<size_t>(size));
    found->ascending = -1;
    return found;
  }
  drop(offset, size);
  if (bytes_ + static_cast<uint64_t>(size) > kByteLimit) clear();
  try {
    // Growing changes every home, so it must come before the slot is chosen.
    if (!make_room()) throw std::bad_alloc();
    Node node;
    node.size = size;
    node.bytes = std::make_shared_for_overwrite<unsigned char[]>(static_cast<size_t>(size));
    std::memcpy(node.bytes.get(), bytes, static_cast<size_t>(size));
    spans_.emplace(offset, size);
    bytes_ += static_cast<uint64_t>(size);
    size_t at = home(offset);
    while (slots_[at].offset != kEmpty) at = (at + 1) & mask_;
    slots_[at].offset = offset;
    slots_[at].node = std::move(node);
    ++used_;
    return &slots_[at].node;
  } catch (const std::bad_alloc&) {
    clear();
    return nullptr;
  }
}

unsigned char* NodeCache::writable(Node& node) noexcept {
  if (node.bytes.use_count() > 1) {
    try {
      auto own = std::make_shared_for_overwrite<unsigned char[]>(static_cast<size_t>(node.size));
      std::memcpy(own.get(), node.bytes.get(), static_cast<size_t>(node.size));
      node.bytes = std::move(own);
    } catch (const std::bad_alloc&) {
      clear();
      return nullptr;
    }
  }
  return node.bytes.get();
}

void NodeCache::clear() noexcept {
  std::vector<Slot>().swap(slots_);
  mask_ = 0;
  shift_ = 64;
  used_ = 0;
  spans_.clear();
  bytes_ = 0;
}

void NodeCache::use_flag(int32_t flag) noexcept {
  if (flag == flag_) return;
  clear();
  flag_ = flag;
}

}  // namespace isam
