// The current store at `objects` objects of one object file, with parents:
//   Root00..Root09         slots RootValue (number), RootNote (text)
//   Family000..Family099   type RootNN (family k -> root k % 10);
//                          slots FamilyValue (number), FamilyNote (text)
//   Part0000000..          type FamilyNNN (part i -> family i % 100); six slots
//                          of their own: Length, Mass (numbers), Material,
//                          Maker, Tag (texts), Ports (a list of three lines)
// A direct read is _zq_ld_8 of one of a part's own slots without "inherit";
// an inherited read asks a part for FamilyValue (one parent level) or
// RootValue (two levels) with "inherit". Parts and slots are drawn in a fixed
// random order.
//
// Payload, the "bytes of data" of the MB/s and heap figures: the bytes of
// every object name, type text, slot name and text value stored, plus 8 bytes
// for every number value (terminators not counted). MB are 10^6 bytes.
#include "store_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "objstore/current_store.h"
#include "tulvex32/container.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr const char* kFile = "bench";
constexpr std::size_t kRoots = 10;
constexpr std::size_t kFamilies = 100;
constexpr std::uint64_t kStoreSeed = 0x5eed0101;
constexpr std::size_t kReadOrderLength = 1 << 16;

const char* const kPartSlots[] = {"Length", "Mass", "Material", "Maker", "Tag", "Ports"};
const char* const kMaterials[] = {"Steel S235",     "Steel S355",     "Stainless 1.4301",
                                  "Cast iron GG25", "Aluminium 6061", "Brass CuZn39Pb3",
                                  "PVC-U",          "Copper Cu-DHP"};
const char* const kMakers[] = {"Acme Pumps", "Nordic Valves", "Hydro Systems", "Delta Flow", "Rhein Armaturen"};

struct StoreData {
  bool built = false;
  std::string error;
  std::size_t payload = 0;
  std::vector<std::string> parts;
  // Reads in a fixed random order: part numbers and, for direct reads, slots.
  std::vector<std::uint32_t> read_parts;
  std::vector<std::uint8_t> read_slots;
  std::vector<double> family_values;  // by family
  std::vector<double> root_values;    // by root
};

StoreData& store_data() {
  static StoreData data;
  return data;
}

std::string numbered(const char* prefix, std::size_t number, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%0*zu", prefix, digits, number);
  return buffer;
}

std::string root_name(std::size_t r) { return numbered("Root", r, 2); }
std::string family_name(std::size_t k) { return numbered("Family", k, 3); }

// The object file, made through the exports and committed; the payload is
// counted while it is made.
class Builder {
 public:
  explicit Builder(StoreData& data) : data_(data) {}
  bool object(const std::string& name, const std::string& type) {
    data_.payload += name.size() + type.size();
    return _zq_ld_20(kFile, name.c_str(), type.c_str()) == 1;
  }
  bool number(const std::string& object, const char* slot, double value) {
    data_.payload += std::char_traits<char>::length(slot) + 8;
    return _zq_ld_12(kFile, object.c_str(), slot, value) == 1;
  }
  bool text(const std::string& object, const char* slot, const std::string& value) {
    data_.payload += std::char_traits<char>::length(slot) + value.size();
    return _zq_ld_13(kFile, object.c_str(), slot, value.c_str()) == 1;
  }

 private:
  StoreData& data_;
};

