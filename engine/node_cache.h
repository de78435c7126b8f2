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
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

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
  Node* find(int64_t offset, int size);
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
  void erase(std::map<int64_t, Node>::iterator at) noexcept;

  std::map<int64_t, Node> nodes_;                 // the copies, in file order
  std::unordered_map<int64_t, Node*> by_offset_;  // the same, for finding one
  uint64_t bytes_ = 0;
  int32_t flag_ = 0;
};

}  // namespace isam
