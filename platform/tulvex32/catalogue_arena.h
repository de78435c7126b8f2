#pragma once
// Memory for a loaded object file: the catalogue pieces a container entry is
// decoded into (objects, their slot catalogues, slots, names and texts) are
// placed one after the other in large chunks instead of one heap block each.
// A piece is never given back alone: the chunks are freed together when the
// object catalogue is cleared or destroyed. Pieces made later by changes
// (a new slot, a replaced text) come from the heap as before, so a
// long-running process that keeps changing a loaded object file does not
// grow its arena.
#include <cstddef>
#include <vector>

class FTCatalogueArena {
 public:
  FTCatalogueArena() = default;
  ~FTCatalogueArena();
  FTCatalogueArena(const FTCatalogueArena&) = delete;
  FTCatalogueArena& operator=(const FTCatalogueArena&) = delete;

  // `size` bytes aligned to `alignment` (a power of two); throws
  // std::bad_alloc when out of memory.
  void* take(std::size_t size, std::size_t alignment);
  // A zero-terminated copy of `length` bytes of `text`.
  char* copy_text(const char* text, std::size_t length);
  // True when `p` points into one of the chunks.
  bool owns(const void* p) const;

 private:
  struct Chunk {
    unsigned char* begin;
    unsigned char* end;
  };
  static constexpr std::size_t kChunkSize = std::size_t{256} << 10;
  std::vector<Chunk> chunks_;  // in address order, for owns
  unsigned char* next_ = nullptr;
  unsigned char* limit_ = nullptr;
};
