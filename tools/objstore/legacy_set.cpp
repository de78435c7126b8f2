/*
 * Opens a legacy file set through the store's C exports and reads its objects, types and slots
 * into C++ values. The header of the control file decides whether the set itself or a locked
 * temporary copy is opened; after that, every read goes through one base path, while damage checks
 * and failure reasons go back to the original. The store keeps state between requests, such as the
 * last error, the position in a walk and the inheritance setting, so the order of calls matters
 * and errors are read before the next request. Walks end with a failure return that must be told
 * apart from a real one by its status. The source class at the end combines these reads into
 * sorted names and whole objects, with or without inherited slots.
 */
#include "legacy_set.h"

#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>

#include "errors.h"
#include "objstore/file_set_check.h"
#include "objstore/legacy_store.h"
#include "output.h"
#include "tulvex32/catalogue.h"
#include "tulvex32/open_file_sets.h"

namespace fs = std::filesystem;

namespace objstore_tool {

// The header's extern declaration gives these constants external linkage; a const pointer at
// namespace scope would otherwise be private to its source file.
const char* const kLegacyReadNote =
    "Legacy file sets are only read, never changed. A set of an older version (7839 or 13909) and a set that "
    "was not closed cleanly (it was open for update when its writer stopped) are read from a private copy: the "
    "legacy store upgrades or recovers the copy, and the copy is removed afterwards; a set not closed cleanly is "
    "named on standard error. A set that the check finds damaged (objstore check SET lists the damage) is named "
    "on standard error, and the exit code is 1 even when everything asked for could be shown.";

const char* const kLegacyUpgradeNote =
    "A legacy file set of an older version (7839 or 13909) is upgraded in place when it is opened, as the legacy "
    "store does for every user: its member files are copied to N.b01 .. N.b05 and the set is rewritten in the "
    "current version. Sets of the current version are only read.";

namespace {

// Size of the buffers handed to the store for texts and slot names. Those calls take no length, so
// this must cover the longest text the store writes, closing zero included.
constexpr std::size_t kTextSize = 6144;
// Each suffix is four characters long, which legacy_sets_in relies on when it cuts a file name
// back to its base.
constexpr const char* kMembers[] = {".d01", ".d02", ".d03", ".d04", ".d05"};
// Form 3 of the value reads: text, number and kind as stored.
constexpr int kReadAll = 3;

// Engine results that end a walk normally: end of the file or of the key
// order, no records, no equal key. Anything else means the files could not
// be read.
bool clean_end(int engine_status) {
  // Only half of the test: callers also compare the store's own status with the one that fits
  // their walk, 1 for objects and 3 for slots.
  switch (engine_status) {
    case 0:
    case -4:
    case -9:
    case -11:
    case -13:
    case -17:
    case -29:
      return true;
    default:
      return false;
  }
}

// The control file's header: the clean-close mark (the first float, 0.0
// after a clean close) at offset 0 and the version at offset 24.
constexpr std::size_t kHeaderSize = 36;
constexpr std::size_t kMarkSize = 8;
constexpr std::size_t kVersionOffset = 24;
constexpr std::uint32_t kVersion7839 = 7839;
constexpr std::uint32_t kVersion13909 = 13909;

}  // namespace

// Judges the set from its header bytes alone, without the store, so that nothing is changed before
// the choice between set and copy is made.
SetCondition set_condition(const fs::path& base) {
  std::ifstream control(base.string() + ".d05", std::ios::binary);
  unsigned char header[kHeaderSize] = {};
  if (!control.read(reinterpret_cast<char*>(header), sizeof header)) return SetCondition::current;
  // The mark is tested before the version, so an old set that was also left open counts as not
  // closed cleanly and gets the recovery step.
  for (std::size_t i = 0; i < kMarkSize; ++i) {
    if (header[i] != 0) return SetCondition::not_closed_cleanly;
  }
  std::uint32_t version = 0;
  // Assembled low byte first, whatever the byte order of the machine: bytes 9F 1E 00 00 give
  // 0x1E9F, which is 7839.
  for (std::size_t i = 0; i < 4; ++i) version |= static_cast<std::uint32_t>(header[kVersionOffset + i]) << (8 * i);
  return version == kVersion7839 || version == kVersion13909 ? SetCondition::older_version : SetCondition::current;
}

namespace {

// Shared by the making of copies and the sweep for abandoned ones; if the two differed, leftovers
// would no longer be found.
constexpr const char* kCopyPrefix = "objstore-read-";

// True when `fd` is the directory at `path` (it is still there).
bool still_at(int fd, const fs::path& path) {
  // Device and inode together identify the directory. lstat is used for the path so that a
  // symbolic link put in its place does not match.
  struct stat open_directory {}, at_path {};
  return ::fstat(fd, &open_directory) == 0 && ::lstat(path.c_str(), &at_path) == 0 &&
         open_directory.st_dev == at_path.st_dev && open_directory.st_ino == at_path.st_ino;
}

// Removes the private copies that tools killed while reading left behind:
// directories of this user named like ours that no live tool holds locked.
void remove_abandoned_copies(const fs::path& temporary) {
  std::error_code error;
  // The sweep is best effort: an error while listing ends it quietly, and an entry that cannot be
  // opened is passed over.
  for (fs::directory_iterator it(temporary, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kCopyPrefix, 0) != 0) continue;
    // O_NOFOLLOW and O_DIRECTORY turn away links and plain files that happen to carry the prefix.
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // The owner is checked before a lock is tried, so directories of other users are not locked.
    // LOCK_NB makes a copy in use fail at once instead of waiting for its reader. The path is
    // compared after locking, because another tool may have removed the directory in between; the
    // lock is then held until the removal is done.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        still_at(fd, it->path())) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
    ::close(fd);
  }
}

}  // namespace

