// List handles: ordered sequences of text items, each held as the handle's own
// copy. Items sit in a vector, so reading one by index costs O(1); inserting
// costs O(length) for the move of the items behind it.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zqlista/zqlista.h"

struct ZqList2 {
  std::vector<std::string> items;
};

namespace {

// Positions cross the interface as int, so a handle never grows past INT_MAX.
bool can_grow(const ZqList2& list) { return list.items.size() < static_cast<size_t>(INT_MAX); }

// The position behind every item that sorts before or with `item` in slot-name
// order. A binary search over the items; on a handle that was not built in
// that order it still yields a position within the handle.
size_t sorted_position(const ZqList2& list, const char* item) {
  size_t low = 0;
  size_t high = list.items.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (zq_slot_name_compare(list.items[middle].c_str(), item) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Index of the item equal to `name` byte for byte, or the length when none is.
size_t find_exact(const ZqList2& list, const char* name) {
  const auto it = std::find(list.items.begin(), list.items.end(), std::string_view(name));
  return static_cast<size_t>(it - list.items.begin());
}

bool insert_at(ZqList2& list, const char* item, size_t position) {
  if (!can_grow(list) || position > list.items.size()) return false;
  list.items.insert(list.items.begin() + static_cast<std::ptrdiff_t>(position), std::string(item));
  return true;
}

}  // namespace

ZqList2* list2_create(void) {
  try {
    return new ZqList2();
  } catch (...) {
    return nullptr;
  }
}

void list2_delete(ZqList2* list) { delete list; }

ZqList2* list2_copy(const ZqList2* list) {
  if (list == nullptr) return nullptr;
  try {
    return new ZqList2(*list);
  } catch (...) {
    return nullptr;
  }
}

int list2_append_to_end(ZqList2* list, const char* item, int /*flags*/) {
  if (list == nullptr || item == nullptr) return 0;
  try {
    return insert_at(*list, item, list->items.size()) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int list2_add_sorted(ZqList2* list, const char* item, int /*flags*/) {
  if (list == nullptr || item == nullptr) return -1;
  try {
    const size_t position = sorted_position(*list, item);
    return insert_at(*list, item, position) ? static_cast<int>(position) : -1;
  } catch (...) {
    return -1;
  }
}

int list2_add_item(ZqList2* list, const char* item, int position, int /*flags*/) {
  if (list == nullptr || item == nullptr || position < 0) return 0;
  try {
    return insert_at(*list, item, static_cast<size_t>(position)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int list2_reverse(ZqList2* list) {
  if (list == nullptr) return 0;
  std::reverse(list->items.begin(), list->items.end());
  return 1;
}

const char* list2_get_item(const ZqList2* list, int index, int* ignored) {
  if (ignored != nullptr) *ignored = 0;
  if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->items.size()) return nullptr;
  return list->items[static_cast<size_t>(index)].c_str();
}

int list2_length(const ZqList2* list) { return list == nullptr ? 0 : static_cast<int>(list->items.size()); }

int list2_add_slot_value(ZqList2* names, ZqList2* values, const char* name, const char* value, int /*flags*/) {
  if (names == nullptr || values == nullptr || name == nullptr || value == nullptr) return 0;
  try {
    const size_t found = find_exact(*names, name);
    if (found < names->items.size()) {
      // A value list shorter than its name list has no value to replace.
      if (found >= values->items.size()) return 0;
      values->items[found] = value;
      return 1;
    }
    const size_t position = sorted_position(*names, name);
    if (!can_grow(*names) || !can_grow(*values) || position > values->items.size()) return 0;
    // Make room and copies first: the two insertions below then cannot throw,
    // so the handles never end up out of step.
    names->items.reserve(names->items.size() + 1);
    values->items.reserve(values->items.size() + 1);
    std::string name_copy(name);
    std::string value_copy(value);
    names->items.insert(names->items.begin() + static_cast<std::ptrdiff_t>(position), std::move(name_copy));
    values->items.insert(values->items.begin() + static_cast<std::ptrdiff_t>(position), std::move(value_copy));
    return 1;
  } catch (...) {
    return 0;
  }
}

int list2_delete_slot(ZqList2* names, ZqList2* values, const char* name) {
  if (names == nullptr || values == nullptr || name == nullptr) return 0;
  const size_t found = find_exact(*names, name);
  if (found >= names->items.size()) return 0;
  names->items.erase(names->items.begin() + static_cast<std::ptrdiff_t>(found));
  if (found < values->items.size()) values->items.erase(values->items.begin() + static_cast<std::ptrdiff_t>(found));
  return 1;
}

const char* list2_get_slot_value(const ZqList2* names, const ZqList2* values, const char* name, int* ignored) {
  if (ignored != nullptr) *ignored = 0;
  if (names == nullptr || values == nullptr || name == nullptr) return nullptr;
  const size_t found = find_exact(*names, name);
  if (found >= names->items.size() || found >= values->items.size()) return nullptr;
  return values->items[found].c_str();
}
