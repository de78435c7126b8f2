#include "engine/node_cache.h"

#include <cstring>
#include <iterator>
#include <new>

namespace isam {

NodeCache::Node* NodeCache::find(int64_t offset, int size) {
  auto found = by_offset_.find(offset);
  if (found == by_offset_.end() || found->second->size != size) return nullptr;
  return found->second;
}

void NodeCache::erase(std::map<int64_t, Node>::iterator at) noexcept {
  bytes_ -= static_cast<uint64_t>(at->second.size);
  by_offset_.erase(at->first);
  nodes_.erase(at);
}

void NodeCache::drop(int64_t offset, int size) noexcept {
  auto at = nodes_.lower_bound(offset);
  if (at != nodes_.begin()) {
    auto before = std::prev(at);
    if (before->first + before->second.size > offset) at = before;
  }
  while (at != nodes_.end() && at->first < offset + size) {
    auto next = std::next(at);
    erase(at);
    at = next;
  }
}

NodeCache::Node* NodeCache::store(int64_t offset, const unsigned char* bytes, int size) noexcept {
  auto found = nodes_.find(offset);
  if (found != nodes_.end() && found->second.size == size) {
    auto next = std::next(found);
    if (next == nodes_.end() || next->first >= offset + size) {
      unsigned char* own = writable(found->second);
      if (own == nullptr) return nullptr;
      std::memcpy(own, bytes, static_cast<size_t>(size));
      found->second.ascending = -1;
      return &found->second;
    }
  }
  drop(offset, size);
  if (bytes_ + static_cast<uint64_t>(size) > kByteLimit) clear();
  try {
    Node node;
    node.size = size;
    node.bytes = std::make_shared_for_overwrite<unsigned char[]>(static_cast<size_t>(size));
    std::memcpy(node.bytes.get(), bytes, static_cast<size_t>(size));
    auto placed = nodes_.emplace(offset, std::move(node)).first;
    bytes_ += static_cast<uint64_t>(size);
    try {
      by_offset_.emplace(offset, &placed->second);
    } catch (const std::bad_alloc&) {
      erase(placed);
      throw;
    }
    return &placed->second;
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
  by_offset_.clear();
  nodes_.clear();
  bytes_ = 0;
}

void NodeCache::use_flag(int32_t flag) noexcept {
  if (flag == flag_) return;
  clear();
  flag_ = flag;
}

}  // namespace isam
