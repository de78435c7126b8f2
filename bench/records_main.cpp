// records_bench: the storage engine beside SQLite, LMDB and LevelDB on the
// same records.
//   records_bench [--records=100000,1000000] [--lookups=100000]
//                 [--sqlite-layout=rowid|without-rowid] [--benchmark_... options]
// Every file goes into a scratch directory that is removed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "bench_support.h"
#include "records_bench.h"

// Measures one set of in-memory records in each store that was built in, and turns the outcome
// into an exit code. Its own options are handled before Google Benchmark parses the command line,
// because the sizes and the lookup count must be known when benchmarks are registered.
// Registration only queues the runs; RunSpecifiedBenchmarks does the measuring, so the scratch
// directory, the records and the setup all live in the same try block. The exit code is 2 for bad
// arguments, 1 for an exception or a failed benchmark, and 0 otherwise.
int main(int argc, char** argv) {
  std::vector<bench::Option> options = {
      {"records", "record counts, comma separated", "100000,1000000"},
      {"lookups", "point lookups per pass (at most the record count)", "100000"},
      {"sqlite-layout", "rowid (a table and its primary-key index) or without-rowid", "rowid"},
  };
  bench::take_options(argc, argv, options);
  std::vector<std::size_t> sizes;
  std::size_t lookups = 0;
  if (!bench::parse_sizes(options[0].value, sizes) || !bench::parse_size(options[1].value, lookups) ||
      (options[2].value != "rowid" && options[2].value != "without-rowid")) {
    std::fprintf(stderr, "records_bench: bad option value (see --help)\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  try {
    bench::ScratchDir scratch("objstore-records-bench");
    // One set serves every size: with 100000,1000000 it holds 1000000 records, and the smaller
    // runs use the first 100000. It must outlive the runs, since setup keeps only a pointer to it.
    bench::RecordSet records(*std::max_element(sizes.begin(), sizes.end()));
    bench::RecordsSetup setup;
    setup.records = &records;
    setup.directory = scratch.path();
    setup.lookups = lookups;
    setup.sqlite_without_rowid = options[2].value == "without-rowid";

    benchmark::AddCustomContext("sqlite_version", sqlite3_libversion());
    benchmark::AddCustomContext("sqlite_layout", options[2].value);
    benchmark::AddCustomContext("record_bytes", std::to_string(bench::kRecordBytes));
    benchmark::AddCustomContext("lookups_per_pass", std::to_string(lookups));

    using Op = bench::RecordOperation;
    for (std::size_t size : sizes) {
      // The stores alternate per operation, so that all meet the machine in
      // the same state.
      for (Op operation : {Op::insert, Op::lookup, Op::scan}) {
        bench::register_engine_benchmark(setup, size, operation);
        bench::register_sqlite_benchmark(setup, size, operation);
#ifdef OBJSTORE_BENCH_LMDB
        bench::register_lmdb_benchmark(setup, size, operation);
#endif
#ifdef OBJSTORE_BENCH_LEVELDB
        bench::register_leveldb_benchmark(setup, size, operation);
#endif
      }
      bench::register_engine_benchmark(setup, size, Op::scrambled_insert);
      bench::register_engine_benchmark(setup, size, Op::scrambled_lookup);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "records_bench: %s\n", error.what());
    return 1;
  }
  // A benchmark that fails does not have to throw, so failures are also asked for here.
  return bench::any_failure() ? 1 : 0;
}
