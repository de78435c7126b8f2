// Benchmarks of the legacy store and the conversion, waiting for the legacy
// store: its exports (l_obj_..._old) and the conversion (ftConvert...) are
// not in libobjstore.so yet. When they are, each function below registers
// its benchmark and the report picks the figures up by these names:
//   legacy/inherited_slot_read/<objects>   items_per_second: slot reads a second
//   convert/objects/<objects>              items_per_second: objects converted a second
#include <benchmark/benchmark.h>

#include "store_bench.h"

namespace bench {
namespace {

// Slot reads with inheritance through the legacy store
// (l_obj_get_slot_value_n_old with "inherit"), on a file set holding the
// same objects as the current-store benchmarks, read in the same order.
// Waiting for the legacy store.
void register_legacy_inherited_slot_reads(const StoreSetup& /*setup*/) {}

// Conversion of a legacy object file of `objects` objects into a container
// (ftConvertOneDOFile), objects a second. Waiting for the legacy store and
// the conversion.
void register_conversion(const StoreSetup& /*setup*/) {}

}  // namespace

void register_legacy_benchmarks(const StoreSetup& setup) {
  register_legacy_inherited_slot_reads(setup);
  register_conversion(setup);
}

}  // namespace bench
