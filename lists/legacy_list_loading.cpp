/*
 * Builds a name list, a pair of name and value lists or a slot tree from the steps of a legacy
 * slot walk. Each loader takes a first step, then next steps, which are given no position, so the
 * place in the object is kept behind the walk. Delivered names are remembered, and a repeated one
 * ends the loop. The name and tree loaders first require the object in the current store and own
 * their result until it is released, so early returns free it. The pair loader hands its lists
 * over at once, and they stay with the caller even when it returns false.
 */
#include "lists/legacy_list_loading.h"

#include <memory>
#include <string>
#include <unordered_set>

#include "lists/list_reports.h"
#include "lists/slot_list_loading.h"
#include "store/error_codes.h"
#include "store/queries.h"
#include "tulvex32/services.h"

namespace objstore::lists {

namespace {

constexpr unsigned kSlotDelivered = 0;
constexpr unsigned kNoSuchObject = 1;
constexpr unsigned kNoFurtherSlot = 3;

// Meant for the first step only: later on, status 1 is an error and 3 is the normal end.
bool object_has_no_slots(unsigned first_status) {
  return first_status == kNoSuchObject || first_status == kNoFurtherSlot;
}

struct ListDeleter {
  void operator()(ZqList2* list) const { list2_delete(list); }
};
using OwnedList = std::unique_ptr<ZqList2, ListDeleter>;

struct TreeDeleter {
  void operator()(ZqSlotTree* tree) const { slottree_delete(tree); }
};
using OwnedTree = std::unique_ptr<ZqSlotTree, TreeDeleter>;

// The slot names one walk has delivered; a name met again means the walk
// does not move on.
class DeliveredNames {
 public:
  // True the first time a name is delivered.
  bool first_delivery(const std::string& name) { return names_.insert(name).second; }