std::string build(StoreData& data, std::size_t objects) {
  std::mt19937_64 random(kStoreSeed);
  std::uniform_real_distribution<double> measure(0.5, 5000.0);
  if (_zq_ld_22(kFile) != 1) return "cannot make the object file";
  Builder b(data);
  bool ok = true;
  for (std::size_t r = 0; r < kRoots; ++r) {
    std::string name = root_name(r);
    data.root_values.push_back(static_cast<double>(r) + 0.25);
    ok = ok && b.object(name, "") && b.number(name, "RootValue", data.root_values.back()) &&
         b.text(name, "RootNote", "root of the parts, group " + std::to_string(r));
  }
  for (std::size_t k = 0; k < kFamilies; ++k) {
    std::string name = family_name(k);
    data.family_values.push_back(static_cast<double>(k) + 0.5);
    ok = ok && b.object(name, root_name(k % kRoots)) && b.number(name, "FamilyValue", data.family_values.back()) &&
         b.text(name, "FamilyNote", "family " + std::to_string(k) + " of the parts");
  }
  for (std::size_t i = 0; i < objects && ok; ++i) {
    std::string name = numbered("Part", i, 7);
    ok = b.object(name, family_name(i % kFamilies)) && b.number(name, "Length", measure(random)) &&
         b.number(name, "Mass", measure(random)) && b.text(name, "Material", kMaterials[random() % 8]) &&
         b.text(name, "Maker", kMakers[random() % 5]) && b.text(name, "Tag", numbered("T-", i, 7)) &&
         b.text(name, "Ports", "In\nOut\nDrain");
    data.parts.push_back(std::move(name));
  }
  if (!ok) return "a store call failed, error number " + std::to_string(_zq_ld_55());
  if (l_obj_commit(0) != 1) return "the first commit failed";
  for (std::size_t n = 0; n < kReadOrderLength; ++n) {
    data.read_parts.push_back(static_cast<std::uint32_t>(random() % objects));
    data.read_slots.push_back(static_cast<std::uint8_t>(random() % 6));
  }
  return "";
}

// The object file, built and committed at first use and loaded again (from
// its container file) when another benchmark released the containers.
// Untimed. Null after `fail`.
const StoreData* ready(benchmark::State& state, const StoreSetup& setup) {
  StoreData& data = store_data();
  if (!data.built) {
    data.built = true;
    data.error = build(data, setup.objects);
  }
  if (!data.error.empty()) {
    fail(state, "building the object file: " + data.error);
    return nullptr;
  }
  if (_zq_ld_31(kFile) != 1) {
    fail(state, "the object file is not there, error number " + std::to_string(_zq_ld_55()));
    return nullptr;
  }
  return &data;
}

// Checks one read of each kind against what was stored, untimed.
bool reads_check_out(const StoreData& data) {
  char text[6144];
  char kind[2];
  double number = 0;
  std::size_t part = data.parts.size() - 1;
  const std::string& name = data.parts[part];
  if (_zq_ld_8(kFile, name.c_str(), "Ports", text, kind, &number, "") != 1 || std::string(text) != "In\nOut\nDrain" ||
      std::string(kind) != "x")
    return false;
  if (_zq_ld_8(kFile, name.c_str(), "FamilyValue", text, kind, &number, "inherit") != 1 ||
      number != data.family_values[part % kFamilies])
    return false;
  if (_zq_ld_8(kFile, name.c_str(), "RootValue", text, kind, &number, "inherit") != 1 ||
      number != data.root_values[(part % kFamilies) % kRoots])
    return false;
  return _zq_ld_8(kFile, name.c_str(), "RootValue", text, kind, &number, "") == 0;
}

// levels 0: a direct read of an own slot; 1 and 2: inherited through that
// many parent levels.
void store_read(benchmark::State& state, const StoreSetup& setup, int levels) {
  const StoreData* data = ready(state, setup);
  if (data == nullptr) return;
  if (!reads_check_out(*data)) return fail(state, "a read gave another value than stored");
  const char* slot = levels == 1 ? "FamilyValue" : "RootValue";
  const char* mode = levels == 0 ? "" : "inherit";
  char text[6144];
  char kind[2];
  double number = 0;
  std::size_t n = 0;
  std::size_t failed = 0;
  for (auto _ : state) {
    std::size_t at = n++ & (kReadOrderLength - 1);
    const char* object = data->parts[data->read_parts[at]].c_str();
    if (levels == 0) slot = kPartSlots[data->read_slots[at]];
    failed += _zq_ld_8(kFile, object, slot, text, kind, &number, mode) != 1;
    benchmark::DoNotOptimize(number);
  }
  if (failed != 0) return fail(state, std::to_string(failed) + " reads failed");
  state.SetItemsProcessed(state.iterations());
}

