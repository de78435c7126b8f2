#include "lists/slot_tree_transfer.h"

#include <string>

#include "lists/slot_list_unloading.h"
#include "store/queries.h"
#include "tulvex32/container.h"

namespace objstore::lists {

namespace {

// What each node of an unload needs: copies of the two names.
struct UnloadTarget {
  std::string file;
  std::string object;
};

void store_node(CPairNode* node, void* context) noexcept {
  auto* target = static_cast<UnloadTarget*>(context);
  try {
    store_value_text(target->file.c_str(), target->object.c_str(), node->Info(), node->Value());
  } catch (...) {
    // A node that cannot be stored (out of memory) is passed over, as a
    // failed store is.
  }
}

}  // namespace

ZqSlotTree* load_slot_tree(const char* file, const char* object) {
  if (!current::object_exists(file, object)) return nullptr;
  ZqSlotTree* tree = slottree_create();
  if (tree == nullptr) return nullptr;
  FTSlotMap* slots = ftGetSlotMap(file, object);
  if (slots == nullptr) return tree;
  bool failed = false;
  for (const auto& [name, slot] : *slots) {
    if (slot == nullptr) {
      failed = true;
      continue;
    }
    if (slottree_add_value(tree, name, slot->GetText(), 0) == 0) {
      failed = true;
      break;
    }
  }
  if (failed) {
    slottree_delete(tree);
    return nullptr;
  }
  return tree;
}

bool unload_slot_tree(const char* file, const char* object, ZqSlotTree* tree) {
  if (!recreate_object(file, object)) return false;
  UnloadTarget target{file, object};
  slottree_for_each(tree, &store_node, &target);
  return true;
}

}  // namespace objstore::lists
