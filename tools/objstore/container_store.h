#pragma once
// Container files of the current store, reached through the public exports:
// a container's listing (read on its own, for ls) and one object file of it
// loaded into the store (for show, get and import).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "location.h"
#include "object_source.h"

namespace objstore_tool {

struct ObjectSummary {
  std::string name;
  std::optional<std::string> type;
  std::size_t slot_count = 0;
};

struct ObjectFileSummary {
  std::string name;
  std::vector<ObjectSummary> objects;  // sorted by name
  std::size_t slot_count = 0;          // over all objects
};

// What one container file holds, object files sorted by name.
struct ContainerListing {
  std::vector<ObjectFileSummary> object_files;
};

// Reads the container file by itself, apart from the containers the store
// has loaded. Fails with exit code 2 and the library's reason when the file
// cannot be read; `shown` is the file's name in that message.
ContainerListing read_container_listing(const std::filesystem::path& file, const std::string& shown);

// Loads the container file `where` names into the store and returns the name
// of its object file: the one named like the container file, or else its
// only one. The working directory must be the container's directory. Fails
// with exit code 2 when the file cannot be read or holds no such object file.
std::string load_object_file(const Location& where);

// An object file of a container file, read through the current store's
// exports. Changes to the container's directory for as long as it lives.
class ContainerSource : public ObjectSource {
 public:
  explicit ContainerSource(const Location& where);

  std::string store_name() const override { return "current"; }
  std::string object_file() const override { return file_; }
  std::vector<std::string> object_names() override;
  bool has_object(const std::string& object) override;
  ObjectContents read_object(const std::string& object, bool inherit) override;
  std::optional<SlotValue> read_slot(const std::string& object, const std::string& slot, bool inherit) override;

 private:
  std::optional<std::string> type_of(const std::string& object) const;
  std::vector<std::string> slot_names(const std::string& object) const;
  std::optional<SlotValue> read_own_slot(const std::string& object, const std::string& slot) const;
  // The value an inheriting read gives, when the object itself lacks the slot.
  std::optional<SlotValue> read_inherited_slot(const std::string& object, const std::string& slot) const;
  // The object's ancestors in the order an inheriting read looks at them:
  // depth first along each type list, each one once.
  std::vector<std::string> ancestors(const std::string& object) const;
  void add_ancestors(const std::string& object, std::set<std::string>& seen, std::vector<std::string>& out) const;

  WorkingDirectory directory_;
  std::string file_;
};

}  // namespace objstore_tool
