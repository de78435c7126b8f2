#pragma once
// The node cache of an open index file in exclusive mode: unscrambled copies
// of nodes, by file offset, kept equal to the file.
//
// Write-through: every node write still reaches the file at once, and only
// then is its copy here replaced; a write that fails drops the copy, so the
// cache never holds bytes the file may not hold. A node read that finds its
// copy makes no system call. Copies never overlap: storing a node drops every
// copy whose bytes it covers (a damaged tree may point into the middle of a
// node). The copies belong to one scramble flag; reading under another flag
// drops them all, since the file's bytes then mean something else. Sharing
// keeps no copies at all (another user may change the file at any time).
//
// A copy's bytes are shared with whoever holds them (a key's cursor keeps the
// leaf it stands in, engine/index_handle.h): the cache never changes or frees
// bytes that someone else still holds. Changing such a copy gives it new
// bytes, and dropping it only lets go of the cache's share, so what a holder
// sees stays what the node was when it took it, as a copy taken then would.
//
// Finding a copy is one probe of an open-addressing table that holds the
// copies themselves (a tree search makes one per level); the offsets in file
// order, for the overlaps, are kept beside it. A Node pointer the cache gives
// stays valid until the next store, writable, drop or clear.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace isam {

class NodeCache {
 public:
  struct Node {
    int size = 0;
    // Whether the entries ascend (segments, then descending record
    // offsets): -1 not yet known, 0 no, 1 yes. Decided by the searches.
    int8_t ascending = -1;
    std::shared_ptr<unsigned char[]> bytes;
  };

  // Copies above this many bytes make the cache start over empty.
  static constexpr uint64_t kByteLimit = uint64_t{256} << 20;

  // The copy of the node of `size` bytes at `offset`, or null.
  Node* find(int64_t offset, int size) {
    if (slots_.empty()) return nullptr;
    for (size_t at = home(offset);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.offset == offset) return slot.node.size == size ? &slot.node : nullptr;
      if (slot.offset == kEmpty) return nullptr;
    }
  }
  // Makes the copy at `offset` equal `bytes`; the copy, or null when memory
  // ran out (the cache is then empty).
  Node* store(int64_t offset, const unsigned char* bytes, int size) noexcept;
  // The bytes of `node` for changing in place: its own again (copied) when
  // someone else holds them; null when memory ran out (the cache is then
  // empty and `node` gone).
  unsigned char* writable(Node& node) noexcept;
  // Drops every copy that overlaps [offset, offset + size).
  void drop(int64_t offset, int size) noexcept;
  void clear() noexcept;
  // Drops everything when the scramble flag differs from the copies'.
  void use_flag(int32_t flag) noexcept;

 private:
  static constexpr int64_t kEmpty = -1;
  struct Slot {
    int64_t offset = kEmpty;
    Node node;
  };

  size_t home(int64_t offset) const {
    return static_cast<size_t>((static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  // Frees the slot at `at`, moving later slots of its run back into the gap.
  void vacate(size_t at) noexcept;
  void erase(std::map<int64_t, int>::iterator at) noexcept;
  // Room for one more copy (the table doubled when half full); false when
  // memory ran out.
  bool make_room();

  std::vector<Slot> slots_;     // power-of-two size; at most half in use
  size_t mask_ = 0;
  int shift_ = 64;
  size_t used_ = 0;
  std::map<int64_t, int> spans_;  // offset -> size of every copy, in file order
  uint64_t bytes_ = 0;
  int32_t flag_ = 0;
};

}  // namespace isam
