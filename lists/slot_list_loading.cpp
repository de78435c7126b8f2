/*
 * Copies the slots of an object from its slot map into lists. A load checks that the object
 * exists, fetches the map and walks it in order, adding names and, for the paired form, the values
 * made by slot_value_text. Paired lists are matched by index alone, so add_pair_name must be
 * followed by add_pair_value with the position it gave before the next pair is begun. Making a
 * value can change the slot itself, so a paired load is not purely a read.
 */
#include "lists/slot_list_loading.h"

#include <memory>

#include "lists/list_reports.h"
#include "store/error_codes.h"
#include "store/queries.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"

namespace objstore::lists {

namespace {

// Error numbers the reports carry for a missing slot catalogue and for a
// catalogue entry that holds no slot.
constexpr int kReportedNoCatalogue = current::kObjectNotFound;
constexpr int kReportedNoSlot = current::kSlotNotFound;

struct ListDeleter {
  void operator()(ZqList2* list) const { list2_delete(list); }
};
using OwnedList = std::unique_ptr<ZqList2, ListDeleter>;

struct NameLoadTags {
  const char* no_catalogue;
  const char* not_appended;
  const char* no_slot;
  bool entry_without_slot_fails;
};

constexpr NameLoadTags kReversedTags{"LO1", "LO3", "LO4", false};
constexpr NameLoadTags kCatalogueTags{"LO101", "LO103", "LO104", true};

}  // namespace

ZqList2* load_slot_names(const char* file, const char* object, NameOrder order) {
  const NameLoadTags& tags = order == NameOrder::kReversed ? kReversedTags : kCatalogueTags;
  if (!current::object_exists(file, object)) return nullptr;
  OwnedList names(list2_create());
  if (!names) return nullptr;
  FTSlotMap* slots = ftGetSlotMap(file, object);
  if (slots == nullptr) {
    report_object_file_failure(tags.no_catalogue, file, object, "", kReportedNoCatalogue);
    return nullptr;
  }
  for (const auto& [name, slot] : *slots) {
    if (slot == nullptr) {
      report_object_file_failure(tags.no_slot, file, object, "", kReportedNoSlot);
      // Reversed loads go on with the remaining slots; catalogue-order loads give up, and `names`
      // deletes the partial list.
      if (tags.entry_without_slot_fails) return nullptr;
      continue;
    }
    if (list2_append_to_end(names.get(), name, 0) == 0) {
      report_list_failure(tags.not_appended, name);
      return nullptr;
    }
  }
  // Names were appended in map order, so one reversal at the end turns a, b, c into c, b, a.
  if (order == NameOrder::kReversed && list2_reverse(names.get()) == 0) return nullptr;
  return names.release();
}

const char* slot_value_text(FTSlot& slot) {
  const char kind = slot.GetKind();
  if (kind != 0 && kind != 'x' && kind != 'c') {
    char number[32];
    compiler_float_to_string(slot.GetNumber(), number, sizeof number);
    // The number's text goes into the slot itself, so the pointer returned below outlives the
    // local buffer.
    slot.SetText(number, false);
  }
  const char* text = slot.GetText();
  return text != nullptr ? text : "";
}

bool load_slot_names_and_values(const char* file, const char* object, ZqList2** names, ZqList2** values,
                                bool sorted) {
  if (names == nullptr || values == nullptr) return false;
  *values = list2_create();
  *names = list2_create();
  if (*values == nullptr || *names == nullptr) return false;
  FTSlotMap* slots = current::object_exists(file, object) ? ftGetSlotMap(file, object) : nullptr;
  if (slots == nullptr) {
    FTError::SetError(current::kObjectNotFound);
    return true;
  }
  for (const auto& [name, slot] : *slots) {
    if (slot == nullptr) {
      report_object_file_failure("LO104", file, object, "", kReportedNoSlot);
      return false;
    }
    // A position of 1 for the name sends the value to 1 as well. Unsorted adds give 0, which
    // add_pair_value does not use.
    const int position = add_pair_name(*names, name, sorted);
    if (position == -1) return false;
    // If this fails the name is already in, leaving the name list one item longer than the value
    // list.
    if (!add_pair_value(*values, slot_value_text(*slot), position, sorted, "value error")) return false;
  }
  return true;
}

int add_pair_name(ZqList2* names, const char* name, bool sorted) {
  if (sorted) {
    const int position = list2_add_sorted(names, name, 0);
    if (position == -1) report_list_failure("LO204", name);
    return position;
  }
  if (list2_append_to_end(names, name, 0) == 0) {
    report_list_failure("LO205", name);
    return -1;
  }
  return 0;
}

bool add_pair_value(ZqList2* values, const char* value, int position, bool sorted, const char* item) {
  if (sorted ? list2_add_item(values, value, position, 0) != 0 : list2_append_to_end(values, value, 0) != 0)
    return true;
  report_list_failure(sorted ? "LO206" : "LO207", item);
  return false;
}

void trim_pairs_without_value(ZqList2* names, ZqList2* values) {
  // The walk runs over copies because deleting shifts the originals: with item 1 gone, old item 2
  // moves to index 1 and a walk by index would miss it.
  OwnedList name_copy(list2_copy(names));
  OwnedList value_copy(list2_copy(values));
  if (!name_copy || !value_copy) return;
  const int count = list2_length(name_copy.get());
  for (int i = 0; i < count; ++i) {
    const char* name = list2_get_item(name_copy.get(), i, nullptr);
    const char* value = list2_get_item(value_copy.get(), i, nullptr);
    // Deletes by name, since after a first deletion `i` no longer fits the originals.
    if (name != nullptr && value != nullptr && str_no_value(value) != 0) list2_delete_slot(names, values, name);
  }
}

}  // namespace objstore::lists