// Sweeps old copies, makes and locks a fresh directory, then copies the five members into it.
// `base` is the set's path and `shown` is used for messages only.
PrivateCopy::PrivateCopy(const fs::path& base, const std::string& shown) {
  auto fail = [&](const std::string& reason) {
    fail_usage("cannot make a private copy of legacy file set " + objstore_tool::quoted(shown) + " to read it: " +
               reason);
  };
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) fail("no temporary directory: " + error.message());
  remove_abandoned_copies(temporary);
  // The directory is held locked while it lives, so that no other tool takes
  // it for abandoned; one that another took between its making and the lock
  // is given up for a new one.
  for (int attempt = 0; lock_fd_ < 0; ++attempt) {
    std::string pattern = (temporary / (std::string(kCopyPrefix) + "XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so `pattern` holds the real path from here on.
    if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a directory in " + temporary.string() + ": " + std::strerror(errno));
    const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // This lock waits, since a sweep in another tool may hold the new directory for a moment. If
    // that sweep removed it, the lock still succeeds on the open descriptor, and only the path
    // comparison reveals the loss.
    if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && still_at(fd, pattern)) {
      lock_fd_ = fd;
      directory_ = pattern;
    } else {
      if (fd >= 0) ::close(fd);
      // Attempts count from 0, so the eleventh failure gives up; this bounds the loop where
      // locking does not work at all.
      if (attempt >= 10) fail("cannot hold a directory in " + temporary.string());
    }
  }
  base_ = directory_ / base.filename();
  for (const char* member : kMembers) {
    const fs::path to = base_.string() + member;
    if (!fs::copy_file(base.string() + member, to, error)) {
      const std::string reason = base.filename().string() + member + ": " + error.message();
      // The destructor does not run for an object whose constructor fails, so the partial copy has
      // to be cleared here before the failure is reported.
      remove();
      fail(reason);
    }
    // The store opens the copy for update; a read-only original gives a read-only copy.
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, error);
  }
}

PrivateCopy::~PrivateCopy() { remove(); }

