/*
 * Streams a text file into a copy whose comments are blanked out. blank_comments opens and closes
 * both files, while blank_stream reads blocks and passes their bytes to blank_one. The
 * BlankingState outlives a block, so a comment mark split between two reads is still recognised.
 * Output gathers in BlockWriter, which latches a write failure; blank_stream checks for it after a
 * block, and blank_comments then removes the copy.
 */
#include "text/comment_blanking.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "tulvex32/services.h"

namespace objtext {
namespace {

constexpr std::size_t kBlockSize = 1 << 16;

// Buffered writer of the copy; remembers whether any write failed.
class BlockWriter {
 public:
  explicit BlockWriter(std::FILE* out) : out_(out) {}
  void put(char c) {
    // Flushing a full block before the store keeps the index below kBlockSize.
    if (used_ == kBlockSize) flush();
    block_[used_++] = c;
  }
  // Once a write failed, nothing more is written.
  void flush() {
    if (used_ != 0 && !failed_ && std::fwrite(block_, 1, used_, out_) != used_) failed_ = true;
    // Emptied after a failure too, so that put() can go on being called without overrunning the
    // block.
    used_ = 0;
  }
  bool failed() const { return failed_; }

 private:
  std::FILE* out_;
  char block_[kBlockSize];
  std::size_t used_ = 0;
  bool failed_ = false;
};

struct BlankingState {
  int previous = -1;
  bool in_comment = false;
  bool slash_held = false;
};

void blank_one(BlankingState& state, int c, BlockWriter& out) {
  if (!state.in_comment) {
    if (state.slash_held && c != '*') {
      out.put('/');
      state.slash_held = false;
    }
    if (c == '/') {
      state.slash_held = true;
    } else if (c == '*' && state.previous == '/') {
      out.put(' ');
      out.put(' ');
      state.slash_held = false;
      state.in_comment = true;
    } else {
      out.put(static_cast<char>(c));
    }
  } else if (c == '/' && state.previous == '*') {
    state.in_comment = false;
    out.put(' ');
  } else if (c == '\n' || c == '\r') {
    out.put(static_cast<char>(c));
  } else {
    out.put(' ');
  }
  state.previous = c;
}

// Blanks the whole input into `out`; false when reading failed, or as soon
// as writing a block of the copy failed (the input may be endless).
bool blank_stream(std::FILE* in, BlockWriter& out) {
  std::vector<unsigned char> block(kBlockSize);
  BlankingState state;
  bool ended = false;
  while (!ended) {
    const std::size_t got = std::fread(block.data(), 1, kBlockSize, in);
    for (std::size_t i = 0; i < got; ++i) {
      if (block[i] == kEndOfTextByte) {
        ended = true;
        break;
      }
      blank_one(state, block[i], out);
    }
    if (out.failed()) return false;
    // A short read means end of file or an error, and ferror tells which.
    if (got < kBlockSize) {
      if (std::ferror(in)) return false;
      ended = true;
    }
  }
  if (state.slash_held) out.put('/');
  out.put(static_cast<char>(kEndOfTextByte));
  out.flush();
  return !out.failed();
}

}  // namespace

bool blank_comments(const char* text_path, const char* copy_path) {
  std::FILE* in = ftFopenRegular(text_path);
  if (in == nullptr) return false;
  std::FILE* out = ftFcreate(copy_path);
  if (out == nullptr) {
    ftFclose(in);
    return false;
  }
  // On the heap, since the writer carries its 64 KiB block inside itself.
  auto writer = std::make_unique<BlockWriter>(out);
  const bool read_ok = blank_stream(in, *writer);
  ftFclose(in);
  // Closing can still fail to write bytes the stream had buffered, so its result counts as well.
  const bool closed = ftFclose(out) == 0;
  if (!read_ok || writer->failed() || !closed) {
    ftRemove(copy_path);
    return false;
  }
  return true;
}

}  // namespace objtext
