#pragma once
// Block input and output of engine files, and the file signature.
//
// Every byte the engine transfers goes through isam_read_block, isam_write_block
// (at the descriptor's current position) or isam_read_at, isam_write_at (at
// an offset given, one pread or pwrite, no seek): one operating-system call
// (engine/system_calls.h) on an unbuffered descriptor, timed under
// ("ReadWrite", "Read"/"Write"), scrambled on the way out and unscrambled on
// the way in when the scramble flag is set (engine/scramble.h). A write
// scrambles the caller's buffer in place and restores it before returning.
// The timers count the transfers really made: a node found in the node cache
// (engine/node_cache.h) and bytes taken from or written into a file's
// mapping (engine/file_map.h) are no transfer and are not timed, and a record whose
// header and data travel in one transfer counts once. The few transfers
// still made at the current position (signature, key count, recovery's walk)
// seek from the start of the file first; a seek fails when it does not land
// on the offset asked for.
//
// Signature: the first 4 bytes of every engine file, never scrambled.
//
//   offset  size  value
//   ------  ----  --------------------------------------------------------
//   0       1     0x20: format version, high nibble 2, low nibble 0
//   1       3     "KWB"
//
// Check: byte 0 as a signed char divided by 16 (truncating) must be 2 (-302),
// its remainder 0 (-303), then the letters must match exactly (-72). All
// multi-byte numbers of engine files are little-endian.
#include <cstdint>

namespace isam {

inline constexpr unsigned char kSignature[4] = {0x20, 'K', 'W', 'B'};

// Seeks to `offset` from the start; false when the result differs.
bool seek_to(int handle, int64_t offset);
// 0, -1001 (seek), -1002 (short).
int write_signature(int handle);
// 0, -1014 (seek), -1015 (short), -302, -303, -72.
int check_signature(int handle);
// The signature test alone, on 4 bytes already read.
int signature_status(const unsigned char bytes[4]);

// Little-endian fields.
inline uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline int32_t get32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace isam

// The count the read returned (negative on an error). With a non-zero flag
// the whole `length` bytes are unscrambled, whatever the count.
int isam_read_block(int handle, void* buffer, int length, int scramble);
// The count the write returned. The buffer holds its old bytes afterwards.
int isam_write_block(int handle, void* buffer, int length, int scramble);
// The same at `offset` from the start of the file (-1 for a negative offset,
// nothing transferred).
int isam_read_at(int handle, void* buffer, int length, int64_t offset, int scramble);
int isam_write_at(int handle, void* buffer, int length, int64_t offset, int scramble);