// Deletes the directory while the lock is still held, so no sweep works on it at the same time.
// Clearing the path and the descriptor makes a second call do nothing.
void PrivateCopy::remove() {
  std::error_code ignored;
  if (!directory_.empty()) fs::remove_all(directory_, ignored);
  directory_.clear();
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

// Must have run before any other request to the store; the matching terminate call follows when
// the object goes.
LegacyStore::LegacyStore() { l_obj_initialize_old(); }

LegacyStore::~LegacyStore() { l_obj_terminate_old(); }

// Wording for messages only. Statuses 1 and 3 are also the ordinary ends of object and slot walks,
// so they reach a message mainly when the engine status beside them is not a clean end. Unlisted
// numbers get a general text, and the caller still prints the number.
std::string legacy_status_meaning(int status) {
  switch (status) {
    case 0:
      return "no error";
    case 1:
      return "no such object";
    case 3:
      return "no such slot";
    case 4:
      return "writing an object record failed";
    case 5:
      return "writing a slot record failed";
    case 9:
      return "adding an object failed";
    case 12:
      return "the storage engine could not be started";
    case 17:
      return "writing the control file failed";
    case 21:
      return "the object data file .d01 is missing or cannot be opened";
    case 22:
      return "the slot data file .d02 is missing or cannot be opened";
    case 23:
      return "the object index .d03 is missing or cannot be opened";
    case 24:
      return "the slot index .d04 is missing or cannot be opened";
    case 25:
      return "the control file .d05 is missing, cannot be opened or is of an unknown version";
    case 26:
      return "the name names no file set";
    case 34:
      return "the file could not be created";
    case 35:
      return "records could not be read";
    case 36:
      return "the set could not be backed up";
    case 41:
      return "the object files could not be rebuilt";
    case 42:
      return "the slot files could not be rebuilt";
    case 43:
    case 44:
    case 45:
      return "an index could not be built";
    case 48:
      return "an object or slot cannot be listed so that the import reads it back";
    default:
      return "legacy store error";
  }
}

// Reads the error of the latest request, so it has to be called before another request replaces
// it. An engine status of 0 is left out: status 3 alone reads "status 3 (no such slot)".
std::string legacy_failure_text() {
  const int status = l_obj_get_error_number_old();
  const int engine = l_obj_get_error_number2_old();
  std::string text = "status " + std::to_string(status) + " (" + legacy_status_meaning(status) + ")";
  if (engine != 0) text += ", engine status " + std::to_string(engine);
  return text;
}

// Anything but a regular file counts as missing, including a directory of that name and a path
// whose state cannot be read.
std::vector<std::string> missing_members(const fs::path& base) {
  std::vector<std::string> missing;
  for (const char* member : kMembers) {
    std::error_code error;
    if (!fs::is_regular_file(base.string() + member, error)) missing.emplace_back(member);
  }
  return missing;
}

// One member is enough to list a set, and the std::set both merges and sorts: A.d01, A.d02 and
// B.d05 give A and B. An incomplete set is thus listed here and refused later when it is opened.
std::vector<std::string> legacy_sets_in(const fs::path& directory, const std::string& shown) {
  std::set<std::string> bases;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    for (const char* member : kMembers) {
      // The length test leaves out a file named just ".d01", whose base name would be empty.
      if (name.size() > 4 && has_extension(name, member)) bases.insert(name.substr(0, name.size() - 4));
    }
  }
  // Covers a failure to open the directory as well as one in the middle of the listing, so a
  // partial list is not returned.
  if (error) fail_usage("cannot read the directory " + objstore_tool::quoted(shown) + ": " + error.message());
  return {bases.begin(), bases.end()};
}

// Stable, so names that compare equal keep the order in which they were read.
void sort_slots(std::vector<SlotValue>& slots) {
  std::stable_sort(slots.begin(), slots.end(),
                   [](const SlotValue& a, const SlotValue& b) { return ltstr{}(a.name.c_str(), b.name.c_str()); });
}

// The order matters: members are checked, the condition is read, a copy is made if needed, and
// only then is the store asked to open `base_`. The parameter `base` keeps naming the original
// after `base_` has moved to the copy.
LegacySet::LegacySet(const fs::path& base, std::string shown) : base_(base.string()), shown_(std::move(shown)) {
  const std::vector<std::string> missing = missing_members(base);
  if (!missing.empty()) {
    std::string names;
    for (const auto& member : missing) names += (names.empty() ? "" : ", ") + member;
    fail_usage("cannot open legacy file set " + objstore_tool::quoted(shown_) + ": member file" + (missing.size() > 1 ? "s " : " ") +
               names + " missing");
  }
  condition_ = set_condition(base);
  if (condition_ != SetCondition::current) prepare_copy();
  // Read only: nothing is written back when the store shuts down.
  if (l_obj_open_for_read_old(base_.c_str()) != 1) fail_read("cannot open legacy file set");
  // The first request opens the set.
  char* name = nullptr;
  // The name is allocated by the store and released here with free; only the success of the
  // request is of interest. A failure with status 1 and a clean engine end means an empty set,
  // which is valid.
  if (l_obj_get_first_object_old(base_.c_str(), &name) == 1) {
    std::free(name);
  } else if (l_obj_get_error_number_old() != 1 || !clean_end(l_obj_get_error_number2_old())) {
    fail_usage("cannot open legacy file set " + objstore_tool::quoted(shown_) + ": " + open_failure_reason(base) +
               " (objstore check " + shown_ + " tells more)");
  }
  // Runs last, so a set that cannot be opened yields one failure message rather than a damage
  // report followed by a failure.
  check_damage(base);
}

