#include "file_diff.h"

#include <map>
#include <set>

#include "errors.h"
#include "legacy_set.h"
#include "output.h"
#include "tulvex32/catalogue.h"

namespace objstore_tool {

namespace {

// Slot names match without regard to letter case, as in both stores.
struct SlotNameLess {
  bool operator()(const std::string& a, const std::string& b) const { return ltstr{}(a.c_str(), b.c_str()); }
};

std::vector<std::string> changed_fields(const SlotValue& a, const SlotValue& b) {
  std::vector<std::string> fields;
  if (a.name != b.name) fields.push_back("name");
  if (a.kind != b.kind) fields.push_back("kind");
  if (a.text != b.text) fields.push_back("text");
  // Text and list slots carry no number worth comparing.
  if ((a.kind == 'f' || b.kind == 'f' || a.kind == 0) && a.number != b.number) fields.push_back("number");
  return fields;
}

void diff_slots(const std::string& object, const ObjectSnapshot& a, const ObjectSnapshot& b,
                std::vector<FileDifference>& out) {
  std::map<std::string, const SlotValue*, SlotNameLess> in_b;
  for (const auto& slot : b.slots) in_b.emplace(slot.name, &slot);
  for (const auto& slot : a.slots) {
    FileDifference row;
    row.object = object;
    row.slot = slot.name;
    row.slot_a = slot;
    auto match = in_b.find(slot.name);
    if (match == in_b.end()) {
      row.kind = FileDifference::Kind::slot_only_in_a;
      out.push_back(std::move(row));
      continue;
    }
    row.fields = changed_fields(slot, *match->second);
    row.slot_b = *match->second;
    in_b.erase(match);
    if (row.fields.empty()) continue;
    row.kind = FileDifference::Kind::slot_changed;
    out.push_back(std::move(row));
  }
  for (const auto& slot : b.slots) {
    if (in_b.count(slot.name) == 0) continue;
    FileDifference row;
    row.kind = FileDifference::Kind::slot_only_in_b;
    row.object = object;
    row.slot = slot.name;
    row.slot_b = slot;
    out.push_back(std::move(row));
  }
}

std::string text_shown(const std::string& text) {
  std::string shown;
  for (char c : text) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
  return objstore_tool::quoted(shown);
}

std::string kind_shown(char kind) { return kind == 0 ? "none" : quoted(std::string(1, kind)); }

std::string number_shown(const std::optional<double>& number) { return number ? number_text(*number) : "none"; }

std::string field_shown(const std::string& field, const SlotValue& slot) {
  if (field == "name") return quoted(slot.name);
  if (field == "kind") return kind_shown(slot.kind);
  if (field == "text") return text_shown(slot.text);
  return number_shown(slot.number);
}

std::string slot_summary(const SlotValue& slot) {
  std::string summary = "kind " + kind_shown(slot.kind);
  if (slot.kind == 'f' || (slot.kind == 0 && slot.number)) summary += ", number " + number_shown(slot.number);
  if (slot.kind != 'f') summary += ", text " + text_shown(slot.text);
  if (slot.inherited_from) summary += ", inherited from " + quoted(*slot.inherited_from);
  return summary;
}

}  // namespace

std::vector<FileDifference> diff_snapshots(const FileSnapshot& a, const FileSnapshot& b) {
  std::vector<FileDifference> out;
  for (const auto& [name, object] : a.objects) {
    auto found = b.objects.find(name);
    if (found == b.objects.end()) {
      FileDifference row;
      row.kind = FileDifference::Kind::object_only_in_a;
      row.object = name;
      out.push_back(std::move(row));
      continue;
    }
    if (object.type != found->second.type) {
      FileDifference row;
      row.kind = FileDifference::Kind::type_changed;
      row.object = name;
      row.type_a = object.type;
      row.type_b = found->second.type;
      out.push_back(std::move(row));
    }
    diff_slots(name, object, found->second, out);
  }
  for (const auto& [name, object] : b.objects) {
    if (a.objects.count(name) != 0) continue;
    FileDifference row;
    row.kind = FileDifference::Kind::object_only_in_b;
    row.object = name;
    out.push_back(std::move(row));
  }
  return out;
}

std::string describe_difference(const FileDifference& d, const std::string& a_label, const std::string& b_label) {
  const std::string object = "object " + quoted(d.object);
  const std::string slot = object + ", slot " + quoted(d.slot);
  switch (d.kind) {
    case FileDifference::Kind::object_only_in_a:
      return object + ": only in " + a_label;
    case FileDifference::Kind::object_only_in_b:
      return object + ": only in " + b_label;
    case FileDifference::Kind::type_changed:
      return object + ": type " + text_shown(d.type_a) + " in " + a_label + ", " + text_shown(d.type_b) + " in " +
             b_label;
    case FileDifference::Kind::slot_only_in_a:
      return slot + ": only in " + a_label + " (" + slot_summary(*d.slot_a) + ")";
    case FileDifference::Kind::slot_only_in_b:
      return slot + ": only in " + b_label + " (" + slot_summary(*d.slot_b) + ")";
    case FileDifference::Kind::slot_changed: {
      std::string line = slot + ":";
      bool first = true;
      for (const auto& field : d.fields) {
        line += std::string(first ? " " : "; ") + field + " " + field_shown(field, *d.slot_a) + " in " + a_label +
                ", " + field_shown(field, *d.slot_b) + " in " + b_label;
        first = false;
      }
      return line;
    }
  }
  return object;
}

namespace {

// Depth first along each type list, each ancestor once, without recursion
// (type lists may chain thousands of objects deep).
std::vector<std::string> ancestors_of(const FileSnapshot& snapshot, const std::string& object) {
  std::vector<std::string> out;
  std::set<std::string> seen{object};
  struct Step {
    std::vector<std::string> parents;
    std::size_t next = 0;
  };
  std::vector<Step> stack;
  auto push = [&](const std::string& name) {
    auto found = snapshot.objects.find(name);
    if (found != snapshot.objects.end()) stack.push_back({parent_names(found->second.type), 0});
  };
  push(object);
  while (!stack.empty()) {
    Step& top = stack.back();
    if (top.next == top.parents.size()) {
      stack.pop_back();
      continue;
    }
    std::string parent = top.parents[top.next++];
    if (!seen.insert(parent).second) continue;
    out.push_back(parent);
    push(parent);
  }
  return out;
}

}  // namespace

FileSnapshot with_inherited_slots(const FileSnapshot& snapshot) {
  FileSnapshot view;
  for (const auto& [name, object] : snapshot.objects) {
    ObjectSnapshot entry = object;
    std::set<std::string, SlotNameLess> present;
    for (const auto& slot : entry.slots) present.insert(slot.name);
    for (const auto& ancestor : ancestors_of(snapshot, name)) {
      auto found = snapshot.objects.find(ancestor);
      if (found == snapshot.objects.end()) continue;
      for (const auto& slot : found->second.slots) {
        if (!present.insert(slot.name).second) continue;
        SlotValue inherited = slot;
        inherited.inherited_from = ancestor;
        entry.slots.push_back(std::move(inherited));
      }
    }
    sort_slots(entry.slots);
    view.objects.emplace(name, std::move(entry));
  }
  return view;
}

}  // namespace objstore_tool