void store_commit(benchmark::State& state, const StoreSetup& setup) {
  const StoreData* data = ready(state, setup);
  if (data == nullptr) return;
  double length = 1;
  for (auto _ : state) {
    // A change to one slot marks the container as changed; the commit writes all of it.
    if (_zq_ld_12(kFile, data->parts[0].c_str(), "Length", length++) != 1) return fail(state, "store failed");
    auto start = Clock::now();
    int result = l_obj_commit(0);
    state.SetIterationTime(seconds_since(start));
    if (result != 1) return fail(state, "commit failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data->payload));
  state.counters["payload_bytes"] = static_cast<double>(data->payload);
}

void store_reload(benchmark::State& state, const StoreSetup& setup) {
  const StoreData* data = ready(state, setup);
  if (data == nullptr) return;
  for (auto _ : state) {
    auto start = Clock::now();
    int result = l_obj_file_reload(kFile);
    state.SetIterationTime(seconds_since(start));
    if (result != 1) return fail(state, "reload failed");
  }
  if (!reads_check_out(*data)) return fail(state, "the reloaded object file gives other values");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data->payload));
  state.counters["payload_bytes"] = static_cast<double>(data->payload);
}

// Heap held by the loaded object file: every container released, then the
// container file loaded again; the time is that of the load.
void store_heap(benchmark::State& state, const StoreSetup& setup) {
  const StoreData* data = ready(state, setup);
  if (data == nullptr) return;
  std::size_t held = 0;
  for (auto _ : state) {
    ftRelease();
    std::size_t before = heap_in_use();
    auto start = Clock::now();
    int result = _zq_ld_31(kFile);
    state.SetIterationTime(seconds_since(start));
    std::size_t after = heap_in_use();
    if (result != 1) return fail(state, "loading failed");
    held = after > before ? after - before : 0;
  }
  if (!reads_check_out(*data)) return fail(state, "the loaded object file gives other values");
  state.counters["heap_bytes"] = static_cast<double>(held);
  state.counters["payload_bytes"] = static_cast<double>(data->payload);
  state.counters["heap_per_payload_byte"] = static_cast<double>(held) / static_cast<double>(data->payload);
}

}  // namespace

const DirectReads* direct_reads(benchmark::State& state, const StoreSetup& setup) {
  static DirectReads reads;
  const StoreData* data = ready(state, setup);
  if (data == nullptr) return nullptr;
  if (reads.objects == nullptr) {
    reads.objects = &data->parts;
    reads.slots = kPartSlots;
    reads.slot_count = std::size(kPartSlots);
    reads.read_objects = data->read_parts.data();
    reads.read_slots = data->read_slots.data();
    reads.length = kReadOrderLength;
  }
  return &reads;
}

void register_store_benchmarks(const StoreSetup& setup) {
  std::string size = std::to_string(setup.objects);
  auto reads = [&setup](int levels) {
    return [&setup, levels](benchmark::State& state) { store_read(state, setup, levels); };
  };
  benchmark::RegisterBenchmark(("store/direct_read/" + size).c_str(), reads(0))->UseRealTime();
  benchmark::RegisterBenchmark(("store/inherited_read_1/" + size).c_str(), reads(1))->UseRealTime();
  benchmark::RegisterBenchmark(("store/inherited_read_2/" + size).c_str(), reads(2))->UseRealTime();
  benchmark::RegisterBenchmark(("store/commit/" + size).c_str(),
                               [&setup](benchmark::State& state) { store_commit(state, setup); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("store/reload/" + size).c_str(),
                               [&setup](benchmark::State& state) { store_reload(state, setup); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("store/heap/" + size).c_str(),
                               [&setup](benchmark::State& state) { store_heap(state, setup); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  // The same reads on the object file as the heap benchmark loaded it.
  benchmark::RegisterBenchmark(("store/direct_read_loaded/" + size).c_str(), reads(0))->UseRealTime();
  benchmark::RegisterBenchmark(("store/inherited_read_1_loaded/" + size).c_str(), reads(1))->UseRealTime();
  benchmark::RegisterBenchmark(("store/inherited_read_2_loaded/" + size).c_str(), reads(2))->UseRealTime();
}

}  // namespace bench
