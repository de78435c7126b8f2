// Fuzz target: object files written as text.
//
// The input is the text file. It is loaded into an emptied object file
// (_zq_ld_50) and added to it once more (_zq_ld_53, which backs the object
// file up into "__tmp1" first); whatever was loaded is read back through the
// store's exports, committed, reloaded and compared. Beside the parser, the
// comment blanking and the line reader of text/ run on the same bytes, the
// line reader into a heap buffer of exactly its stated capacity.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_harness.h"
#include "objstore/current_store.h"
#include "objstore/object_text.h"
#include "store_walk.h"
#include "text/comment_blanking.h"
#include "text/object_text_lines.h"

namespace {

// Longer texts only repeat what the line splitting at 6143 characters
// already shows.
constexpr std::size_t kMostInput = 64 * 1024;

void read_lines(const char* path, std::size_t capacity) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return;
  std::unique_ptr<char[]> line(new char[capacity]);
  std::uint32_t lines_read = 0;
  while (objtext::read_next_text_line(in, line.get(), capacity, lines_read)) {
  }
  std::fclose(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMostInput) return 0;
  fuzzing::InputScope scope;
  if (!fuzzing::write_file("in.txt", data, size)) return 0;

  // The pieces of the parser's first pass, on their own.
  if (objtext::blank_comments("in.txt", "blanked")) {
    read_lines("blanked", objtext::kLineCapacity);
    read_lines("blanked", 2 + size % 13);
  }

  const int loaded = _zq_ld_50("f", "in.txt");
  const std::string before = fuzzing::describe_object_file("f");
  // What a pass loads must survive a commit and a reload unchanged.
  if (loaded == 1 && l_obj_file_commit("f") == 1 && l_obj_file_reload("f") == 1) {
    const std::string after = fuzzing::describe_object_file("f");
    if (after != before) {
      std::fprintf(stderr, "object file changed by commit and reload:\n--- loaded\n%s--- reloaded\n%s",
                   before.c_str(), after.c_str());
      std::abort();
    }
  }
  _zq_ld_53("f", "in.txt");
  fuzzing::exercise_reads("f", 1 + static_cast<int>(size % 97));
  return 0;
}
