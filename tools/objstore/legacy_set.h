#pragma once
// Legacy file sets (base path B: the member files B.d01 .. B.d05), read
// through the legacy store's exports: the store started for one command,
// the set opened for reading, its objects, types and slots.
//
// Reading never changes the set. A set that the legacy store would change
// to open it is read from a private copy instead: its five member files are
// copied into a temporary directory of their own, the copy is opened there
// and the directory is removed afterwards. That is a set of an older version
// (7839, 13909: opening upgrades it) and a set that was open for update and
// not closed cleanly (the first 8 bytes of its control file are not zero:
// the store refuses to open it for reading and recovers it when it opens it
// for update; the copy is opened for update, so the recovery runs there).
// Every set read is also checked as it is on disk (objstore_check_file_set,
// which only reads); a set found damaged is reported on standard error.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "location.h"
#include "object_source.h"

namespace objstore_tool {

// The help text of the commands that only read legacy sets (ls, show, get,
// export): how they leave sets of older versions and sets not closed
// cleanly as they are.
extern const char* const kLegacyReadNote;
// The help text of convert: the conversion opens the set itself, and that
// upgrades a set of an older version in place.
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

// What reading a set as it is on disk would do to it, from its control
// file's header.
enum class SetCondition {
  current,             // of the current version, closed cleanly: read as it is
  older_version,       // 7839 or 13909: opening it upgrades it
  not_closed_cleanly,  // open for update when its writer stopped: opening it recovers it
};
// A control file that cannot be read counts as current: opening the set
// then fails with its reason.
SetCondition set_condition(const std::filesystem::path& base);

// The five member files of a set copied into a private temporary directory
// (objstore-read-XXXXXX, mode 0700, under TMPDIR or /tmp), each writable by
// its owner; the directory is removed with everything in it when the copy is
// destroyed. Whatever opens the copy must have closed it by then. The
// directory is held locked (flock) while the copy lives; making a copy first
// removes the copies of this user that tools killed while reading left
// behind (those that can be locked). Fails with exit code 2 when the copy
// cannot be made.
class PrivateCopy {
 public:
  PrivateCopy(const std::filesystem::path& base, const std::string& shown);
  ~PrivateCopy();
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  // The copy's base path (its member files are base() + ".d01" ...).
  const std::filesystem::path& base() const { return base_; }

 private:
  void remove();

  std::filesystem::path directory_;
  std::filesystem::path base_;
  int lock_fd_ = -1;
};

// One legacy set read through the exports. Needs a LegacyStore, and is the
// only set that store has open. Fails with exit code 2 (naming the set and
// the reason) for a set that cannot be opened or read.
class LegacySet {
 public:
  // `shown`: the set as messages name it. Reads a private copy when the set
  // is not current (set_condition), saying so on standard error for a set
  // not closed cleanly; checks what it reads and reports damage there too.
  LegacySet(const std::filesystem::path& base, std::string shown);
  ~LegacySet();
  LegacySet(const LegacySet&) = delete;
  LegacySet& operator=(const LegacySet&) = delete;

  const std::string& shown() const { return shown_; }
  // The base path the store reads: the set's own, or its private copy's.
  const std::string& base() const { return base_; }
  SetCondition condition() const { return condition_; }
  // The check found damage: what the set shows may be less than it holds.
  bool damaged() const { return damaged_; }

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
  // Why the set on disk could not be opened, in words.
  std::string open_failure_reason(const std::filesystem::path& original) const;
  void prepare_copy();
  void check_damage(const std::filesystem::path& original);

  std::unique_ptr<PrivateCopy> copy_;
  std::string base_;
  std::string shown_;
  SetCondition condition_ = SetCondition::current;
  bool damaged_ = false;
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
  bool damaged() const override { return set_.damaged(); }

 private:
  LegacyStore store_;
  std::string name_;
  LegacySet set_;
};

// Sorts slots by name without regard to letter case, as show lists them.
void sort_slots(std::vector<SlotValue>& slots);

}  // namespace objstore_tool
