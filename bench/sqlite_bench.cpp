// SQLite as the reference, set up for speed the way a single-process bulk
// store would be: synchronous=OFF, journal_mode=OFF, locking_mode=EXCLUSIVE,
// a 256 MB page cache, everything in one transaction, prepared statements.
// A row holds the record's 20-byte key as TEXT (the primary key) and its
// other 80 bytes as a BLOB; reads put both back into a 100-byte buffer, as
// the engine's reads fill the caller's record buffer. Timing is manual and
// covers what the engine benchmarks cover.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

// These settings belong to a connection, so open() sends them each time. Without a journal SQLite
// cannot roll back, so a failed insert may leave a partial file behind.
constexpr const char* kPragmas =
    "PRAGMA synchronous=OFF;"
    "PRAGMA journal_mode=OFF;"
    "PRAGMA locking_mode=EXCLUSIVE;"
    "PRAGMA cache_size=-262144;";  // in KiB: 256 MB

// Paths of the databases completed in this process. Only the presence of a path counts, not its
// bool.
std::map<std::string, bool>& built_files() {
  static std::map<std::string, bool> built;
  return built;
}

// The size is part of the name, so sizes do not share a file: 100000 records go into
// sqlite-100000.db.
std::string database_path(const RecordsSetup& setup, std::size_t size) {
  return (setup.directory / ("sqlite-" + std::to_string(size) + ".db")).string();
}

