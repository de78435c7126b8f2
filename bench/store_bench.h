#pragma once
// The benchmarks of libobjstore.so's exports: the current store, the parser
// and (waiting) the legacy store and the conversion. The program runs in a
// scratch directory that is its working directory, where the current store
// keeps its container files.
#include <cstddef>

namespace bench {

struct StoreSetup {
  std::size_t objects = 0;  // objects of the measured object file (parents not counted)
  double text_mb = 0;       // size of the parser's text file, in MB (10^6 bytes)
};

// Direct reads, reads inherited through one and two parent levels, commit,
// reload and the heap held per byte of data.
void register_store_benchmarks(const StoreSetup& setup);
// The text parser (_zq_ld_50) on a generated text file.
void register_parser_benchmarks(const StoreSetup& setup);
// Legacy slot reads with inheritance and the conversion of legacy object
// files, once the legacy store exists.
void register_legacy_benchmarks(const StoreSetup& setup);

}  // namespace bench
