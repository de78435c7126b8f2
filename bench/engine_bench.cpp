// The storage engine in exclusive mode (no sharing): one data file of 100-byte
// records and one index file with one key, the 20-byte text segment at offset
// 0. Inserts skip the duplicate test ('y'), as the legacy store's bulk loads
// do. Timing is manual: only the operations themselves are timed, never
// making records, deleting old files or opening files for a pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/isam.h"
#include "records_bench.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process's engine instance, opened at first use, exclusive mode.
int engine_instance() {
  // The initializer runs once, at the first call, so the functions of this file share one instance
  // number. A negative result is kept as it is and the sharing mode is then left alone.
  static int instance = [] {
    int number = isam_open_instance();
    if (number >= 0) isam_set_sharing('n', number);
    isam_open_for_update = 1;
    return number;
  }();
  return instance;
}

// The flag travels with the paths, so create_files and open_files set the same mode on the same
// pair of files.
struct EngineFiles {
  std::string data_path;
  std::string index_path;
  bool scrambled = false;
};

// Files whose building has completed, by data file path.
std::map<std::string, bool>& built_files() {
  // Only the presence of a path counts: create_files erases the entry, insert_records adds it
  // after a successful close, and ensure_built asks for it. The map lasts as long as the process,
  // so a lookup or scan can use the files an insert benchmark left behind.
  static std::map<std::string, bool> built;
  return built;
}

// Size and mode are both in the name, so differently built files never share a path: 100000
// scrambled records go to engine-100000-scrambled.dat and .idx, while the plain lookup and the
// scan of that size share engine-100000.dat.
EngineFiles files_for(const RecordsSetup& setup, std::size_t size, bool scrambled) {
  std::string base = "engine-" + std::to_string(size) + (scrambled ? "-scrambled" : "");
  return {(setup.directory / (base + ".dat")).string(), (setup.directory / (base + ".idx")).string(), scrambled};
}

isam_key_def text_key() {
  isam_key_def key;
  // Fields not set below reach the engine as zero instead of as whatever was on the stack.
  std::memset(&key, 0, sizeof key);
  key.node_order = 0;  // the engine chooses
  key.segment_types[0] = 's';
  key.segment_lengths[0] = static_cast<uint16_t>(kKeyBytes);
  key.segment_offsets[0] = 0;
  key.segment_count = 1;
  key.cursor_flag = 'y';
  return key;
}

// Makes new, empty files; returns the data file number or a negative status.
int create_files(const EngineFiles& files) {
  std::filesystem::remove(files.data_path);
  std::filesystem::remove(files.index_path);
  // Forgotten before anything new is written: if the build then fails, ensure_built starts again
  // instead of reading half-filled files.
  built_files().erase(files.data_path);
  int instance = engine_instance();
  int file = isam_create_data_file(files.data_path.c_str(), static_cast<int>(kRecordBytes), 0, nullptr, instance);
  if (file < 0) return file;
  if (files.scrambled) isam_set_scramble(file, 1);
  isam_key_def key = text_key();
  int slot = isam_create_index(file, files.index_path.c_str(), 1, &key, instance);
  if (slot < 0) {
    // The caller gets only the negative status and so has no file number to close; the data file
    // must be closed here.
    isam_close_file(file, instance);
    return slot;
  }
  return file;
}

int open_files(const EngineFiles& files) {
  int instance = engine_instance();
  int file = isam_open_data_file(files.data_path.c_str(), instance);
  if (file < 0) return file;
  if (files.scrambled) isam_set_scramble(file, 1);
  int slot = isam_open_index(file, files.index_path.c_str(), "y", instance);
  if (slot < 0) {
    isam_close_file(file, instance);
    return slot;
  }
  return file;
}

