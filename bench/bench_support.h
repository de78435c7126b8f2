#pragma once
// Helpers shared by the benchmark programs: their size options, a scratch
// directory for the files they write, failure reporting that reaches the exit
// code, and a count of the heap in use.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// The program's own options, taken out of argv before Google Benchmark reads
// the rest. Each option is "--name=value"; `values` holds the defaults and
// receives what the command line gives. Unknown "--benchmark_..." options are
// left for Google Benchmark. Returns false (after a message on stderr) for a
// malformed value.
struct Option {
  const char* name;  // without the leading dashes
  const char* help;
  std::string value;
};
bool take_options(int& argc, char** argv, std::vector<Option>& options);
// "100000,1000000" -> {100000, 1000000}; false for anything but positive
// whole numbers separated by commas.
bool parse_sizes(const std::string& text, std::vector<std::size_t>& sizes);
bool parse_size(const std::string& text, std::size_t& size);
bool parse_positive_number(const std::string& text, double& number);

// A new empty directory under the system's temporary directory (TMPDIR is
// honoured), removed with everything in it on destruction.
class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Marks the benchmark as failed: Google Benchmark reports the message, and
// the program ends with exit code 1 (so a smoke run catches it).
void fail(benchmark::State& state, const std::string& message);
bool any_failure();

// Bytes of heap in use now (the allocator's in-use blocks and mapped large
// blocks). 0 where the allocator does not tell (sanitized builds).
std::size_t heap_in_use();

}  // namespace bench
