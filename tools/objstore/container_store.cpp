/*
 * Reads container files in two ways. read_container_listing parses one file into an FTZipFile of
 * its own and boils it down to sorted summaries. ContainerSource instead has the store load the
 * file, keeps the object file's name in file_ and passes that name to the store with each later
 * read. A slot read asks the object itself first and turns to its ancestors only when inheritance
 * is requested; read_object merges both kinds into one list.
 */
#include "container_store.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "errors.h"
#include "library_messages.h"
#include "objstore/current_store.h"
#include "output.h"
#include "tulvex32/catalogue.h"
#include "tulvex32/container.h"

namespace fs = std::filesystem;

namespace objstore_tool {

namespace {

// Buffer sizes of the store's interface.
constexpr std::size_t kTextSize = 6144;

// Keeps a failure message from ending without a reason when the library reported nothing.
std::string reason_or(std::string reason, const char* otherwise) {
  return reason.empty() ? std::string(otherwise) : reason;
}

// A null map still yields a summary, with the name and no objects. The slot total is summed along
// the way: objects with 3 and 4 slots give 7.
ObjectFileSummary summarize(const char* name, const FTObjectMap* objects) {
  ObjectFileSummary summary;
  summary.name = name;
  if (objects == nullptr) return summary;
  for (const auto& [object_name, object] : *objects) {
    ObjectSummary entry;
    entry.name = object_name;
    // A null object stays in the listing, without a type and with zero slots.
    if (object != nullptr) {
      if (object->GetType() != nullptr) entry.type = object->GetType();
      entry.slot_count = object->slots != nullptr ? object->slots->size() : 0;
    }
    summary.slot_count += entry.slot_count;
    summary.objects.push_back(std::move(entry));
  }
  std::sort(summary.objects.begin(), summary.objects.end(),
            [](const ObjectSummary& a, const ObjectSummary& b) { return a.name < b.name; });
  return summary;
}

// The store's loaded container stored at `file`, or null.
FTZipFile* loaded_container(const fs::path& file) {
  const FTDirectoryList* directories = ftGetDirectoryList();
  if (directories == nullptr) return nullptr;
  for (const auto& [directory, containers] : *directories) {
    for (const auto& [name, zip] : containers) {
      // Path equality compares the spelling, not the file on disk: "/d/a.wfz" and "/d/./a.wfz" do
      // not match. The pointer returned still belongs to the store.
      if (zip != nullptr && file == fs::path(zip->GetPath())) return zip;
    }
  }
  return nullptr;
}

std::string names_of(const FTDOFileMap& files) {
  std::vector<std::string> names;
  for (const auto& entry : files) names.emplace_back(entry.first);
  std::sort(names.begin(), names.end());
  std::string joined;
  // The separator goes in front of every name but the first, so B and A come out as 'A', 'B'.
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + quoted(name);
  return joined;
}

}  // namespace

ContainerListing read_container_listing(const fs::path& file, const std::string& shown) {
  LibraryMessages messages;
  // This container is freed on return, which is fine because summarize copies names, types and
  // counts into the listing.
  auto zip = std::make_unique<FTZipFile>(file.c_str());
  if (!zip->Read(true)) {
    fail_usage("cannot read container file " + quoted(shown) + ": " +
               reason_or(messages.take(), "the file is missing or cannot be opened"));
  }
  ContainerListing listing;
  // A container without a file map gives an empty listing, not an error.
  if (FTDOFileMap* files = zip->GetFileMap()) {
    for (const auto& [name, objects] : *files) listing.object_files.push_back(summarize(name, objects));
  }
  std::sort(listing.object_files.begin(), listing.object_files.end(),
            [](const ObjectFileSummary& a, const ObjectFileSummary& b) { return a.name < b.name; });
  return listing;
}

// Tries the container's own name first, then looks for the loaded container by its path and
// accepts a sole object file under another name. Whatever name is returned has been seen to open
// the container at where.file.
std::string load_object_file(const Location& where) {
  LibraryMessages messages;
  // Asking for the object file by the container's name loads the container
  // file of that name from the working directory.
  FTZipFile* zip = ftOpenZipFile(where.name.c_str());
  if (zip != nullptr) {
    // The store may answer with a different file than the one asked for, and reads by name would
    // then silently come from that one, so the paths must agree.
    if (fs::path(zip->GetPath()) != where.file) {
      fail_usage("the directory holds several container files named " + quoted(where.name) +
                 " in different letter case; rename all but one");
    }
    return where.name;
  }
  // No object file goes by the container's name, but the attempt above may still have loaded the
  // container, so it is searched for by path.
  zip = loaded_container(where.file);
  if (zip == nullptr) {
    fail_usage("cannot read container file " + quoted(where.given) + ": " +
               reason_or(messages.take(), "the file is missing or cannot be opened"));
  }
  // A container file renamed or copied under another name still holds its
  // object file under the old name.
  FTDOFileMap* files = zip->GetFileMap();
  if (files != nullptr && files->size() == 1) {
    const char* only = files->begin()->first;
    // Later reads go by name alone, so the old name counts only if it leads back to this same
    // container and not to another one holding an object file of that name.
    if (ftOpenZipFile(only) == zip) return only;
  }
  if (files == nullptr || files->empty()) {
    fail_usage("container file " + quoted(where.given) + " holds no object file");
  }
  fail_usage("container file " + quoted(where.given) + " holds no object file named " + quoted(where.name) +
             "; it holds " + names_of(*files));
}

// directory_ is declared before file_ and so is set up first; load_object_file in the body depends
// on the working directory already being the container's.
ContainerSource::ContainerSource(const Location& where) : directory_(where.directory) {
  file_ = load_object_file(where);
}

// Sorted here, so callers do not depend on the map's order; an object file without a map gives an
// empty list.
std::vector<std::string> ContainerSource::object_names() {
  std::vector<std::string> names;
  if (const FTObjectMap* objects = ftGetObjectMap(file_.c_str())) {
    for (const auto& entry : *objects) names.emplace_back(entry.first);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool ContainerSource::has_object(const std::string& object) { return _zq_ld_27(file_.c_str(), object.c_str()) == 1; }

// An empty optional means the store gave no type, which differs from a type that is present but
// empty.
std::optional<std::string> ContainerSource::type_of(const std::string& object) const {
  char text[kTextSize] = "";
  if (l_obj_get_object_type(file_.c_str(), object.c_str(), text) != 1) return std::nullopt;
  return std::string(text);
}

// Names keep the slot map's order; read_object sorts again only after it has merged in inherited
// slots.
std::vector<std::string> ContainerSource::slot_names(const std::string& object) const {
  std::vector<std::string> names;
  if (const FTSlotMap* slots = ftGetSlotMap(file_.c_str(), object.c_str())) {
    for (const auto& entry : *slots) names.emplace_back(entry.first);
  }
  return names;
}

namespace {

// Form 3 of the store's reads: kind, number and text as stored.
constexpr int kReadAll = 3;

SlotValue slot_value(const std::string& name, const char* text, const char* kind, double number) {
  SlotValue value;
  value.name = name;
  value.kind = kind[0];
  value.text = text;
  // kNoNumber is the mark for "no number": the readers preset it, and if it is still there after
  // the read, the value's number stays unset.
  if (number != kNoNumber) value.number = number;
  return value;
}

}  // namespace

std::optional<SlotValue> ContainerSource::read_own_slot(const std::string& object, const std::string& slot) const {
  char text[kTextSize] = "";
  char kind[2] = "";
  double number = kNoNumber;
  if (_zq_ld_44(file_.c_str(), object.c_str(), slot.c_str(), text, kind, &number, kReadAll) != 1) return std::nullopt;
  return slot_value(slot, text, kind, number);
}

// The store finds the value; the loop afterwards only finds out where it came from, as the first
// ancestor that has the slot. Ancestors exclude the object itself, so this is meant for slots the
// object lacks.
std::optional<SlotValue> ContainerSource::read_inherited_slot(const std::string& object, const std::string& slot) const {
  char text[kTextSize] = "";
  char kind[2] = "";
  double number = kNoNumber;
  if (_zq_ld_45(file_.c_str(), object.c_str(), slot.c_str(), text, kind, &number, "inherit", kReadAll) != 1) {
    return std::nullopt;
  }
  SlotValue value = slot_value(slot, text, kind, number);
  for (const auto& ancestor : ancestors(object)) {
    if (l_obj_get_slot(file_.c_str(), ancestor.c_str(), slot.c_str()) == 1) {
      value.inherited_from = ancestor;
      break;
    }
  }
  return value;
}

std::optional<SlotValue> ContainerSource::read_slot(const std::string& object, const std::string& slot, bool inherit) {
  std::optional<SlotValue> own = read_own_slot(object, slot);
  if (own || !inherit) return own;
  return read_inherited_slot(object, slot);
}

// Adds a parent before that parent's own parents. If X lists A and B, and both list C, the result
// is A, C, B.
void ContainerSource::add_ancestors(const std::string& object, std::set<std::string>& seen,
                                    std::vector<std::string>& out) const {
  std::optional<std::string> type = type_of(object);
  if (!type) return;
  for (const auto& parent : parent_names(*type)) {
    // A name already in seen is neither added nor followed again, which also ends the recursion
    // when types refer to each other in a circle.
    if (parent.empty() || !seen.insert(parent).second) continue;
    out.push_back(parent);
    add_ancestors(parent, seen, out);
  }
}

std::vector<std::string> ContainerSource::ancestors(const std::string& object) const {
  // Starting with the object itself in seen keeps it out of its own ancestors.
  std::set<std::string> seen{object};
  std::vector<std::string> out;
  add_ancestors(object, seen, out);
  return out;
}

ObjectContents ContainerSource::read_object(const std::string& object, bool inherit) {
  ObjectContents contents;
  contents.name = object;
  contents.type = type_of(object);
  // Holds bare pointers into the strings of names and inherited, compared by text through ltstr.
  // Neither vector may change once its pointers are in here.
  std::set<const char*, ltstr> present;
  std::vector<std::string> names = slot_names(object);
  for (const auto& name : names) {
    if (std::optional<SlotValue> value = read_own_slot(object, name)) contents.slots.push_back(std::move(*value));
  }
  if (inherit) {
    // Every slot name of an ancestor that the object lacks, read the way an
    // inheriting read finds it.
    std::vector<std::string> inherited;
    // All inherited names are gathered before any pointer to them is taken, since a growing vector
    // moves its strings and would leave such pointers dangling.
    for (const auto& ancestor : ancestors(object)) {
      for (auto& name : slot_names(ancestor)) inherited.push_back(std::move(name));
    }
    for (const auto& name : names) present.insert(name.c_str());
    for (const auto& name : inherited) {
      // Skips slots the object has itself and names already met at a nearer ancestor, so each
      // inherited slot is read once.
      if (!present.insert(name.c_str()).second) continue;
      if (std::optional<SlotValue> value = read_inherited_slot(object, name)) {
        contents.slots.push_back(std::move(*value));
      }
    }
    // Inherited slots were appended after the object's own; sorting by ltstr, the order used for
    // present, mixes them into one sequence.
    std::stable_sort(contents.slots.begin(), contents.slots.end(),
                     [](const SlotValue& a, const SlotValue& b) { return ltstr{}(a.name.c_str(), b.name.c_str()); });
  }
  return contents;
}

}  // namespace objstore_tool
