// The peers of the current store's direct reads: the same (object, slot)
// keys, read in the same order, from an in-memory SQLite table
//   s(object TEXT, slot TEXT COLLATE NOCASE, kind TEXT, text TEXT, number REAL,
//     PRIMARY KEY(object, slot)) WITHOUT ROWID
// and from an LMDB database keyed by the object name, a NUL and the slot name
// (value: kind byte, number, text). Both are filled, untimed, with what the
// current store gives for every key. A read delivers what _zq_ld_8 delivers:
// the text copied into a 6144-byte buffer, the kind and the number.
//   store_peer/sqlite_memory_read/<objects>, store_peer/lmdb_read/<objects>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#ifdef OBJSTORE_BENCH_LMDB
#include <lmdb.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "objstore/current_store.h"
#include "store_bench.h"

namespace bench {
namespace {

// Times one sequence of keyed reads against an in-memory SQLite table and, when
// OBJSTORE_BENCH_LMDB is defined, against an LMDB database. On its first run each benchmark has
// stored_values fetch the data from the current store and loads it into a function-local static
// peer, which also keeps the prepared statement or read transaction and any error text. Later runs
// reuse that peer, so the filling stays outside the timed loop. The registered lambdas hold the
// setup by reference, so the setup must outlive the benchmark run.
constexpr const char* kFile = "bench";
// The size includes the terminating NUL, so the longest text a read can deliver is 6143 bytes.
constexpr std::size_t kTextCapacity = 6144;

struct StoredValue {
  char kind = 0;
  double number = 0;
  std::string text;
};

// Every own slot of every part, as the current store reads it: slot-major
// within each part (index part * slot_count + slot).
bool stored_values(const DirectReads& reads, std::vector<StoredValue>& values) {
  values.clear();
  values.reserve(reads.objects->size() * reads.slot_count);
  char text[kTextCapacity];
  char kind[2];
  double number = 0;
  for (const std::string& object : *reads.objects) {
    for (std::size_t s = 0; s < reads.slot_count; ++s) {
      // Any result other than 1 gives up the whole fill, since a table lacking some keys would
      // make the timed reads fail. The buffers are reused for each slot, and push_back stores a
      // copy.
      if (_zq_ld_8(kFile, object.c_str(), reads.slots[s], text, kind, &number, "") != 1) return false;
      values.push_back({kind[0], number, text});
    }
  }
  return true;
}

// Clamps the length so that the terminator still fits: a length of 6143 is copied whole, while
// 6144 is cut to 6143 with the NUL at out[6143].
void copy_text(char* out, const void* text, std::size_t length) {
  if (length >= kTextCapacity) length = kTextCapacity - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// The SQLite table, filled at first use and kept for the later runs of the
// benchmark (Google Benchmark runs it more than once).
struct SqlitePeer {
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  std::string error;
  bool made = false;
  ~SqlitePeer() {
    // The statement goes first because sqlite3_close refuses to close a connection that still has
    // unfinalized statements. Both calls accept null, so a peer that was never filled can be
    // destroyed too.
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
};

// Returns an empty string on success, else the reason. After a failure the connection and the
// select statement stay in the peer, whose destructor releases them.
std::string fill_sqlite(SqlitePeer& peer, const DirectReads& reads) {
  std::vector<StoredValue> values;
  if (!stored_values(reads, values)) return "the current store did not give every value";
  sqlite3_stmt* insert = nullptr;
  // The chain stops at the first failure and leaves the later handles null. The BEGIN that ends
  // the CREATE script puts all the inserts into one transaction, closed by the COMMIT at the end;
  // without it each insert would be a transaction of its own.
  if (sqlite3_open(":memory:", &peer.db) != SQLITE_OK ||
      sqlite3_exec(peer.db,
                   "CREATE TABLE s(object TEXT, slot TEXT COLLATE NOCASE, kind TEXT, text TEXT, number REAL,"
                   " PRIMARY KEY(object, slot)) WITHOUT ROWID; BEGIN",
                   nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(peer.db, "INSERT INTO s VALUES(?1, ?2, ?3, ?4, ?5)", -1, &insert, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(peer.db, "SELECT kind, text, number FROM s WHERE object = ?1 AND slot = ?2", -1,
                         &peer.select, nullptr) != SQLITE_OK) {
    sqlite3_finalize(insert);
    return "cannot set up the SQLite table";
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Undoes the order of stored_values: with 4 slots per object, value 11 belongs to object 11 /
    // 4 = 2 and slot 11 % 4 = 3.
    const std::string& object = (*reads.objects)[i / reads.slot_count];
    const char* slot = reads.slots[i % reads.slot_count];
    const StoredValue& v = values[i];
    sqlite3_bind_text(insert, 1, object.data(), static_cast<int>(object.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, slot, -1, SQLITE_STATIC);
    // The kind is a single char without a terminator, so its length of 1 must be given.
    // SQLITE_STATIC makes SQLite keep the pointer instead of a copy, which holds here because the
    // values outlive the insert statement.
    sqlite3_bind_text(insert, 3, &v.kind, 1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert, 5, v.number);
    // An insert yields no row, so success is SQLITE_DONE. Two slot names of one object that differ
    // only in ASCII case would collide here, because the slot column compares without case.
    if (sqlite3_step(insert) != SQLITE_DONE) {
      sqlite3_finalize(insert);
      return "SQLite insert failed";
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return sqlite3_exec(peer.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? "" : "SQLite commit failed";
}

void sqlite_memory_read(benchmark::State& state, const StoreSetup& setup) {
  const DirectReads* reads = direct_reads(state, setup);
  if (reads == nullptr) return;
  static SqlitePeer peer;
  if (!peer.made) {
    // Set before the fill, so that a failed fill is remembered and reported by every later run
    // instead of being tried again on a half-built peer.
    peer.made = true;
    peer.error = fill_sqlite(peer, *reads);
  }
  if (!peer.error.empty()) return fail(state, peer.error);
  sqlite3_stmt* select = peer.select;
  char text[kTextCapacity];
  char kind[2] = {};
  double number = 0;
  std::size_t n = 0, failed = 0;
  for (auto _ : state) {
    // The mask stands in for a modulo and needs a length that is a power of two: with 1024 reads,
    // n = 1024 wraps to position 0.
    std::size_t at = n++ & (reads->length - 1);
    const std::string& object = (*reads->objects)[reads->read_objects[at]];
    sqlite3_bind_text(select, 1, object.data(), static_cast<int>(object.size()), SQLITE_STATIC);
    sqlite3_bind_text(select, 2, reads->slots[reads->read_slots[at]], -1, SQLITE_STATIC);
    // The two conditions cover the whole primary key, so one step finds the only possible row.
    // Kind and text must be copied out before the reset, which invalidates the column pointers.
    if (sqlite3_step(select) == SQLITE_ROW) {
      const unsigned char* k = sqlite3_column_text(select, 0);
      kind[0] = k != nullptr ? static_cast<char>(k[0]) : 0;
      copy_text(text, sqlite3_column_text(select, 1), static_cast<std::size_t>(sqlite3_column_bytes(select, 1)));
      number = sqlite3_column_double(select, 2);
    } else {
      ++failed;
    }
    // A statement that has returned a row must be reset before new values can be bound to it.
    sqlite3_reset(select);
    // Keeps the compiler from dropping the copies as unused, which would leave part of the read
    // untimed.
    benchmark::DoNotOptimize(number);
    benchmark::DoNotOptimize(kind);
    benchmark::DoNotOptimize(text);
  }
  if (failed != 0) return fail(state, std::to_string(failed) + " reads failed");
  state.SetItemsProcessed(state.iterations());
}

#ifdef OBJSTORE_BENCH_LMDB
// The key of (object, slot): the object's name, a NUL, the slot's name.
std::size_t slot_key(char* key, const std::string& object, const char* slot) {
  std::size_t slot_length = std::strlen(slot);
  std::memcpy(key, object.data(), object.size());
  key[object.size()] = '\0';
  std::memcpy(key + object.size() + 1, slot, slot_length);
  return object.size() + 1 + slot_length;
}

// The LMDB database, filled at first use and kept (with its read
// transaction) for the later runs of the benchmark.
struct LmdbPeer {
  MDB_env* env = nullptr;
  MDB_txn* txn = nullptr;
  MDB_dbi dbi = 0;
  std::string error;
  bool made = false;
  ~LmdbPeer() {
    // The read transaction must end before its environment is closed.
    if (txn != nullptr) mdb_txn_abort(txn);
    if (env != nullptr) mdb_env_close(env);
  }
};

constexpr const char* kLmdbPath = "store-peer.mdb";

std::string fill_lmdb(LmdbPeer& peer, const DirectReads& reads) {
  std::vector<StoredValue> values;
  if (!stored_values(reads, values)) return "the current store did not give every value";
  // With MDB_NOSUBDIR the path is the data file itself and the lock file lies beside it with the
  // suffix "-lock". Removing both starts from an empty database; a missing file is no error.
  std::filesystem::remove(kLmdbPath);
  std::filesystem::remove(std::string(kLmdbPath) + "-lock");
  std::size_t bytes = 0;
  // The map size is the upper limit of the database. For 1000 values of 36 text bytes the sum is
  // 100,000, and the map gets four times that plus 64 MiB, 67,508,864 bytes.
  for (const StoredValue& v : values) bytes += v.text.size() + 64;
  MDB_txn* txn = nullptr;
  if (mdb_env_create(&peer.env) != 0 || mdb_env_set_mapsize(peer.env, 4 * bytes + (std::size_t{64} << 20)) != 0 ||
      mdb_env_open(peer.env, kLmdbPath, MDB_NOSUBDIR | MDB_NOSYNC | MDB_NOMETASYNC, 0644) != 0 ||
      mdb_txn_begin(peer.env, nullptr, 0, &txn) != 0 || mdb_dbi_open(txn, nullptr, 0, &peer.dbi) != 0) {
    if (txn != nullptr) mdb_txn_abort(txn);
    return "cannot set up the LMDB database";
  }
  char key_bytes[512];
  std::vector<char> value_bytes;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const StoredValue& v = values[i];
    MDB_val key{slot_key(key_bytes, (*reads.objects)[i / reads.slot_count], reads.slots[i % reads.slot_count]),
                key_bytes};
    // With an 8-byte double the kind is byte 0, the number bytes 1 to 8 and the text starts at
    // byte 9, so "abc" makes 12 bytes. The number is moved with memcpy because its offset is not
    // aligned for a double.
    value_bytes.resize(1 + sizeof(double) + v.text.size());
    value_bytes[0] = v.kind;
    std::memcpy(value_bytes.data() + 1, &v.number, sizeof(double));
    std::memcpy(value_bytes.data() + 1 + sizeof(double), v.text.data(), v.text.size());
    MDB_val value{value_bytes.size(), value_bytes.data()};
    if (mdb_put(txn, peer.dbi, &key, &value, 0) != 0) {
      mdb_txn_abort(txn);
      return "cannot fill the LMDB database";
    }
  }
  // The commit frees the write transaction even when it fails, so there is no abort here. The read
  // transaction begun next stays open, which keeps its setup out of the timed reads.
  if (mdb_txn_commit(txn) != 0 || mdb_txn_begin(peer.env, nullptr, MDB_RDONLY, &peer.txn) != 0)
    return "cannot commit the LMDB database";
  return "";
}

void lmdb_read(benchmark::State& state, const StoreSetup& setup) {
  const DirectReads* reads = direct_reads(state, setup);
  if (reads == nullptr) return;
  static LmdbPeer peer;
  if (!peer.made) {
    peer.made = true;
    peer.error = fill_lmdb(peer, *reads);
  }
  if (!peer.error.empty()) return fail(state, peer.error);
  MDB_txn* txn = peer.txn;
  MDB_dbi dbi = peer.dbi;
  char key_bytes[512];
  char text[kTextCapacity];
  char kind[2] = {};
  double number = 0;
  std::size_t n = 0, failed = 0;
  for (auto _ : state) {
    std::size_t at = n++ & (reads->length - 1);
    MDB_val key{slot_key(key_bytes, (*reads->objects)[reads->read_objects[at]], reads->slots[reads->read_slots[at]]),
                key_bytes};
    MDB_val value;
    // A value of exactly 9 bytes is valid and has an empty text; a shorter one could not hold the
    // kind and the number.
    if (mdb_get(txn, dbi, &key, &value) == 0 && value.mv_size >= 1 + sizeof(double)) {
      const char* bytes_read = static_cast<const char*>(value.mv_data);
      kind[0] = bytes_read[0];
      std::memcpy(&number, bytes_read + 1, sizeof(double));
      copy_text(text, bytes_read + 1 + sizeof(double), value.mv_size - 1 - sizeof(double));
    } else {
      ++failed;
    }
    benchmark::DoNotOptimize(number);
    benchmark::DoNotOptimize(kind);
    benchmark::DoNotOptimize(text);
  }
  // A single failed read turns the run into an error, so no rate is reported for a mix of hits and
  // misses.
  if (failed != 0) return fail(state, std::to_string(failed) + " reads failed");
  state.SetItemsProcessed(state.iterations());
}
#endif

}  // namespace

void register_store_peer_benchmarks(const StoreSetup& setup) {
  std::string size = std::to_string(setup.objects);
  benchmark::RegisterBenchmark(("store_peer/sqlite_memory_read/" + size).c_str(),
                               [&setup](benchmark::State& state) { sqlite_memory_read(state, setup); })
      ->UseRealTime();
#ifdef OBJSTORE_BENCH_LMDB
  benchmark::RegisterBenchmark(("store_peer/lmdb_read/" + size).c_str(),
                               [&setup](benchmark::State& state) { lmdb_read(state, setup); })
      ->UseRealTime();
#endif
}

}  // namespace bench