// Members are destroyed after this body, so `copy_` removes its directory once the files are
// closed. A set read in place is left to the shutdown of the store.
LegacySet::~LegacySet() {
  // The copy's files are closed before its directory goes.
  if (copy_) OFSCloseAllFiles(0);
}

// Points `base_` at the copy. A set of an older version needs no further step here, because the
// constructor's own open lets the store upgrade the copy.
void LegacySet::prepare_copy() {
  copy_ = std::make_unique<PrivateCopy>(base_, shown_);
  base_ = copy_->base().string();
  if (condition_ != SetCondition::not_closed_cleanly) return;
  // Opened for update, so that the store recovers the copy, and closed
  // again, so that the recovery is on disk before the check reads it.
  char* name = nullptr;
  // The open call alone is not enough, as the set is opened by its first request. A failure is not
  // reported at this point: the constructor opens the same copy next and fails with the reason.
  if (l_obj_open_old(base_.c_str()) == 1 && l_obj_get_first_object_old(base_.c_str(), &name) == 1) std::free(name);
  OFSCloseAllFiles(0);
  report("legacy file set " + objstore_tool::quoted(shown_) +
         " was not closed cleanly (it was open for update when its writer stopped): what follows is read from a "
         "private copy that the legacy store recovered; the set itself is left as it is");
}

// Prefers the first finding of the check over the vague status 26. When the check calls the set
// sound or has no findings, the store's own status text is used instead.
std::string LegacySet::open_failure_reason(const fs::path& original) const {
  // The store reports every set it cannot open as "no file set" (26): the
  // check of the set on disk tells why.
  const int status = l_obj_get_error_number_old();
  if (status != 26) return legacy_failure_text();
  objstore_check_report check{};
  const int verdict = objstore_check_file_set(original.c_str(), &check);
  // strnlen bounds the text by its array, so findings that fill it without a closing zero are
  // still read correctly.
  const std::string findings(check.findings, strnlen(check.findings, sizeof check.findings));
  const std::string first = findings.substr(0, findings.find('\n'));
  if (verdict == OBJSTORE_CHECK_SOUND || first.empty()) return legacy_failure_text();
  return (verdict == OBJSTORE_CHECK_DAMAGED ? "the set is damaged: " : "the set cannot be read: ") + first;
}

// Acts on the damaged verdict alone. It does not stop the reading: it sets the flag that damaged()
// returns and tells the user that the output may be incomplete.
void LegacySet::check_damage(const fs::path& original) {
  // The set as it is on disk, as objstore check sees it, not the copy.
  objstore_check_report check{};
  if (objstore_check_file_set(original.c_str(), &check) != OBJSTORE_CHECK_DAMAGED) return;
  damaged_ = true;
  report("legacy file set " + objstore_tool::quoted(shown_) + " is damaged (" +
         count_text(static_cast<std::size_t>(check.findings_count), "finding", "findings") + "; objstore check " + shown_ +
         " lists them): what follows is what can still be read, and may be less than the set holds");
}

void LegacySet::fail_read(const std::string& what) const {
  fail_usage(what + " " + objstore_tool::quoted(shown_) + ": " + legacy_failure_text());
}