// One connection with its statements; everything is released on destruction.
class Database {
 public:
  Database() = default;
  ~Database() { close(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (creating when asked) and sets the pragmas. "" or what failed.
  std::string open(const std::string& path, bool create) {
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    // SQLite normally hands back a handle even when opening fails. It stays in db_, so failure()
    // can read its message and the destructor can close it.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) return failure("open");
    return exec(kPragmas);
  }
  std::string exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return "";
    std::string error = std::string(sql) + ": " + (message != nullptr ? message : "failed");
    // SQLite allocated the message, so it is freed here, after the text was copied into error.
    // Freeing null does nothing.
    sqlite3_free(message);
    return error;
  }
  std::string prepare(const char* sql, sqlite3_stmt** statement) {
    // The -1 makes SQLite read up to the terminating null; the persistent flag tells it that the
    // statement will be kept and reused many times.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) != SQLITE_OK)
      return failure(sql);
    // From here close() finalizes the statement; callers only borrow the pointer and must not use
    // it after close().
    statements_.push_back(*statement);
    return "";
  }
  std::string failure(const char* what) const {
    return std::string(what) + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no memory");
  }
  // Finalizes the statements and closes; "" or what failed.
  std::string close() {
    // Statements go first: sqlite3_close refuses with SQLITE_BUSY while one of them is still open.
    for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
    statements_.clear();
    if (db_ == nullptr) return "";
    int result = sqlite3_close(db_);
    // Makes a second close() harmless, such as the destructor's after insert_records has closed
    // explicitly.
    db_ = nullptr;
    return result == SQLITE_OK ? "" : "close failed";
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// Builds the database from nothing. Creating the table and preparing the insert are untimed; the
// clock covers BEGIN through COMMIT and the close. The first error stops the later steps and is
// returned.
std::string insert_records(const RecordsSetup& setup, std::size_t size, double* timed_seconds) {
  std::string path = database_path(setup, size);
  std::filesystem::remove(path);
  // The path is forgotten before the rebuild and entered again only after a successful close, so a
  // failed build is never taken for a finished file.
  built_files().erase(path);
  Database db;
  std::string error = db.open(path, true);
  if (error.empty())
    error = db.exec(setup.sqlite_without_rowid ? "CREATE TABLE t(key TEXT PRIMARY KEY, data BLOB) WITHOUT ROWID"
                                               : "CREATE TABLE t(key TEXT PRIMARY KEY, data BLOB)");
  sqlite3_stmt* insert = nullptr;
  if (error.empty()) error = db.prepare("INSERT INTO t(key, data) VALUES(?1, ?2)", &insert);
  if (!error.empty()) return error;
  auto start = Clock::now();
  error = db.exec("BEGIN");
  for (std::size_t i = 0; i < size && error.empty(); ++i) {
    // SQLITE_STATIC makes SQLite read the record's own memory instead of a copy, so the bytes must
    // stay unchanged until the step is done.
    sqlite3_bind_text(insert, 1, setup.records->key(i), static_cast<int>(kKeyBytes), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, setup.records->data(i), static_cast<int>(kDataBytes), SQLITE_STATIC);
    // The message is taken before the reset, as a later call on the connection can replace it.
    if (sqlite3_step(insert) != SQLITE_DONE) error = db.failure("insert");
    // A statement must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  if (error.empty()) error = db.exec("COMMIT");
  if (error.empty()) error = db.close();
  // ensure_built passes null because its build is not measured.
  if (timed_seconds != nullptr) *timed_seconds = seconds_since(start);
  if (error.empty()) built_files()[path] = true;
  return error;
}

std::string ensure_built(const RecordsSetup& setup, std::size_t size) {
  if (built_files().count(database_path(setup, size)) != 0) return "";
  return insert_records(setup, size, nullptr);
}

// Each iteration rebuilds the file, and the last one leaves it for the lookup and scan benchmarks.
void sqlite_insert(benchmark::State& state, const RecordsSetup& setup, std::size_t size) {
  time_peer_insert(state, setup, size, insert_records);
}

// Copies the key and data columns of the current row into a record buffer;
// false when they do not have the record's sizes.
bool row_to_record(sqlite3_stmt* statement, int key_column, int data_column, unsigned char* record) {
  // The text is fetched before its byte count, since sqlite3_column_text may convert the value and
  // change its length. Both column pointers hold only until the next step or reset, hence the
  // copies below.
  const unsigned char* key = sqlite3_column_text(statement, key_column);
  int key_bytes = sqlite3_column_bytes(statement, key_column);
  const void* data = sqlite3_column_blob(statement, data_column);
  int data_bytes = sqlite3_column_bytes(statement, data_column);
  if (key == nullptr || data == nullptr || key_bytes != static_cast<int>(kKeyBytes) ||
      data_bytes != static_cast<int>(kDataBytes))
    return false;
  std::memcpy(record, key, kKeyBytes);
  std::memcpy(record + kKeyBytes, data, kDataBytes);
  return true;
}

// Each iteration opens a new connection, so SQLite's page cache starts empty; opening and
// preparing stay outside the measured time. The comparison with the source record is inside it.
void sqlite_lookup(benchmark::State& state, const RecordsSetup& setup, std::size_t size) {
  std::string error = ensure_built(setup, size);
  if (!error.empty()) return fail(state, "building the database: " + error);
  std::vector<std::uint32_t> order = lookup_order(size, setup.lookups);
  unsigned char buffer[kRecordBytes];
  for (auto _ : state) {
    Database db;
    sqlite3_stmt* select = nullptr;
    error = db.open(database_path(setup, size), false);
    if (error.empty()) error = db.prepare("SELECT key, data FROM t WHERE key = ?1", &select);
    // One transaction spans all lookups, so they do not each start and end their own.
    if (error.empty()) error = db.exec("BEGIN");
    if (!error.empty()) return fail(state, error);
    auto start = Clock::now();
    std::size_t wrong = 0;
    for (std::uint32_t i : order) {
      sqlite3_bind_text(select, 1, setup.records->key(i), static_cast<int>(kKeyBytes), SQLITE_STATIC);
      // The key is the primary key, so one step finds the only possible row; anything but a row
      // ends the pass as an error.
      if (sqlite3_step(select) != SQLITE_ROW) {
        error = db.failure("lookup");
        break;
      }
      if (!row_to_record(select, 0, 1, buffer)) ++wrong;
      wrong += std::memcmp(buffer, setup.records->record(i), kRecordBytes) != 0;
      // Ends the read of this row and lets the next key be bound.
      sqlite3_reset(select);
    }
    state.SetIterationTime(seconds_since(start));
    if (error.empty()) error = db.exec("COMMIT");
    if (!error.empty()) return fail(state, error);
    if (wrong != 0) return fail(state, std::to_string(wrong) + " lookups gave another row");
  }
  // Counts lookups, not passes: 3 iterations over an order of 100000 give 300000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * order.size()));
}

// Reads the whole table in key order and checks the row count and the order, but does not compare
// the data with the source records.
void sqlite_scan(benchmark::State& state, const RecordsSetup& setup, std::size_t size) {
  std::string error = ensure_built(setup, size);
  if (!error.empty()) return fail(state, "building the database: " + error);
  unsigned char buffer[kRecordBytes];
  unsigned char previous[kKeyBytes];
  for (auto _ : state) {
    Database db;
    sqlite3_stmt* select = nullptr;
    error = db.open(database_path(setup, size), false);
    if (error.empty()) error = db.prepare("SELECT key, data FROM t ORDER BY key", &select);
    if (error.empty()) error = db.exec("BEGIN");
    if (!error.empty()) return fail(state, error);
    auto start = Clock::now();
    std::size_t count = 0;
    std::size_t wrong = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
      if (!row_to_record(select, 0, 1, buffer)) ++wrong;
      // SQLite's default text collation compares bytes as memcmp does, so each key must be greater
      // than the one before. An equal key counts as wrong too; the first row has no predecessor.
      if (count != 0) wrong += std::memcmp(previous, buffer, kKeyBytes) >= 0;
      std::memcpy(previous, buffer, kKeyBytes);
      ++count;
    }
    state.SetIterationTime(seconds_since(start));
    // The loop also ends on an error, and only SQLITE_DONE means that the table was read to its
    // end.
    if (step != SQLITE_DONE) return fail(state, db.failure("scan"));
    error = db.exec("COMMIT");
    if (!error.empty()) return fail(state, error);
    if (count != size || wrong != 0)
      return fail(state,
                  "scan gave " + std::to_string(count) + " rows, " + std::to_string(wrong) + " wrong or out of order");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * size));
}

}  // namespace

void register_sqlite_benchmark(const RecordsSetup& setup, std::size_t size, RecordOperation operation) {
  // The three functions have the same type, so their order must match PeerRuns: insert, lookup,
  // scan. The compiler would not notice a swap.
  register_peer_benchmark("sqlite", {sqlite_insert, sqlite_lookup, sqlite_scan}, setup, size, operation);
}

}  // namespace bench
