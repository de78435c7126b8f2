#pragma once
// The benchmarks of libobjstore.so's exports: the current store, the parser,
// the legacy store and the conversion. The program runs in a
// scratch directory that is its working directory, where the current store
// keeps its container files.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct StoreSetup {
  std::size_t objects = 0;  // objects of the measured object file (parents not counted)
  double text_mb = 0;       // size of the parser's text file, in MB (10^6 bytes)
};

// Direct reads, reads inherited through one and two parent levels, commit,
// reload and the heap held per byte of data; the reads again on the object
// file as loaded from its container file.
void register_store_benchmarks(const StoreSetup& setup);

// The direct reads' keys, for the peers that serve the same reads: the parts'
// names, their own slot names, and the order of the reads (part and slot
// numbers; `length` is a power of two).
struct DirectReads {
  const std::vector<std::string>* objects = nullptr;
  const char* const* slots = nullptr;
  std::size_t slot_count = 0;
  const std::uint32_t* read_objects = nullptr;
  const std::uint8_t* read_slots = nullptr;
  std::size_t length = 0;
};
// The object file is built (untimed) at first use; null after failing
// `state` when it cannot be.
const DirectReads* direct_reads(benchmark::State& state, const StoreSetup& setup);
// The direct reads of the same (object, slot) keys from an in-memory SQLite
// table and from an LMDB database (when the build found LMDB).
void register_store_peer_benchmarks(const StoreSetup& setup);
// The text parser (_zq_ld_50) on a generated text file.
void register_parser_benchmarks(const StoreSetup& setup);
// Legacy slot reads with inheritance and the conversion of legacy object
// files.
void register_legacy_benchmarks(const StoreSetup& setup);

}  // namespace bench