// Walks the whole list before any other request is made. Neither argument of the next-object call
// carries a position, so the store holds it, and callers should not mix other requests into such a
// loop.
std::vector<std::string> LegacySet::objects_in_file_order() const {
  std::vector<std::string> names;
  char* name = nullptr;
  int got = l_obj_get_first_object_old(base_.c_str(), &name);
  while (got == 1) {
    names.emplace_back(name != nullptr ? name : "");
    std::free(name);
    // Cleared so that a released pointer is not left over if the next call sets nothing.
    name = nullptr;
    got = l_obj_get_next_object_old(base_.c_str(), &name);
  }
  // The loop ends on any result but 1, and only status 1 with a clean engine status means that the
  // objects ran out. Without this test a read error would pass for a shorter list.
  if (l_obj_get_error_number_old() != 1 || !clean_end(l_obj_get_error_number2_old())) {
    fail_read("cannot read the objects of legacy file set");
  }
  return names;
}

bool LegacySet::has_object(const std::string& object) const {
  return l_obj_exists_old(base_.c_str(), object.c_str()) == 1;
}

// The type is fetched like a slot named "type". An object without type text gives an empty string,
// while any other failure, such as status 1 for an unknown object, ends in fail_read.
std::string LegacySet::type_of(const std::string& object) const {
  std::string text(kTextSize, '\0');
  char kind[2] = "";
  double number = 0;
  if (l_obj_get_slot_value_main_old(base_.c_str(), object.c_str(), "type", text.data(), kind, &number, nullptr,
                                    kReadAll) != 1) {
    // An empty type text reads as "nothing to return".
    if (l_obj_get_error_number_old() == 3) return {};
    fail_read("cannot read the type of object " + objstore_tool::quoted(object) + " of legacy file set");
  }
  // The string was made at full buffer size, so it is cut at the first zero byte; otherwise the
  // padding would count as part of the type.
  text.resize(text.find('\0'));
  return text;
}

// Reuses one buffer for the whole walk: the next-slot call receives it still holding the previous
// name. Here the regular end is status 3, not 1.
std::vector<std::string> LegacySet::slot_names(const std::string& object) const {
  std::vector<std::string> names;
  std::string slot(kTextSize, '\0');
  int got = l_obj_get_first_slot_old(base_.c_str(), object.c_str(), slot.data());
  while (got == 1) {
    names.emplace_back(slot.c_str());
    got = l_obj_get_next_slot_old(base_.c_str(), object.c_str(), slot.data());
  }
  if (l_obj_get_error_number_old() != 3 || !clean_end(l_obj_get_error_number2_old())) {
    fail_read("cannot read the slots of object " + objstore_tool::quoted(object) + " of legacy file set");
  }
  return names;
}

namespace {

// Common read behind own and inherited slots. A null `inherit` asks for the object's own value.
// The status goes back through a parameter, so that callers can tell a missing slot from a failed
// read even after further requests.
std::optional<SlotValue> read_value(const std::string& base, const std::string& object, const std::string& slot,
                                    const char* inherit, int& status) {
  std::string text(kTextSize, '\0');
  char kind[2] = "";
  double number = 0;
  const int found = l_obj_get_slot_value_main_old(base.c_str(), object.c_str(), slot.c_str(), text.data(), kind,
                                                  &number, inherit, kReadAll);
  status = l_obj_get_error_number_old();
  if (found != 1) return std::nullopt;
  SlotValue value;
  value.name = slot;
  value.kind = kind[0];
  value.text = text.c_str();
  // Only number slots hold a number; the number field of a text slot means nothing.
  if (value.kind == 'f') value.number = number;
  return value;
}

}  // namespace

// Status 1 (no such object) and 3 (no such slot) both mean absence and give no value; anything
// else is a failed read.
std::optional<SlotValue> LegacySet::read_own_slot(const std::string& object, const std::string& slot) const {
  int status = 0;
  std::optional<SlotValue> value = read_value(base_, object, slot, nullptr, status);
  if (!value && status != 1 && status != 3) {
    fail_read("cannot read slot " + objstore_tool::quoted(slot) + " of object " + objstore_tool::quoted(object) + " of legacy file set");
  }
  return value;
}

