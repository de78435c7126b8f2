/*
 * Moves blocks between a caller's buffer and a file descriptor, and builds the signature write and
 * check on those transfers. Both signature routines seek to offset 0 first, because a transfer
 * starts wherever the descriptor stands. The check then hands its four bytes to a test that needs
 * no file.
 */
#include "engine/block_io.h"

#include <unistd.h>

#include <cstring>

#include "engine/isam_status.h"
#include "engine/scramble.h"
#include "engine/system_calls.h"
#include "tulvex32/services.h"

int isam_read_block(int handle, void* buffer, int length, int scramble) {
  int timer = TimerOn("ReadWrite", "Read");
  ssize_t count = length > 0 ? isam::sys_read(handle, buffer, static_cast<size_t>(length)) : 0;
  if (scramble != 0 && length > 0) isam_unscramble(buffer, static_cast<size_t>(length));
  TimerOff(timer);
  return static_cast<int>(count);
}

int isam_write_block(int handle, void* buffer, int length, int scramble) {
  int timer = TimerOn("ReadWrite", "Write");
  if (scramble != 0 && length > 0) isam_scramble(buffer, static_cast<size_t>(length));
  ssize_t count = length > 0 ? isam::sys_write(handle, buffer, static_cast<size_t>(length)) : 0;
  // Runs whatever the write returned, so a short or failed write still gives the caller its own
  // bytes back.
  if (scramble != 0 && length > 0) isam_unscramble(buffer, static_cast<size_t>(length));
  TimerOff(timer);
  return static_cast<int>(count);
}

namespace isam {

bool seek_to(int handle, int64_t offset) {
  if (offset < 0) return false;
  return sys_lseek(handle, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int write_signature(int handle) {
  if (!seek_to(handle, 0)) return kSignatureSeekWrite;
  // The copy is needed because isam_write_block takes a non-const buffer.
  unsigned char bytes[4];
  std::memcpy(bytes, kSignature, 4);
  if (isam_write_block(handle, bytes, 4, 0) != 4) return kSignatureWriteShort;
  return kOk;
}

int signature_status(const unsigned char bytes[4]) {
  // 0x20 is 32, giving 2 remainder 0. 0x21 leaves remainder 1 and fails as a revision; 0xE0 is -32
  // and fails as a version.
  int first = static_cast<signed char>(bytes[0]);
  if (first / 16 != 2) return kBadSignatureVersion;
  if (first % 16 != 0) return kBadSignatureRevision;
  if (std::memcmp(bytes + 1, kSignature + 1, 3) != 0) return kBadSignatureLetters;
  return kOk;
}

int check_signature(int handle) {
  if (!seek_to(handle, 0)) return kSignatureSeekRead;
  unsigned char bytes[4];
  if (isam_read_block(handle, bytes, 4, 0) != 4) return kSignatureReadShort;
  return signature_status(bytes);
}

}  // namespace isam