// Inserts the first `size` records into new files. Returns "" or what failed.
std::string insert_records(const RecordsSetup& setup, const EngineFiles& files, std::size_t size,
                           double* timed_seconds) {
  int instance = engine_instance();
  int file = create_files(files);
  if (file < 0) return "creating the files: status " + std::to_string(file);
  // The clock starts once the empty files are open and is read after the close, so work the engine
  // leaves until the close counts as inserting.
  auto start = Clock::now();
  for (std::size_t i = 0; i < size; ++i) {
    int status = isam_add_record(file, setup.records->record(i), static_cast<int>(kRecordBytes), 'y', instance);
    if (status < 0) {
      isam_close_file(file, instance);
      return "insert " + std::to_string(i) + ": status " + std::to_string(status);
    }
  }
  int closed = isam_close_file(file, instance);
  // ensure_built passes null because its building is not measured. The close status is checked
  // after this, so the time means something only when "" is returned.
  if (timed_seconds != nullptr) *timed_seconds = seconds_since(start);
  if (closed < 0) return "close: status " + std::to_string(closed);
  built_files()[files.data_path] = true;
  return "";
}

// Lets lookup and scan run in any order or alone: they build the files when no insert benchmark
// has, and otherwise read those of its last pass, which hold the same first `size` records.
std::string ensure_built(const RecordsSetup& setup, const EngineFiles& files, std::size_t size) {
  if (built_files().count(files.data_path) != 0) return "";
  return insert_records(setup, files, size, nullptr);
}

void engine_insert(benchmark::State& state, const RecordsSetup& setup, std::size_t size, bool scrambled) {
  EngineFiles files = files_for(setup, size, scrambled);
  for (auto _ : state) {
    double seconds = 0;
    std::string error = insert_records(setup, files, size, &seconds);
    if (!error.empty()) return fail(state, error);
    state.SetIterationTime(seconds);
  }
  // Counts the records of all passes: 3 passes of 100000 give 300000, which Google Benchmark
  // divides by the manual times added up.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * size));
}

void engine_lookup(benchmark::State& state, const RecordsSetup& setup, std::size_t size, bool scrambled) {
  EngineFiles files = files_for(setup, size, scrambled);
  std::string error = ensure_built(setup, files, size);
  if (!error.empty()) return fail(state, "building the files: " + error);
  // Made once, so each pass reads the same sequence. It can be shorter than setup.lookups: 5000
  // lookups among 1000 records give 1000 numbers, so the items below are counted with
  // order.size().
  std::vector<std::uint32_t> order = lookup_order(size, setup.lookups);
  int instance = engine_instance();
  unsigned char buffer[kRecordBytes];
  for (auto _ : state) {
    int file = open_files(files);
    if (file < 0) return fail(state, "open: status " + std::to_string(file));
    auto start = Clock::now();
    std::size_t wrong = 0;
    int status = 0;
    for (std::uint32_t i : order) {
      int deleted = 0;
      status = isam_find_by_key(file, 0, 0, setup.records->key(i), buffer, &deleted, instance);
      // Leaves only the inner loop, so the file is still closed before the failure is reported.
      if (status < 0) break;
      wrong += std::memcmp(buffer, setup.records->record(i), kRecordBytes) != 0;
    }
    state.SetIterationTime(seconds_since(start));
    isam_close_file(file, instance);
    if (status < 0) return fail(state, "lookup: status " + std::to_string(status));
    if (wrong != 0) return fail(state, std::to_string(wrong) + " lookups gave another record");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * order.size()));
}

