// Benchmarks of the legacy store and the conversion, on a legacy object file
// shaped like the current store's benchmark file: Root00..Root09 with a
// number slot RootValue, Family000..Family099 of type RootNN with
// FamilyValue, and `objects` parts of type FamilyNNN with one slot of their
// own (Length). The report picks the figures up by these names:
//   legacy/inherited_slot_read/<objects>   items_per_second: slot reads a second
//   convert/objects/<objects>              items_per_second: objects converted a second
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "objstore/conversion.h"
#include "objstore/legacy_store.h"
#include "store_bench.h"
#include "tulvex32/container.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLegacyFile = "legacy_bench";
constexpr std::size_t kRoots = 10;
constexpr std::size_t kFamilies = 100;
constexpr std::uint64_t kLegacySeed = 0x5eed0202;
constexpr std::size_t kReadOrderLength = 1 << 16;

std::string numbered(const char* prefix, std::size_t number, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%0*zu", prefix, digits, number);
  return buffer;
}

struct LegacyData {
  bool built = false;
  std::string error;
  std::vector<std::string> parts;
  std::vector<std::uint32_t> read_parts;
  std::size_t objects = 0;  // every object of the set, parents included
};

LegacyData& legacy_data() {
  static LegacyData data;
  return data;
}

std::string build(LegacyData& data, std::size_t parts) {
  l_obj_initialize_old();
  if (l_obj_create_old(kLegacyFile) != 1) return "cannot create the file set";
  bool ok = true;
  for (std::size_t r = 0; r < kRoots && ok; ++r) {
    std::string name = numbered("Root", r, 2);
    ok = l_obj_create_object_old(kLegacyFile, name.c_str(), "") == 1 &&
         l_obj_add_slot_value_n_old(kLegacyFile, name.c_str(), "RootValue", static_cast<double>(r) + 0.25) == 1;
  }
  for (std::size_t k = 0; k < kFamilies && ok; ++k) {
    std::string name = numbered("Family", k, 3);
    std::string type = numbered("Root", k % kRoots, 2);
    ok = l_obj_create_object_old(kLegacyFile, name.c_str(), type.c_str()) == 1 &&
         l_obj_add_slot_value_n_old(kLegacyFile, name.c_str(), "FamilyValue", static_cast<double>(k) + 0.5) == 1;
  }
  std::mt19937_64 random(kLegacySeed);
  for (std::size_t i = 0; i < parts && ok; ++i) {
    std::string name = numbered("Part", i, 7);
    std::string type = numbered("Family", i % kFamilies, 3);
    ok = l_obj_create_object_old(kLegacyFile, name.c_str(), type.c_str()) == 1 &&
         l_obj_add_slot_value_n_old(kLegacyFile, name.c_str(), "Length", static_cast<double>(random() % 5000)) == 1;
    data.parts.push_back(std::move(name));
  }
  if (!ok) return "a legacy request failed, status " + std::to_string(l_obj_get_error_number_old());
  // Shutting down closes the set, so that the reads start from its files.
  l_obj_terminate_old();
  for (std::size_t n = 0; n < kReadOrderLength; ++n) data.read_parts.push_back(static_cast<std::uint32_t>(random() % parts));
  data.objects = kRoots + kFamilies + parts;
  return "";
}

const LegacyData* ready(benchmark::State& state, const StoreSetup& setup) {
  LegacyData& data = legacy_data();
  if (!data.built) {
    data.built = true;
    data.error = build(data, setup.objects);
  }
  if (!data.error.empty()) {
    fail(state, "building the legacy file set: " + data.error);
    return nullptr;
  }
  l_obj_initialize_old();
  return &data;
}

// A part asks for RootValue with inheritance: two parent levels.
void legacy_inherited_read(benchmark::State& state, const StoreSetup& setup) {
  const LegacyData* data = ready(state, setup);
  if (data == nullptr) return;
  const std::string& last = data->parts.back();
  double number = 0;
  std::size_t family = (data->parts.size() - 1) % kFamilies;
  if (l_obj_get_slot_value_n_old(kLegacyFile, last.c_str(), "RootValue", &number, "inherit") != 1 ||
      number != static_cast<double>(family % kRoots) + 0.25)
    return fail(state, "an inherited read gave another value than stored");
  std::size_t n = 0;
  std::size_t failed = 0;
  for (auto _ : state) {
    const char* object = data->parts[data->read_parts[n++ & (kReadOrderLength - 1)]].c_str();
    failed += l_obj_get_slot_value_n_old(kLegacyFile, object, "RootValue", &number, "inherit") != 1;
    benchmark::DoNotOptimize(number);
  }
  if (failed != 0) return fail(state, std::to_string(failed) + " reads failed");
  state.SetItemsProcessed(state.iterations());
}

// The whole file set converted into its container, legacy files kept.
void conversion(benchmark::State& state, const StoreSetup& setup) {
  const LegacyData* data = ready(state, setup);
  if (data == nullptr) return;
  std::string container = std::string(kLegacyFile) + ".wfz";
  for (auto _ : state) {
    l_obj_terminate_old();
    ftRelease();
    auto start = Clock::now();
    ftConvertOneDOFile(container.c_str(), 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  ftRelease();
  FTObjectMap* objects = ftGetObjectMap(kLegacyFile);
  if (objects == nullptr || objects->size() != data->objects) return fail(state, "the container misses objects");
  ftRelease();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data->objects));
}

}  // namespace

void register_legacy_benchmarks(const StoreSetup& setup) {
  std::string size = std::to_string(setup.objects);
  benchmark::RegisterBenchmark(("legacy/inherited_slot_read/" + size).c_str(),
                               [&setup](benchmark::State& state) { legacy_inherited_read(state, setup); })
      ->UseRealTime();
  benchmark::RegisterBenchmark(("convert/objects/" + size).c_str(),
                               [&setup](benchmark::State& state) { conversion(state, setup); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