 private:
  // Names are compared exactly, so "Name" and "NAME" count as two different ones.
  std::unordered_set<std::string> names_;
};

// The constants below fill these fields by position, so their order must stay in step with the
// tags.
struct NameWalkTags {
  const char* first_error;
  const char* first_not_added;
  const char* later_not_added;
  const char* later_error;
};

constexpr NameWalkTags kReversedTags{"LO1", "LO2", "LO3", "LO4"};
constexpr NameWalkTags kSortedTags{"LO101", "LO102", "LO103", "LO104"};

void report_walk_failure(LegacySlotWalk& walk, const char* tag, const char* object, const std::string& slot) {
  report_object_file_failure(tag, walk.found_in_file().c_str(), object, slot.c_str(), current::error());
}

// The value text of a delivered slot: its number, written as text, when it is
// no text slot.
std::string value_of(const LegacySlotStep& step) {
  // Any other kind, 0 included, is written as a number.
  if (step.value_type == 'x' || step.value_type == 'c') return step.value_text;
  char number[32];
  compiler_float_to_string(step.number, number, sizeof number);
  return number;
}

}  // namespace

ZqList2* load_legacy_slot_names(LegacySlotWalk& walk, const char* file, const char* object,
                                LegacyNameOrder order) {
  const bool sorted = order == LegacyNameOrder::kSorted;
  const NameWalkTags& tags = sorted ? kSortedTags : kReversedTags;
  if (!current::object_exists(file, object)) return nullptr;
  OwnedList names(list2_create());
  if (!names) return nullptr;
  // The two list calls signal failure differently, -1 for the sorted add and 0 for the append, so
  // the tests cannot be swapped.
  auto add = [&](const std::string& name) {
    return sorted ? list2_add_sorted(names.get(), name.c_str(), 0) != -1
                  : list2_append_to_end(names.get(), name.c_str(), 0) != 0;
  };
  // The only way out with a list: names are appended in walk order and turned round once, here. If
  // the reversal fails, the list is still owned and is freed.
  auto result = [&]() -> ZqList2* {
    if (!sorted && list2_reverse(names.get()) == 0) return nullptr;
    return names.release();
  };

  LegacySlotStep step = walk.first_slot(file, object);
  if (object_has_no_slots(step.status)) return result();
  if (step.status != kSlotDelivered) {
    report_walk_failure(walk, tags.first_error, object, "");
    return nullptr;
  }
  DeliveredNames delivered;
  delivered.first_delivery(step.slot_name);
  if (!add(step.slot_name)) {
    report_list_failure(tags.first_not_added, step.slot_name.c_str());
    return nullptr;
  }
  for (;;) {
    step = walk.next_slot(file, object);
    if (step.status == kNoFurtherSlot) break;
    // The status is tested first, so the name in an error step is never recorded as delivered.
    const bool stuck = step.status == kSlotDelivered && !delivered.first_delivery(step.slot_name);
    if (step.status != kSlotDelivered || stuck) {
      report_walk_failure(walk, tags.later_error, object, stuck ? step.slot_name : std::string());
      // For a walk giving a, b, a, the third step is reported with slot a. The reversed loader
      // then returns b, a, while the sorted one drops its list.
      if (sorted) return nullptr;
      break;
    }
    if (!add(step.slot_name)) {
      report_list_failure(tags.later_not_added, step.slot_name.c_str());
      return nullptr;
    }
  }
  return result();
}

bool load_legacy_slot_names_and_values(LegacySlotWalk& walk, const char* file, const char* object,
                                       ZqList2** names, ZqList2** values, bool sorted) {
  if (names == nullptr || values == nullptr) return false;
  *values = list2_create();
  *names = list2_create();
  // If just one list could be made, it is already stored with the caller, who has to delete it.
  if (*values == nullptr || *names == nullptr) return false;
  // Only chooses the file named in the LO201 report; the walk goes ahead either way.
  const bool in_current_store = current::object_exists(file, object);

  LegacySlotStep step = walk.first_slot_value(file, object);
  if (object_has_no_slots(step.status)) return true;
  if (step.status != kSlotDelivered) {
    const std::string report_file = in_current_store ? walk.found_in_file() : std::string();
    report_object_file_failure("LO201", report_file.c_str(), object, "", current::error());
    return false;
  }
  DeliveredNames delivered;
  delivered.first_delivery(step.slot_name);
  std::string value = value_of(step);
  // Appended in sorted mode too, since a single entry has no order to keep.
  if (list2_append_to_end(*names, step.slot_name.c_str(), 0) == 0) {
    report_list_failure("LO202", step.slot_name.c_str());
    return false;
  }
  if (list2_append_to_end(*values, value.c_str(), 0) == 0) {
    report_list_failure("LO203", value.c_str());
    return false;
  }

  int error_steps_in_a_row = 0;
  for (;;) {
    step = walk.next_slot_value(file, object);
    if (step.status == kNoFurtherSlot) return true;
    if (step.status != kSlotDelivered) {
      // Only an unbroken run counts: seven error steps followed by a slot start the count again,
      // while the eighth in a row gives up.
      if (++error_steps_in_a_row >= kMaxErrorStepsInARow) return false;
      continue;
    }
    error_steps_in_a_row = 0;
    if (!delivered.first_delivery(step.slot_name)) return false;
    value = value_of(step);
    // The value is added with the position the name was given, which keeps each name and its value
    // at the same place in both lists.
    const int position = add_pair_name(*names, step.slot_name.c_str(), sorted);
    if (position == -1) return false;
    if (!add_pair_value(*values, value.c_str(), position, sorted, value.c_str())) return false;
  }
}

ZqSlotTree* load_legacy_slot_tree(LegacySlotWalk& walk, const char* file, const char* object) {
  if (!current::object_exists(file, object)) return nullptr;
  OwnedTree tree(slottree_create());
  if (!tree) return nullptr;
  auto add = [&](const LegacySlotStep& delivered_step) {
    current::slot_has_value(file, object, delivered_step.slot_name.c_str());
    // Takes the text as delivered, without value_of, so step.number plays no part in the tree.
    return slottree_add_value(tree.get(), delivered_step.slot_name.c_str(), delivered_step.value_text.c_str(),
                              0) != 0;
  };

  LegacySlotStep step = walk.first_slot_value(file, object);
  if (object_has_no_slots(step.status)) return tree.release();
  DeliveredNames delivered;
  while (step.status == kSlotDelivered) {
    if (!delivered.first_delivery(step.slot_name) || !add(step)) return nullptr;
    step = walk.next_slot_value(file, object);
  }
  // The loop ends on any status but 0, a failed first step included. Only 3 means the walk was
  // complete; one error step is enough to drop the tree.
  if (step.status != kNoFurtherSlot) return nullptr;
  return tree.release();
}

}  // namespace objstore::lists