void engine_scan(benchmark::State& state, const RecordsSetup& setup, std::size_t size) {
  EngineFiles files = files_for(setup, size, false);
  std::string error = ensure_built(setup, files, size);
  if (!error.empty()) return fail(state, "building the files: " + error);
  int instance = engine_instance();
  unsigned char buffer[kRecordBytes];
  unsigned char previous[kKeyBytes];
  for (auto _ : state) {
    int file = open_files(files);
    if (file < 0) return fail(state, "open: status " + std::to_string(file));
    auto start = Clock::now();
    std::size_t count = 0;
    std::size_t out_of_order = 0;
    int deleted = 0;
    int status = isam_first_by_key(file, 0, 0, buffer, &deleted, instance);
    while (status == 0) {
      // Keys are unique, so an equal neighbour counts as out of order as well. `previous` is not
      // filled until the first record has been read, hence the test of `count`.
      if (count != 0) out_of_order += std::memcmp(previous, buffer, kKeyBytes) >= 0;
      std::memcpy(previous, buffer, kKeyBytes);
      ++count;
      status = isam_next_by_key(file, 0, 0, buffer, &deleted, instance);
    }
    state.SetIterationTime(seconds_since(start));
    isam_close_file(file, instance);
    // The loop stops at any status other than 0, and only kEndOfKeys is the normal end. The count
    // below then catches an index that ended too early.
    if (status != isam::kEndOfKeys) return fail(state, "scan: status " + std::to_string(status));
    if (count != size || out_of_order != 0)
      return fail(state,
                  "scan gave " + std::to_string(count) + " records, " + std::to_string(out_of_order) + " out of order");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * size));
}

}  // namespace

std::string benchmark_name(const char* store, const char* operation, std::size_t size) {
  return std::string(store) + "/" + operation + "/" + std::to_string(size);
}

// The result is the middle part of a benchmark name, as in engine/scrambled_insert/100000. "?" is
// reached only by a value that is none of the cases.
const char* operation_name(RecordOperation operation) {
  switch (operation) {
    case RecordOperation::insert:
      return "insert";
    case RecordOperation::lookup:
      return "lookup";
    case RecordOperation::scan:
      return "scan";
    case RecordOperation::scrambled_insert:
      return "scrambled_insert";
    case RecordOperation::scrambled_lookup:
      return "scrambled_lookup";
  }
  return "?";
}

// `insert` has to start from a new database at each call and store its own measured seconds, since
// nothing is timed here; any text it returns ends the benchmark as failed.
void time_peer_insert(benchmark::State& state, const RecordsSetup& setup, std::size_t size, InsertRecords insert) {
  for (auto _ : state) {
    double seconds = 0;
    std::string error = insert(setup, size, &seconds);
    if (!error.empty()) return fail(state, error);
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * size));
}

void register_peer_benchmark(const char* store, const PeerRuns& runs, const RecordsSetup& setup, std::size_t size,
                             RecordOperation operation) {
  // The scrambled operations end at nullptr and register nothing, so a caller may pass them for a
  // peer store without a test of its own.
  PeerRun run_one = operation == RecordOperation::insert   ? runs.insert
                    : operation == RecordOperation::lookup ? runs.lookup
                    : operation == RecordOperation::scan   ? runs.scan
                                                           : nullptr;
  if (run_one == nullptr) return;
  // Registering only stores the lambda, which runs later. `setup` is held by reference and must
  // outlive the benchmark run; `size` and `run_one` are copied.
  auto run = [&setup, size, run_one](benchmark::State& state) { run_one(state, setup, size); };
  benchmark::RegisterBenchmark(benchmark_name(store, operation_name(operation), size).c_str(), run)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

// The plain and scrambled operations share their functions and differ in the last argument; the
// scan has the plain form only. `setup` must outlive the run here too.
void register_engine_benchmark(const RecordsSetup& setup, std::size_t size, RecordOperation operation) {
  auto run = [&setup, size, operation](benchmark::State& state) {
    switch (operation) {
      case RecordOperation::insert:
        return engine_insert(state, setup, size, false);
      case RecordOperation::lookup:
        return engine_lookup(state, setup, size, false);
      case RecordOperation::scan:
        return engine_scan(state, setup, size);
      case RecordOperation::scrambled_insert:
        return engine_insert(state, setup, size, true);
      case RecordOperation::scrambled_lookup:
        return engine_lookup(state, setup, size, true);
    }
  };
  benchmark::RegisterBenchmark(benchmark_name("engine", operation_name(operation), size).c_str(), run)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
