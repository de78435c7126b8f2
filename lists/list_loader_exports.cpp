// The exported list loaders: each turns its C arguments into a call of the
// loaders' core.
#include "objstore/list_loaders.h"

#include "lists/legacy_list_loading.h"
#include "lists/legacy_slot_walk.h"
#include "lists/list_pair_number.h"
#include "lists/slot_list_loading.h"
#include "lists/slot_list_unloading.h"
#include "lists/slot_tree_transfer.h"

using namespace objstore::lists;

namespace {

// Runs a call of the core; an exception (only ever out of memory) becomes the
// failure result, so none crosses the interface.
template <class Result, class Call>
Result guard(Result failure, Call&& call) noexcept {
  // A C caller cannot catch what the core throws, so the handler below takes every exception type.
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

int as_int(bool ok) { return ok ? 1 : 0; }

}  // namespace

extern "C" {

ZqList2* lo_load_list2(const char* file, const char* object) {
  // Result is spelled out because nullptr alone would be deduced as std::nullptr_t, which cannot
  // carry the list pointer the core returns.
  return guard<ZqList2*>(nullptr, [&] { return load_slot_names(file, object, NameOrder::kReversed); });
}
ZqList2* lo_load_list2_sorted(const char* file, const char* object) {
  return guard<ZqList2*>(nullptr, [&] { return load_slot_names(file, object, NameOrder::kCatalogue); });
}
// Any nonzero `sorted` asks for name order. A result of 0 does not mean that no lists were made:
// both may already be stored in the out pointers, partly filled, and are then the caller's to
// delete.
int lo_load_list2_all_aux(const char* file, const char* object, ZqList2** names, ZqList2** values, int sorted) {
  return guard(0, [&] { return as_int(load_slot_names_and_values(file, object, names, values, sorted != 0)); });
}
int lo_load_list2_all(const char* file, const char* object, ZqList2** names, ZqList2** values) {
  return lo_load_list2_all_aux(file, object, names, values, 0);
}
int lo_load_list2_all_sorted(const char* file, const char* object, ZqList2** names, ZqList2** values) {
  return lo_load_list2_all_aux(file, object, names, values, 1);
}
void lo_load_list2_trim(ZqList2* names, ZqList2* values) {
  // The trim has no result of its own; the 0 only gives guard a type to return and is dropped.
  guard(0, [&] {
    trim_pairs_without_value(names, values);
    return 0;
  });
}

int lo_unload_list2(const char* file, const char* object, const ZqList2* names) {
  return guard(0, [&] { return as_int(unload_slot_names(file, object, names)); });
}
// With 3 names and 2 values the result is 0 and the object is untouched; a 0 from a later step
// comes after the old object was deleted.
int lo_unload_list2_all(const char* file, const char* object, const ZqList2* names, const ZqList2* values) {
  return guard(0, [&] { return as_int(unload_slot_names_and_values(file, object, names, values)); });
}

ZqSlotTree* lo_tree_load(const char* file, const char* object) {
  return guard<ZqSlotTree*>(nullptr, [&] { return load_slot_tree(file, object); });
}
// A result of 1 says that the object was made again, not that each node of the tree was stored.
int lo_tree_unload(const char* file, const char* object, ZqSlotTree* tree) {
  return guard(0, [&] { return as_int(unload_slot_tree(file, object, tree)); });
}

// `number` and `last` may each be null. `last` is filled before the first element is converted, so
// it can be written although the result is 0.
int list2_get_slot_value_n(const ZqList2* names, const ZqList2* values, const char* name, double* number,
                           char* last) {
  return guard(0, [&] { return as_int(read_number_of_pair(names, values, name, number, last)); });
}

ZqList2* lo_load_list2_old(const char* file, const char* object) {
  return guard<ZqList2*>(nullptr, [&] {
    // The walk is obtained inside the lambda, so an exception from that call is caught by guard as
    // well.
    return load_legacy_slot_names(legacy_store_slot_walk(), file, object, LegacyNameOrder::kReversed);
  });
}
ZqList2* lo_load_list2_sorted_old(const char* file, const char* object) {
  return guard<ZqList2*>(nullptr, [&] {
    return load_legacy_slot_names(legacy_store_slot_walk(), file, object, LegacyNameOrder::kSorted);
  });
}
int lo_load_list2_all_aux_old(const char* file, const char* object, ZqList2** names, ZqList2** values,
                              int sorted) {
  return guard(0, [&] {
    return as_int(
        load_legacy_slot_names_and_values(legacy_store_slot_walk(), file, object, names, values, sorted != 0));
  });
}
ZqSlotTree* lo_tree_load_old(const char* file, const char* object) {
  return guard<ZqSlotTree*>(nullptr, [&] { return load_legacy_slot_tree(legacy_store_slot_walk(), file, object); });
}
// Writes through the same unloader as lo_unload_list2, so the names end up in the current store.
int lo_unload_list2_old(const char* file, const char* object, const ZqList2* names) {
  return lo_unload_list2(file, object, names);
}

}  // extern "C"
