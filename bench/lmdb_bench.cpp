// LMDB beside the engine: one database of the records' 20-byte keys and
// their other 80 bytes, written in one transaction with MDB_NOSYNC (no flush,
// as the engine and SQLite are measured without one), read in read-only
// transactions. Reads copy key and data into a 100-byte buffer, as the
// engine's reads fill the caller's record buffer. Timing covers what the
// engine benchmarks cover (insert: the writes, the commit and the close).
#include <benchmark/benchmark.h>
#include <lmdb.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "records_bench.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::map<std::string, bool>& built_files() {
  static std::map<std::string, bool> built;
  return built;
}

std::string database_path(const RecordsSetup& setup, std::size_t size) {
  return (setup.directory / ("lmdb-" + std::to_string(size) + ".mdb")).string();
}

// mdb_strerror knows LMDB's own codes as well as the system's errno values, so every rc in this
// file can go through here.
std::string lmdb_failure(const char* what, int rc) { return std::string(what) + ": " + mdb_strerror(rc); }

// One environment of one file (MDB_NOSUBDIR), closed on destruction.
class Environment {
 public:
  Environment() = default;
  ~Environment() { close(); }
  // The object owns the handle; a copy would close the same environment a second time.
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // Returns "" or what failed. After a failure env_ may already be set; the destructor then closes
  // it, which LMDB asks for even when mdb_env_open has failed.
  std::string open(const std::string& path, std::size_t records, bool read_only) {
    int rc = mdb_env_create(&env_);
    if (rc != 0) return lmdb_failure("mdb_env_create", rc);
    // Room for the records with the tree's overhead, rounded up generously.
    rc = mdb_env_set_mapsize(env_, records * 400 + (std::size_t{64} << 20));
    if (rc != 0) return lmdb_failure("mdb_env_set_mapsize", rc);
    // With MDB_NOSUBDIR the path names the data file itself, not a directory, which is why
    // insert_records can remove it as a single file.
    unsigned flags = MDB_NOSUBDIR | MDB_NOSYNC | MDB_NOMETASYNC | (read_only ? MDB_RDONLY : 0u);
    rc = mdb_env_open(env_, path.c_str(), flags, 0644);
    return rc == 0 ? "" : lmdb_failure("mdb_env_open", rc);
  }
  MDB_env* get() const { return env_; }
  // May be called twice: insert_records closes inside the timed part, and the destructor then
  // finds null and does nothing.
  void close() {
    if (env_ != nullptr) mdb_env_close(env_);
    env_ = nullptr;
  }

 private:
  MDB_env* env_ = nullptr;
};

std::string insert_records(const RecordsSetup& setup, std::size_t size, double* timed_seconds) {
  std::string path = database_path(setup, size);
  std::filesystem::remove(path);
  // LMDB keeps its lock file beside the data file, under the same name with "-lock" added.
  std::filesystem::remove(path + "-lock");
  built_files().erase(path);
  Environment env;
  std::string error = env.open(path, size, false);
  if (!error.empty()) return error;
  auto start = Clock::now();
  MDB_txn* txn = nullptr;
  MDB_dbi dbi;
  int rc = mdb_txn_begin(env.get(), nullptr, 0, &txn);
  if (rc != 0) return lmdb_failure("mdb_txn_begin", rc);
  // A null name selects the environment's unnamed main database, which exists without MDB_CREATE.
  rc = mdb_dbi_open(txn, nullptr, 0, &dbi);
  for (std::size_t i = 0; i < size && rc == 0; ++i) {
    // MDB_val has no const form, hence the casts; mdb_put with flags 0 only reads the bytes and
    // copies them into the database.
    MDB_val key{kKeyBytes, const_cast<char*>(setup.records->key(i))};
    MDB_val data{kDataBytes, const_cast<unsigned char*>(setup.records->data(i))};
    rc = mdb_put(txn, dbi, &key, &data, 0);
  }
  if (rc != 0) {
    // The transaction must be ended before `env` closes the environment on the way out.
    mdb_txn_abort(txn);
    return lmdb_failure("mdb_put", rc);
  }
  // The commit frees the transaction whether it succeeds or not, so no abort may follow a failure
  // here.
  rc = mdb_txn_commit(txn);
  if (rc != 0) return lmdb_failure("mdb_txn_commit", rc);
  env.close();
  if (timed_seconds != nullptr) *timed_seconds = seconds_since(start);
  // Marked only after commit and close, so a database that failed on the way is built again by
  // ensure_built.
  built_files()[path] = true;
  return "";
}

std::string ensure_built(const RecordsSetup& setup, std::size_t size) {
  if (built_files().count(database_path(setup, size)) != 0) return "";
  return insert_records(setup, size, nullptr);
}

void lmdb_insert(benchmark::State& state, const RecordsSetup& setup, std::size_t size) {
  time_peer_insert(state, setup, size, insert_records);
}

