/*
 * Hands out memory by moving a pointer through malloc'ed chunks and tells whether an address lies
 * in one. take serves a piece from the chunk being filled, or adds a chunk when it does not fit;
 * copy_text builds on take. Chunks stay sorted by address because owns does a binary search on
 * them.
 */
#include "platform/tulvex32/catalogue_arena.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

FTCatalogueArena::~FTCatalogueArena() {
  for (const Chunk& chunk : chunks_) std::free(chunk.begin);
}

void* FTCatalogueArena::take(std::size_t size, std::size_t alignment) {
  auto address = reinterpret_cast<std::uintptr_t>(next_);
  // Rounds up to the alignment: address 13 with alignment 8 gives 20 & ~7 = 16.
  std::uintptr_t aligned = (address + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1);
  // Testing aligned against limit_ first keeps the subtraction from wrapping below zero.
  if (next_ != nullptr && aligned <= reinterpret_cast<std::uintptr_t>(limit_) &&
      size <= reinterpret_cast<std::uintptr_t>(limit_) - aligned) {
    next_ = reinterpret_cast<unsigned char*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
  }
  // A new chunk; a piece larger than a chunk gets one of its own, and the
  // chunk being filled stays the one to fill.
  const bool own_chunk = size + alignment > kChunkSize / 4;
  const std::size_t chunk_size = own_chunk ? size + alignment : kChunkSize;
  // Growing the list before the malloc means the insert below cannot throw and leak the new chunk.
  if (chunks_.size() == chunks_.capacity()) chunks_.reserve(2 * chunks_.size() + 8);
  auto* begin = static_cast<unsigned char*>(std::malloc(chunk_size));
  if (begin == nullptr) throw std::bad_alloc();
  const Chunk chunk{begin, begin + chunk_size};
  chunks_.insert(std::upper_bound(chunks_.begin(), chunks_.end(), chunk,
                                  [](const Chunk& a, const Chunk& b) { return std::less<>()(a.begin, b.begin); }),
                 chunk);
  address = reinterpret_cast<std::uintptr_t>(begin);
  aligned = (address + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1);
  if (!own_chunk) {
    next_ = reinterpret_cast<unsigned char*>(aligned + size);
    limit_ = chunk.end;
  }
  return reinterpret_cast<void*>(aligned);
}

char* FTCatalogueArena::copy_text(const char* text, std::size_t length) {
  // Alignment 1 packs texts without gaps.
  auto* copy = static_cast<char*>(take(length + 1, 1));
  if (length > 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

bool FTCatalogueArena::owns(const void* p) const {
  const auto* byte = static_cast<const unsigned char*>(p);
  // Finds the first chunk beginning after p; only the one before it can hold p.
  auto after = std::upper_bound(chunks_.begin(), chunks_.end(), byte, [](const unsigned char* b, const Chunk& c) {
    return std::less<>()(b, c.begin);
  });
  if (after == chunks_.begin()) return false;
  const Chunk& chunk = *(after - 1);
  return !std::less<>()(byte, chunk.begin) && std::less<>()(byte, chunk.end);
}
