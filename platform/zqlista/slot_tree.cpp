// Slot trees: one value text (or none) per slot name, kept in slot-name
// order. Names that differ only in letter case name the same slot, so adding
// "WIDTH" to a tree holding "Width" replaces the value and keeps the name first
// given. A balanced tree gives O(log n) adds.
#include <climits>
#include <map>
#include <optional>
#include <string>

#include "zqlista/zqlista.h"

CPairNode::~CPairNode() = default;

namespace {

struct SlotNameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return zq_slot_name_compare(a.c_str(), b.c_str()) < 0;
  }
};

using SlotMap = std::map<std::string, std::optional<std::string>, SlotNameLess>;

// What a callback of slottree_for_each sees of one entry; valid during the
// call only.
class EntryView final : public CPairNode {
 public:
  explicit EntryView(const SlotMap::value_type& entry) : entry_(entry) {}
  const char* Info() const override { return entry_.first.c_str(); }
  const char* Value() const override { return entry_.second ? entry_.second->c_str() : nullptr; }

 private:
  const SlotMap::value_type& entry_;
};

}  // namespace

struct ZqSlotTree {
  SlotMap entries;
};

ZqSlotTree* slottree_create(void) {
  try {
    return new ZqSlotTree();
  } catch (...) {
    return nullptr;
  }
}

void slottree_delete(ZqSlotTree* tree) { delete tree; }

int slottree_add_value(ZqSlotTree* tree, const char* name, const char* value, int /*flags*/) {
  if (tree == nullptr || name == nullptr) return 0;
  try {
    std::optional<std::string> value_copy;
    if (value != nullptr) value_copy.emplace(value);
    std::string name_copy(name);
    const auto found = tree->entries.find(name_copy);
    if (found != tree->entries.end()) {
      found->second = std::move(value_copy);
      return 1;
    }
    // Sizes cross the interface as int.
    if (tree->entries.size() >= static_cast<size_t>(INT_MAX)) return 0;
    tree->entries.emplace(std::move(name_copy), std::move(value_copy));
    return 1;
  } catch (...) {
    return 0;
  }
}

void slottree_for_each(ZqSlotTree* tree, void (*callback)(CPairNode* node, void* context), void* context) {
  if (tree == nullptr || callback == nullptr) return;
  // A callback may add to the tree: std::map keeps iterators valid on insert.
  for (const auto& entry : tree->entries) {
    EntryView node(entry);
    callback(&node, context);
  }
}

int slottree_size(const ZqSlotTree* tree) { return tree == nullptr ? 0 : static_cast<int>(tree->entries.size()); }