// A read-only transaction of a freshly opened environment.
struct Reading {
  Environment env;
  MDB_txn* txn = nullptr;
  MDB_dbi dbi = 0;
  // The body of a destructor runs before the members are destroyed, so the transaction ends while
  // `env` is still open. Aborting a read-only transaction loses nothing.
  ~Reading() {
    if (txn != nullptr) mdb_txn_abort(txn);
  }
  // May stop halfway: `txn` stays null until mdb_txn_begin succeeds, and the destructor relies on
  // that. `size` only serves to work out the map size.
  std::string open(const std::string& path, std::size_t size) {
    std::string error = env.open(path, size, true);
    if (!error.empty()) return error;
    int rc = mdb_txn_begin(env.get(), nullptr, MDB_RDONLY, &txn);
    if (rc != 0) return lmdb_failure("mdb_txn_begin", rc);
    rc = mdb_dbi_open(txn, nullptr, 0, &dbi);
    return rc == 0 ? "" : lmdb_failure("mdb_dbi_open", rc);
  }
};

// mv_data of a value read points into LMDB's memory map, so these copies are what gives the caller
// bytes of its own, as the other stores' reads do.
bool to_record(const MDB_val& key, const MDB_val& data, unsigned char* record) {
  if (key.mv_size != kKeyBytes || data.mv_size != kDataBytes) return false;
  std::memcpy(record, key.mv_data, kKeyBytes);
  std::memcpy(record + kKeyBytes, data.mv_data, kDataBytes);
  return true;
}

void lmdb_lookup(benchmark::State& state, const RecordsSetup& setup, std::size_t size) {
  std::string error = ensure_built(setup, size);
  if (!error.empty()) return fail(state, "building the database: " + error);
  std::vector<std::uint32_t> order = lookup_order(size, setup.lookups);
  unsigned char buffer[kRecordBytes];
  for (auto _ : state) {
    // A new environment and transaction for each pass, opened before the clock starts and closed
    // after it is read.
    Reading db;
    error = db.open(database_path(setup, size), size);
    if (!error.empty()) return fail(state, error);
    auto start = Clock::now();
    std::size_t wrong = 0;
    for (std::uint32_t i : order) {
      MDB_val key{kKeyBytes, const_cast<char*>(setup.records->key(i))};
      MDB_val data;
      // Returns a pointer into the map and copies nothing; it stays valid until the transaction
      // ends. A missing key gives MDB_NOTFOUND, which is a failure here.
      int rc = mdb_get(db.txn, db.dbi, &key, &data);
      if (rc != 0) return fail(state, lmdb_failure("mdb_get", rc));
      if (!to_record(key, data, buffer)) ++wrong;
      wrong += std::memcmp(buffer, setup.records->record(i), kRecordBytes) != 0;
    }
    state.SetIterationTime(seconds_since(start));
    if (wrong != 0) return fail(state, std::to_string(wrong) + " lookups gave another record");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * order.size()));
}

void lmdb_scan(benchmark::State& state, const RecordsSetup& setup, std::size_t size) {
  std::string error = ensure_built(setup, size);
  if (!error.empty()) return fail(state, "building the database: " + error);
  unsigned char buffer[kRecordBytes];
  unsigned char previous[kKeyBytes];
  for (auto _ : state) {
    Reading db;
    error = db.open(database_path(setup, size), size);
    if (!error.empty()) return fail(state, error);
    MDB_cursor* cursor = nullptr;
    int rc = mdb_cursor_open(db.txn, db.dbi, &cursor);
    if (rc != 0) return fail(state, lmdb_failure("mdb_cursor_open", rc));
    auto start = Clock::now();
    std::size_t count = 0, wrong = 0;
    MDB_val key, data;
    // `rc` drives the loop: MDB_FIRST goes to the smallest key, and each MDB_NEXT moves on until a
    // code other than 0 comes back. An empty database gives MDB_NOTFOUND at once.
    for (rc = mdb_cursor_get(cursor, &key, &data, MDB_FIRST); rc == 0;
         rc = mdb_cursor_get(cursor, &key, &data, MDB_NEXT)) {
      if (!to_record(key, data, buffer)) ++wrong;
      if (count != 0) wrong += std::memcmp(previous, buffer, kKeyBytes) >= 0;
      std::memcpy(previous, buffer, kKeyBytes);
      ++count;
    }
    state.SetIterationTime(seconds_since(start));
    // LMDB does not free the cursor of a read-only transaction with it, so it is closed here,
    // before the checks that may return.
    mdb_cursor_close(cursor);
    // MDB_NOTFOUND is the normal end of the walk; any other code means it broke off.
    if (rc != MDB_NOTFOUND) return fail(state, lmdb_failure("mdb_cursor_get", rc));
    if (count != size || wrong != 0)
      return fail(state, "scan gave " + std::to_string(count) + " records, " + std::to_string(wrong) +
                             " wrong or out of order");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * size));
}

}  // namespace

void register_lmdb_benchmark(const RecordsSetup& setup, std::size_t size, RecordOperation operation) {
  register_peer_benchmark("lmdb", {lmdb_insert, lmdb_lookup, lmdb_scan}, setup, size, operation);
}

}  // namespace bench
