#pragma once
// Block scrambling of records and index nodes.
//
// A buffer of n bytes is scrambled as one piece, from its own first byte:
//
//   bytes              treatment
//   -----------------  -------------------------------------------------------
//   8-byte blocks      one cycle of TEA with its sum fixed at 0x9E3779B9: the
//                      block is two little-endian 32-bit words y, z;
//                        y += ((z << 4) + k0) ^ (z + 0x9E3779B9) ^ ((z >> 5) + k1)
//                        z += ((y << 4) + k2) ^ (y + 0x9E3779B9) ^ ((y >> 5) + k3)
//                      (sums modulo 2^32, logical shifts, the new y used for z)
//   last n mod 8       the i-th of them (i from 1) XORed with 17 * i mod 256:
//                      17, 34, 51, 68, 85, 102, 119
//
// Unscrambling undoes z first, then y; the tail gets the same XOR. A reader
// must cut a file into the same pieces as its writer: the 3-byte record
// header, the record data (two pieces, 32500 bytes and the rest, when longer
// than 32500), and whole nodes. The key words k0..k3 are a build setting
// (OBJSTORE_SCRAMBLE_K0..K3); files read back only with the words they were
// written with.
#include <cstddef>
#include <cstdint>

namespace isam {

struct ScrambleKey {
  uint32_t k0, k1, k2, k3;
};

// The key words of this build.
const ScrambleKey& scramble_key();

}  // namespace isam

void isam_scramble(void* buffer, std::size_t length);
void isam_unscramble(void* buffer, std::size_t length);
