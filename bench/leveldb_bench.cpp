// LevelDB beside the engine: one database of the records' 20-byte keys and
// their other 80 bytes, written without sync (as the engine and SQLite are
// measured without a flush) and with its default block cache, read after
// reopening. Reads copy key and data into a 100-byte buffer, as the engine's
// reads fill the caller's record buffer. Timing covers what the engine
// benchmarks cover (insert: the writes and the close).
#include <benchmark/benchmark.h>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "records_bench.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Local to this file, as the namespace is unnamed; it holds the paths of databases that were
// filled and closed without an error.
std::map<std::string, bool>& built_files() {
  static std::map<std::string, bool> built;
  return built;
}

std::string database_path(const RecordsSetup& setup, std::size_t size) {
  return (setup.directory / ("leveldb-" + std::to_string(size))).string();
}

// `create` sets both options: true demands that no database exists yet, false that one does, so a
// missing database is an error and not an empty one. `opened` stays null on failure, which leaves
// `db` empty.
std::string open_database(const std::string& path, bool create, std::unique_ptr<leveldb::DB>& db) {
  leveldb::Options options;
  options.create_if_missing = create;
  options.error_if_exists = create;
  leveldb::DB* opened = nullptr;
  leveldb::Status status = leveldb::DB::Open(options, path, &opened);
  db.reset(opened);
  return status.ok() ? "" : "open: " + status.ToString();
}

std::string insert_records(const RecordsSetup& setup, std::size_t size, double* timed_seconds) {
  std::string path = database_path(setup, size);
  // A LevelDB database is a directory of files, so the whole tree has to go; error_if_exists would
  // refuse to open over the remains.
  std::filesystem::remove_all(path);
  built_files().erase(path);
  std::unique_ptr<leveldb::DB> db;
  std::string error = open_database(path, true, db);
  if (!error.empty()) return error;
  auto start = Clock::now();
  leveldb::WriteOptions write;
  write.sync = false;
  for (std::size_t i = 0; i < size; ++i) {
    // The slices only point into the record set; Put copies the bytes before it returns. The
    // 100-byte record is split into a 20-byte key and 80 bytes of value.
    leveldb::Status status = db->Put(write, leveldb::Slice(setup.records->key(i), kKeyBytes),
                                     leveldb::Slice(reinterpret_cast<const char*>(setup.records->data(i)), kDataBytes));
    if (!status.ok()) return "put: " + status.ToString();
  }
  // Destroying the object closes the database, which must happen before the clock is read. It also
  // releases LevelDB's lock, so that a lookup or scan can open the path again.
  db.reset();
  if (timed_seconds != nullptr) *timed_seconds = seconds_since(start);
  built_files()[path] = true;
  return "";
}

std::string ensure_built(const RecordsSetup& setup, std::size_t size) {
  if (built_files().count(database_path(setup, size)) != 0) return "";
  return insert_records(setup, size, nullptr);
}

void leveldb_insert(benchmark::State& state, const RecordsSetup& setup, std::size_t size) {
  time_peer_insert(state, setup, size, insert_records);
}

// The sizes are checked first, so the copies always fill exactly the 100 bytes of `record`. When
// they differ, `record` is left as it was.
bool to_record(const leveldb::Slice& key, const leveldb::Slice& data, unsigned char* record) {
  if (key.size() != kKeyBytes || data.size() != kDataBytes) return false;
  std::memcpy(record, key.data(), kKeyBytes);
  std::memcpy(record + kKeyBytes, data.data(), kDataBytes);
  return true;
}

void leveldb_lookup(benchmark::State& state, const RecordsSetup& setup, std::size_t size) {
  std::string error = ensure_built(setup, size);
  if (!error.empty()) return fail(state, "building the database: " + error);
  std::vector<std::uint32_t> order = lookup_order(size, setup.lookups);
  unsigned char buffer[kRecordBytes];
  // Declared outside the loops so that Get can reuse the string's memory from one lookup to the
  // next.
  std::string value;
  for (auto _ : state) {
    // Each pass opens the database anew and closes it at the end, so LevelDB's block cache starts
    // empty each time. The opening itself is not timed.
    std::unique_ptr<leveldb::DB> db;
    error = open_database(database_path(setup, size), false, db);
    if (!error.empty()) return fail(state, error);
    auto start = Clock::now();
    std::size_t wrong = 0;
    leveldb::ReadOptions read;
    for (std::uint32_t i : order) {
      // Get returns only the value, so the key asked for is also what to_record copies; the
      // comparison with the record therefore tests the 80 data bytes.
      leveldb::Slice key(setup.records->key(i), kKeyBytes);
      leveldb::Status status = db->Get(read, key, &value);
      // A missing key also arrives here, as a NotFound status.
      if (!status.ok()) return fail(state, "get: " + status.ToString());
      if (!to_record(key, value, buffer)) ++wrong;
      wrong += std::memcmp(buffer, setup.records->record(i), kRecordBytes) != 0;
    }
    state.SetIterationTime(seconds_since(start));
    if (wrong != 0) return fail(state, std::to_string(wrong) + " lookups gave another record");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * order.size()));
}

void leveldb_scan(benchmark::State& state, const RecordsSetup& setup, std::size_t size) {
  std::string error = ensure_built(setup, size);
  if (!error.empty()) return fail(state, "building the database: " + error);
  unsigned char buffer[kRecordBytes];
  unsigned char previous[kKeyBytes];
  for (auto _ : state) {
    std::unique_ptr<leveldb::DB> db;
    error = open_database(database_path(setup, size), false, db);
    if (!error.empty()) return fail(state, error);
    auto start = Clock::now();
    std::size_t count = 0, wrong = 0;
    // Declared after `db` and so destroyed before it, also on the early returns; LevelDB requires
    // iterators to be gone before their database.
    std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
      if (!to_record(it->key(), it->value(), buffer)) ++wrong;
      // LevelDB's default order compares keys byte by byte, as memcmp does, so each key must be
      // greater than the one before it.
      if (count != 0) wrong += std::memcmp(previous, buffer, kKeyBytes) >= 0;
      std::memcpy(previous, buffer, kKeyBytes);
      ++count;
    }
    state.SetIterationTime(seconds_since(start));
    // Valid() turns false at the end of the data and after a read error alike; only the status
    // tells them apart.
    if (!it->status().ok()) return fail(state, "scan: " + it->status().ToString());
    if (count != size || wrong != 0)
      return fail(state, "scan gave " + std::to_string(count) + " records, " + std::to_string(wrong) +
                             " wrong or out of order");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * size));
}

}  // namespace

// The three functions stand in the order insert, lookup, scan of PeerRuns; register_peer_benchmark
// picks one by `operation`.
void register_leveldb_benchmark(const RecordsSetup& setup, std::size_t size, RecordOperation operation) {
  register_peer_benchmark("leveldb", {leveldb_insert, leveldb_lookup, leveldb_scan}, setup, size, operation);
}

}  // namespace bench