// Lets the store find the value, then searches for its origin separately, because the store's
// answer does not name the ancestor.
std::optional<SlotValue> LegacySet::read_inherited_slot(const std::string& object, const std::string& slot) const {
  int status = 0;
  std::optional<SlotValue> value = read_value(base_, object, slot, "inherit", status);
  // Later requests read without inheritance.
  l_obj_set_inheritance_value_old(nullptr);
  if (!value) {
    if (status != 1 && status != 3) {
      fail_read("cannot read slot " + objstore_tool::quoted(slot) + " of object " + objstore_tool::quoted(object) + " of legacy file set");
    }
    return std::nullopt;
  }
  // Needs inheritance switched off again, or the first ancestor would seem to hold a slot it
  // merely inherits. The first one with a slot of its own is taken; if none is found,
  // `inherited_from` is left unset.
  for (const auto& ancestor : ancestors(object)) {
    if (read_value(base_, ancestor, slot, nullptr, status)) {
      value->inherited_from = ancestor;
      break;
    }
  }
  return value;
}

// An object with types B and C, where B has type A, gives B, A, C. Parents that are no objects of
// the set are listed too but add no parents of their own, so callers that read from the result
// have to allow for them.
std::vector<std::string> LegacySet::ancestors(const std::string& object) const {
  // Depth first along each type list, as an inheriting read looks.
  std::vector<std::string> out;
  // Starts with the object itself, so a cycle back to it neither lists it as its own ancestor nor
  // loops.
  std::set<std::string> seen{object};
  std::vector<std::string> pending;
  auto push_parents = [&](const std::string& of) {
    if (!has_object(of)) return;
    std::vector<std::string> parents = parent_names(type_of(of));
    // Pushed in reverse, because the stack is taken from its end and the parent named first has to
    // come out first.
    pending.insert(pending.end(), parents.rbegin(), parents.rend());
  };
  push_parents(object);
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (name.empty() || !seen.insert(name).second) continue;
    out.push_back(name);
    push_parents(name);
  }
  return out;
}

// `store_` is declared before `set_`, so the store is started before the set opens and shut down
// after the set is gone. Reordering the members would break both.
LegacySetSource::LegacySetSource(const Location& where) : name_(where.name), set_(where.file, where.given) {}

std::vector<std::string> LegacySetSource::object_names() {
  std::vector<std::string> names = set_.objects_in_file_order();
  std::sort(names.begin(), names.end());
  return names;
}

bool LegacySetSource::has_object(const std::string& object) { return set_.has_object(object); }

// Reads the object's own slots first, then, if asked, each slot that it lacks but an ancestor
// lists. An own slot hides an inherited one of the same name under the comparison of ltstr.
ObjectContents LegacySetSource::read_object(const std::string& object, bool inherit) {
  ObjectContents contents;
  contents.name = object;
  contents.type = set_.type_of(object);
  // Holds pointers into the strings of `names` and `inherited`, so neither vector may change once
  // its pointers are in the set.
  std::set<const char*, ltstr> present;
  const std::vector<std::string> names = set_.slot_names(object);
  for (const auto& name : names) {
    if (std::optional<SlotValue> value = set_.read_own_slot(object, name)) contents.slots.push_back(std::move(*value));
  }
  if (inherit) {
    for (const auto& name : names) present.insert(name.c_str());
    std::vector<std::string> inherited;
    for (const auto& ancestor : set_.ancestors(object)) {
      if (!set_.has_object(ancestor)) continue;
      // All inherited names are gathered before the loop below takes pointers to them; adding
      // names during that loop could move the strings and leave the pointers dangling.
      for (auto& name : set_.slot_names(ancestor)) inherited.push_back(std::move(name));
    }
    for (const auto& name : inherited) {
      // A name that several ancestors list is read once. Which ancestor supplies the value is
      // settled by the inheriting read, not by the position in this list.
      if (!present.insert(name.c_str()).second) continue;
      if (std::optional<SlotValue> value = set_.read_inherited_slot(object, name)) {
        contents.slots.push_back(std::move(*value));
      }
    }
  }
  sort_slots(contents.slots);
  return contents;
}

// The inheriting read is a fallback, so a slot of the object's own is returned without an
// `inherited_from` entry, even when `inherit` is set.
std::optional<SlotValue> LegacySetSource::read_slot(const std::string& object, const std::string& slot,
                                                    bool inherit) {
  std::optional<SlotValue> own = set_.read_own_slot(object, slot);
  if (own || !inherit) return own;
  return set_.read_inherited_slot(object, slot);
}

}  // namespace objstore_tool
