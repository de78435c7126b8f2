// store_bench: the current store, the parser, the legacy
// store and the conversion, through libobjstore.so's exports.
//   store_bench [--objects=100000] [--text-mb=8] [--benchmark_... options]
// It works in a scratch directory (its working directory while it runs),
// removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "store_bench.h"
#include "tulvex32/container.h"

int main(int argc, char** argv) {
  std::vector<bench::Option> options = {
      {"objects", "objects of the current-store object file", "100000"},
      {"text-mb", "size of the parser's text file in MB (10^6 bytes)", "8"},
  };
  bench::take_options(argc, argv, options);
  bench::StoreSetup setup;
  if (!bench::parse_size(options[0].value, setup.objects) ||
      !bench::parse_positive_number(options[1].value, setup.text_mb)) {
    std::fprintf(stderr, "store_bench: bad option value (see --help)\n");
    return 2;
  }
  // The program changes its working directory: a relative result path is
  // made absolute first, so it names the file the caller meant.
  std::vector<std::string> absolute_args;
  absolute_args.reserve(static_cast<std::size_t>(argc));
  const std::string out_flag = "--benchmark_out=";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.compare(0, out_flag.size(), out_flag) == 0 && arg.size() > out_flag.size()) {
      absolute_args.push_back(out_flag + std::filesystem::absolute(arg.substr(out_flag.size())).string());
      argv[i] = absolute_args.back().data();
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  try {
    std::filesystem::path previous = std::filesystem::current_path();
    bench::ScratchDir scratch("objstore-store-bench");
    std::filesystem::current_path(scratch.path());
    benchmark::AddCustomContext("store_objects", std::to_string(setup.objects));
    bench::register_store_benchmarks(setup);
    bench::register_store_peer_benchmarks(setup);
    bench::register_parser_benchmarks(setup);
    bench::register_legacy_benchmarks(setup);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ftRelease();
    std::filesystem::current_path(previous);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "store_bench: %s\n", error.what());
    return 1;
  }
  return bench::any_failure() ? 1 : 0;
}
