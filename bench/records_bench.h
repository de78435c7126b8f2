#pragma once
// The record benchmarks: the storage engine, SQLite, LMDB and LevelDB on the
// same records, keys and lookup order, in one process.
#include <cstddef>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "record_set.h"

namespace bench {

struct RecordsSetup {
  // At least as many records as the largest size. Not const: the engine
  // scrambles a record in place while it writes it, and restores it.
  RecordSet* records = nullptr;
  std::filesystem::path directory;    // where the files of every benchmark go
  std::size_t lookups = 0;            // point lookups per pass (at most the record count)
  bool sqlite_without_rowid = false;  // SQLite table layout
};

enum class RecordOperation {
  insert,            // every record into new files, closing included
  lookup,            // `lookups` point lookups by key after reopening
  scan,              // every record in key order after reopening
  scrambled_insert,  // the engine only: insert with scrambling on
  scrambled_lookup,  // the engine only: lookup with scrambling on
};
const char* operation_name(RecordOperation operation);

// Register one benchmark over `size` records. Google Benchmark runs them in
// registration order; a lookup or scan uses the file that the insert
// benchmark of its store and size left, or builds one (untimed) when that did
// not run.
void register_engine_benchmark(const RecordsSetup& setup, std::size_t size, RecordOperation operation);
void register_sqlite_benchmark(const RecordsSetup& setup, std::size_t size, RecordOperation operation);
// The peers a user might take instead, when the build found them
// (OBJSTORE_BENCH_LMDB, OBJSTORE_BENCH_LEVELDB): insert, lookup and scan.
void register_lmdb_benchmark(const RecordsSetup& setup, std::size_t size, RecordOperation operation);
void register_leveldb_benchmark(const RecordsSetup& setup, std::size_t size, RecordOperation operation);

// Builds a peer store's files from the first `size` records, giving the time
// the inserts took; "" or what failed.
using InsertRecords = std::string (*)(const RecordsSetup& setup, std::size_t size, double* timed_seconds);
// The insert benchmark of a peer: `insert` timed once an iteration.
void time_peer_insert(benchmark::State& state, const RecordsSetup& setup, std::size_t size, InsertRecords insert);

// What a peer store measures: its insert, lookup and scan over `size` records.
using PeerRun = void (*)(benchmark::State& state, const RecordsSetup& setup, std::size_t size);
struct PeerRuns {
  PeerRun insert;
  PeerRun lookup;
  PeerRun scan;
};
// Registers the peer's run of `operation` (insert, lookup or scan; the others
// are the engine's own and register nothing) under "<store>/<operation>/<size>".
void register_peer_benchmark(const char* store, const PeerRuns& runs, const RecordsSetup& setup, std::size_t size,
                             RecordOperation operation);

// Benchmark names, shared with the report: "<store>/<operation>/<size>".
std::string benchmark_name(const char* store, const char* operation, std::size_t size);

}  // namespace bench
