// The text parser: _zq_ld_50 loads a generated text file of `text_mb` MB into
// a fresh object file "parsed" (every container is released before each
// pass, untimed). The text has the shape of real object files: an object
// line, a type line, number, text and three-line list slots, and a comment
// every hundred objects. MB are 10^6 bytes of the text file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"
#include "objstore/current_store.h"
#include "objstore/object_text.h"
#include "store_bench.h"
#include "tulvex32/container.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kParsedFile = "parsed";
constexpr const char* kTextPath = "parts.txt";
constexpr std::uint64_t kTextSeed = 0x5eed0201;

struct ParserText {
  bool made = false;
  std::string error;
  std::size_t bytes = 0;
  std::size_t objects = 0;
};

ParserText& parser_text() {
  static ParserText text;
  return text;
}

std::string make_text(ParserText& text, double megabytes) {
  const char* const materials[] = {"Steel S235", "Stainless 1.4301", "Cast iron GG25", "Aluminium 6061"};
  std::mt19937_64 random(kTextSeed);
  std::uniform_int_distribution<int> measure(1, 500000);
  auto target = static_cast<std::size_t>(megabytes * 1e6);
  std::string out;
  out.reserve(target + 512);
  char line[256];
  while (out.size() < target) {
    std::size_t i = text.objects++;
    if (i % 100 == 0) {
      std::snprintf(line, sizeof line, "/* parts %zu to %zu,\n   generated */\n", i, i + 99);
      out += line;
    }
    std::snprintf(line, sizeof line,
                  "object : Item%07zu\n"
                  "type : Family%03zu\n"
                  "Length : %d.%02d\n"
                  "Mass : %d\n"
                  "Material : %s\n"
                  "Tag : T-%07zu, rev. B\n"
                  "Ports : In,\n"
                  "  Out,\n"
                  "  Drain\n"
                  "\n",
                  i, i % 100, measure(random) / 100, measure(random) % 100, measure(random), materials[random() % 4],
                  i);
    out += line;
  }
  std::ofstream file(kTextPath, std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) return "cannot write the text file";
  text.bytes = out.size();
  return "";
}

void parser_translate(benchmark::State& state, const StoreSetup& setup) {
  ParserText& text = parser_text();
  if (!text.made) {
    text.made = true;
    text.error = make_text(text, setup.text_mb);
  }
  if (!text.error.empty()) return fail(state, text.error);
  std::size_t held = 0;
  for (auto _ : state) {
    ftRelease();
    std::size_t before = heap_in_use();
    auto start = Clock::now();
    int result = _zq_ld_50(kParsedFile, kTextPath);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    std::size_t after = heap_in_use();
    if (result != 1) return fail(state, "the parser refused the text (see parts.obe)");
    held = after > before ? after - before : 0;
  }
  // The last object of the text must be there with its list.
  char value[6144];
  char last[32];
  std::snprintf(last, sizeof last, "Item%07zu", text.objects - 1);
  if (_zq_ld_10(kParsedFile, last, "Ports", value, "") != 1 || std::string(value) != "In\nOut\nDrain")
    return fail(state, "the parsed object file lacks the last object");
  ftRelease();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.bytes));
  state.counters["text_bytes"] = static_cast<double>(text.bytes);
  state.counters["objects"] = static_cast<double>(text.objects);
  state.counters["heap_per_text_byte"] = static_cast<double>(held) / static_cast<double>(text.bytes);
}

}  // namespace

void register_parser_benchmarks(const StoreSetup& setup) {
  char name[64];
  std::snprintf(name, sizeof name, "parser/translate/%gMB", setup.text_mb);
  benchmark::RegisterBenchmark(name, [&setup](benchmark::State& state) { parser_translate(state, setup); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
