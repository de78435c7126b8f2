/*
 * Scrambles and unscrambles buffers in place, each 8-byte block independent of the others. Both
 * directions share one mixing function and the key words fixed at compile time. The bytes left
 * over get an XOR that undoes itself.
 */
#include "engine/scramble.h"

#ifndef OBJSTORE_SCRAMBLE_K0
#define OBJSTORE_SCRAMBLE_K0 0x3A1C5E7B
#endif
#ifndef OBJSTORE_SCRAMBLE_K1
#define OBJSTORE_SCRAMBLE_K1 0x9D2F4C81
#endif
#ifndef OBJSTORE_SCRAMBLE_K2
#define OBJSTORE_SCRAMBLE_K2 0x5B7E0A36
#endif
#ifndef OBJSTORE_SCRAMBLE_K3
#define OBJSTORE_SCRAMBLE_K3 0xC4D19F52
#endif

namespace isam {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr ScrambleKey kKey{static_cast<uint32_t>(OBJSTORE_SCRAMBLE_K0), static_cast<uint32_t>(OBJSTORE_SCRAMBLE_K1),
                           static_cast<uint32_t>(OBJSTORE_SCRAMBLE_K2), static_cast<uint32_t>(OBJSTORE_SCRAMBLE_K3)};

// Shifts give the same word on either host byte order and at an unaligned address; widening first
// keeps p[3] << 24 out of signed int.
uint32_t load32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void store32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Need not be reversible: both directions compute the same value, one adding it and the other
// subtracting it.
uint32_t mix(uint32_t v, uint32_t a, uint32_t b) { return ((v << 4) + a) ^ (v + kDelta) ^ ((v >> 5) + b); }

void xor_tail(unsigned char* tail, std::size_t count) {
  for (std::size_t i = 1; i <= count; ++i) tail[i - 1] ^= static_cast<unsigned char>(17 * i);
}

}  // namespace

const ScrambleKey& scramble_key() { return kKey; }

}  // namespace isam

void isam_scramble(void* buffer, std::size_t length) {
  using namespace isam;
  auto* p = static_cast<unsigned char*>(buffer);
  for (; length >= 8; length -= 8, p += 8) {
    uint32_t y = load32(p);
    uint32_t z = load32(p + 4);
    y += mix(z, kKey.k0, kKey.k1);
    z += mix(y, kKey.k2, kKey.k3);
    store32(p, y);
    store32(p + 4, z);
  }
  // For 19 bytes the loop leaves length 3 and p at byte 16.
  xor_tail(p, length);
}

void isam_unscramble(void* buffer, std::size_t length) {
  using namespace isam;
  auto* p = static_cast<unsigned char*>(buffer);
  for (; length >= 8; length -= 8, p += 8) {
    uint32_t y = load32(p);
    uint32_t z = load32(p + 4);
    // The stored y went into z, so z is restored first; the old z then recovers y.
    z -= mix(y, kKey.k2, kKey.k3);
    y -= mix(z, kKey.k0, kKey.k1);
    store32(p, y);
    store32(p + 4, z);
  }
  xor_tail(p, length);
}
