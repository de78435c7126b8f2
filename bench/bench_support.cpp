/*
 * Splits the command line between a benchmark program and Google Benchmark, checks option text,
 * and supplies a scratch directory, a heap reading and one process-wide failure flag. The parsers
 * write their result only on success, so a caller's value survives bad input. A benchmark calls
 * fail, and main reads the flag back through any_failure once the runs are over.
 */
#include "bench_support.h"

#include <malloc.h>
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace bench {
namespace {

bool g_failed = false;

}  // namespace

bool take_options(int& argc, char** argv, std::vector<Option>& options) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool taken = false;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fprintf(stdout, "options of this program (Google Benchmark's --benchmark_... options follow):\n");
      for (const Option& option : options)
        std::fprintf(stdout, "  --%s=%s\n      %s\n", option.name, option.value.c_str(), option.help);
      argv[kept++] = argv[i];  // Google Benchmark prints its own help too
      continue;
    }
    for (Option& option : options) {
      // For "--records=5" the name is 7 long, so arg[9] must be '=' and the value starts at arg +
      // 10. The index is within the string because the name has matched first.
      std::size_t length = std::strlen(option.name);
      if (std::strncmp(arg, "--", 2) == 0 && std::strncmp(arg + 2, option.name, length) == 0 &&
          arg[2 + length] == '=') {
        option.value = arg + 3 + length;
        taken = true;
        break;
      }
    }
    if (!taken) argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  return true;
}

bool parse_size(const std::string& text, std::size_t& size) {
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow, trailing characters, an empty text and zero are all refused here.
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return false;
  size = value;
  return true;
}

bool parse_sizes(const std::string& text, std::vector<std::size_t>& sizes) {
  std::vector<std::size_t> out;
  std::size_t start = 0;
  // The <= lets a trailing comma produce an empty last piece, so "10," is refused.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::size_t value = 0;
    if (!parse_size(text.substr(start, comma - start), value)) return false;
    out.push_back(value);
    start = comma + 1;
  }
  if (out.empty()) return false;
  sizes = out;
  return true;
}

bool parse_positive_number(const std::string& text, double& number) {
  if (text.empty()) return false;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // Written as !(value > 0) so that NaN is refused too.
  if (end != text.c_str() + text.size() || !(value > 0)) return false;
  number = value;
  return true;
}

ScratchDir::ScratchDir(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot make a scratch directory");
  path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void fail(benchmark::State& state, const std::string& message) {
  g_failed = true;
  state.SkipWithError(message.c_str());
}

bool any_failure() { return g_failed; }

std::size_t heap_in_use() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace bench
