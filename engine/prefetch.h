#pragma once
// A hint to the processor to bring the cache line holding a byte into its
// caches for a read soon after. It never faults and changes nothing that a
// program can see, whatever the address.
//
// GCC 12 drops __builtin_prefetch when it is only reached under a condition
// (its dead-code pass counts the hint as no work at all), so on x86-64 the
// instruction is written out.

namespace isam {

inline void prefetch_line(const void* byte) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const unsigned char*>(byte)));
#else
  __builtin_prefetch(byte);
#endif
}

}  // namespace isam
