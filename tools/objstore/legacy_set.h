#pragma once
// Legacy file sets (base path B: the member files B.d01 .. B.d05), read
// through the legacy store's exports: the store started for one command,
// the set opened for reading, its objects, types and slots.
//
// Opening a set of an older version (7839, 13909) upgrades it in place, as
// the legacy store does for every user: its member files are copied to
// B.b01 .. B.b05 and the set is rewritten in the current version. Sets of
// the current version are only read.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "location.h"
#include "object_source.h"

namespace objstore_tool {

// The help text of every command that opens legacy sets for reading.
extern const char* const kLegacyUpgradeNote;

// Starts the legacy store for exclusive use while it lives; shutting it down
// closes every set it opened. One at a time.
class LegacyStore {
 public:
  LegacyStore();
  ~LegacyStore();
  LegacyStore(const LegacyStore&) = delete;
  LegacyStore& operator=(const LegacyStore&) = delete;
};

// "status 22 (the slot data file .d02 is missing or cannot be opened),
// engine status -2" for the last legacy request.
std::string legacy_failure_text();
// The meaning of one legacy status.
std::string legacy_status_meaning(int status);

// The member files of `base` that are missing (".d01" ...), empty when all five exist.
std::vector<std::string> missing_members(const std::filesystem::path& base);

// Every legacy set of `directory`: the base names (without member suffix)
// of which at least one member file exists, sorted. Fails with exit code 2
// when the directory cannot be read.
std::vector<std::string> legacy_sets_in(const std::filesystem::path& directory, const std::string& shown);

// One legacy set read through the exports. Needs a LegacyStore. Fails with
// exit code 2 (naming the set and the reason) for a set that cannot be
// opened or read.
class LegacySet {
 public:
  // `shown`: the set as messages name it.
  LegacySet(const std::filesystem::path& base, std::string shown);

  const std::string& shown() const { return shown_; }
  const std::string& base() const { return base_; }

  // Object names in file order.
  std::vector<std::string> objects_in_file_order() const;
  bool has_object(const std::string& object) const;
  // The type text ("" for an empty one).
  std::string type_of(const std::string& object) const;
  // The object's own slot names in the store's slot order.
  std::vector<std::string> slot_names(const std::string& object) const;
  // The object's own slot; none when missing. Fails with exit code 2 when
  // the slot record cannot be read.
  std::optional<SlotValue> read_own_slot(const std::string& object, const std::string& slot) const;
  // The value an inheriting read gives for a slot the object lacks, with the
  // ancestor that holds it.
  std::optional<SlotValue> read_inherited_slot(const std::string& object, const std::string& slot) const;
  // The ancestors depth first along each type list, each once.
  std::vector<std::string> ancestors(const std::string& object) const;

 private:
  [[noreturn]] void fail_read(const std::string& what) const;

  std::string base_;
  std::string shown_;
};

// A legacy set as show and get see it.
class LegacySetSource : public ObjectSource {
 public:
  explicit LegacySetSource(const Location& where);

  std::string store_name() const override { return "legacy"; }
  std::string object_file() const override { return name_; }
  std::vector<std::string> object_names() override;
  bool has_object(const std::string& object) override;
  ObjectContents read_object(const std::string& object, bool inherit) override;
  std::optional<SlotValue> read_slot(const std::string& object, const std::string& slot, bool inherit) override;

 private:
  LegacyStore store_;
  std::string name_;
  LegacySet set_;
};

// Sorts slots by name without regard to letter case, as show lists them.
void sort_slots(std::vector<SlotValue>& slots);

}  // namespace objstore_tool
