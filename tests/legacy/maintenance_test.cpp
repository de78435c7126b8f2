// File maintenance: delete, backup, copy and fix files, on real member files
// checked with the independent reader.
#include <sys/stat.h>

#include "engine/system_calls.h"
#include "legacy/file_maintenance.h"
#include "legacy_fixture.h"
#include "tulvex32/services.h"

using legacytest::Bytes;
using legacytest::LegacyTest;
using legacytest::OldObject;
namespace fs = std::filesystem;

namespace {

std::string base_of(const char* name) { return (fs::current_path() / name).string(); }
// The code below pairs the members by number: 1 is object data with its index in 3, 2 is slot data
// with its index in 4, so the index of data file n is n + 2. The suffix is built for a single
// digit.
std::string member(const std::string& base, int n) { return base + ".d0" + std::to_string(n); }

// Twelve objects with number, text and list slots of varying lengths.
std::vector<OldObject> sample() {
  std::vector<OldObject> objects;
  for (uint32_t i = 1; i <= 12; ++i) {
    std::string n = std::to_string(i);
    // Object 3 gets the type "object2" and a Width of 3 * 7 = 21 characters 'a' + 3 = 'd'; object
    // 1 has an empty type. Four slots for each of twelve objects make 48 slot records, the total
    // that the deleting test below counts down from.
    objects.push_back({i,
                       "object" + n,
                       i > 1 ? "object" + std::to_string(i - 1) : "",
                       {{"Width", 'c', std::string(i * 7, static_cast<char>('a' + i))},
                        {"length", 'f', "", 2.5 * i},
                        {"parts", 'x', "bolt" + n + "\nnut\nwasher"},
                        {"note", 'c', ""}}});
  }
  return objects;
}

std::map<int, Bytes> member_bytes(const std::string& base) {
  std::map<int, Bytes> bytes;
  for (int n = 1; n <= 5; ++n) bytes[n] = testsupport::read_bytes(member(base, n));
  return bytes;
}

// The live records of a data file, byte for byte, in file order.
std::vector<Bytes> live_records(const std::string& path) {
  std::vector<Bytes> out;
  for (auto& r : legacytest::read_data_file(path))
    if (!r.deleted) out.push_back(r.data);
  return out;
}
std::vector<Bytes> sorted(std::vector<Bytes> records) {
  std::sort(records.begin(), records.end());
  return records;
}

// Marks the records at `positions` of the key order deleted, as a deleting
// request does (their keys stay in the index).
void delete_in_key_order(const std::string& data, const std::string& index, std::vector<int> positions) {
  int instance = isam_open_instance();
  ASSERT_GE(instance, 0);
  // The open mode is a global: it is set before the data file is opened and put back at the end,
  // so that code run afterwards sees the value it had.
  int saved_mode = isam_open_for_update;
  isam_open_for_update = 1;
  int file = isam_open_data_file(data.c_str(), instance);
  ASSERT_GE(file, 0);
  isam_set_scramble(file, 1);
  int slot = isam_open_index(file, index.c_str(), "y", instance);
  ASSERT_GE(slot, 0);
  std::vector<unsigned char> buffer(6278);
  int deleted = 0;
  int read = isam_first_by_key(file, slot, 0, buffer.data(), &deleted, instance);
  // Position 0 is the first key, so {4} deletes the fifth record. Since a deleted record's key
  // stays in the index, a deletion does not shift the positions that follow. A position past the
  // last key deletes nothing, so a caller that depends on the count checks the live records
  // afterwards.
  for (int at = 0; read == 0; ++at) {
    if (std::find(positions.begin(), positions.end(), at) != positions.end()) {
      EXPECT_EQ(isam_delete_current(file, slot, 0, instance), 0);
    }
    read = isam_next_by_key(file, slot, 0, buffer.data(), &deleted, instance);
  }
  isam_close_file(file, instance);
  isam_release_work_area(instance);
  isam_close_instance(instance);
  isam_open_for_update = saved_mode;
}

// No deleted records are left, and each index holds exactly one key for each
// record of its data file.
void expect_compacted_with_fresh_indexes(const std::string& base) {
  for (int data : {1, 2}) {
    SCOPED_TRACE(data);
    std::vector<uint32_t> record_offsets, key_offsets;
    for (auto& r : legacytest::read_data_file(member(base, data))) {
      EXPECT_FALSE(r.deleted);
      // Offsets are collected in file order, hence already ascending, and this list is compared
      // without sorting.
      record_offsets.push_back(r.offset);
    }
    // The last four bytes of a key hold the offset of its record. Keys come in key order, so the
    // offsets are sorted before the comparison; equal lists then rule out a missing key, a
    // duplicate key and a key pointing at no record.
    for (auto& key : legacytest::read_index_keys(member(base, data + 2)))
      key_offsets.push_back(legacytest::u32(key, key.size() - 4));
    std::sort(key_offsets.begin(), key_offsets.end());
    EXPECT_EQ(key_offsets, record_offsets);
  }
}

void expect_no_work_files(const std::string& base) {
  for (const char* suffix : {".b01", ".b02", ".b03", ".b04", ".b05", ".n01", ".n02"})
    EXPECT_FALSE(fs::exists(base + suffix)) << suffix;
}

// Every slot of every live record reads back through the store with its value.
void expect_slots_read_back(const char* file, const std::string& base) {
  std::map<uint32_t, std::string> names;
  for (auto& o : legacytest::live_objects(base)) names[o.number] = o.name;
  auto slots = legacytest::live_slots(base);
  // Without this an empty slot file would pass, as the loop would check nothing.
  ASSERT_FALSE(slots.empty());
  for (auto& s : slots) {
    // Deleting an object record directly leaves its slot records live; such slots have no name to
    // ask by and are skipped.
    if (!names.count(s.owner)) continue;
    legacytest::Value v = legacytest::get_value(file, names[s.owner].c_str(), s.name.c_str());
    ASSERT_TRUE(v.ok) << names[s.owner] << "." << s.name;
    EXPECT_EQ(v.kind, s.kind);
    if (s.kind == 'f')
      EXPECT_EQ(v.number, s.number);
    else
      EXPECT_EQ(v.text, s.value);
  }
}

// lstat() looks at the path itself, so a symlink put in place of a member file shows up as another
// inode. A missing file gives 0.
ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Fails writes of one length (an index node size) `fail_left` times.
size_t fail_length = 0;
int fail_left = 0;
isam::FaultAction fail_node_writes(isam::SystemCall call, size_t length) {
  isam::FaultAction action;
  // Counts down on a matching write alone, so that after the call the test can tell from fail_left
  // whether a write was hit. With 1 the first attempt fails and a later one goes through; with
  // 1000 repeated attempts fail.
  if (call == isam::SystemCall::kWrite && length == fail_length && fail_left > 0) {
    --fail_left;
    action.fail = true;
  }
  return action;
}

}  // namespace

TEST_F(LegacyTest, FixingASoundSetCompactsItAndKeepsEveryLiveRecord) {
  std::string base = base_of("proj");
  legacytest::write_old_set(base, 7840, sample());
  ASSERT_FALSE(HasFatalFailure());
  // One position of the object index takes one of 12 objects, leaving 11; three positions of the
  // slot index leave 48 - 3 = 45. The slots of the deleted object are not removed with it and must
  // survive the repair as live records.
  delete_in_key_order(member(base, 1), member(base, 3), {4});
  delete_in_key_order(member(base, 2), member(base, 4), {0, 9, 30});
  ASSERT_FALSE(HasFatalFailure());
  // Taken after the deletions, because the backups must hold the set as the repair found it,
  // deleted records included.
  auto before = member_bytes(base);
  auto objects = live_records(member(base, 1));
  auto slots = live_records(member(base, 2));
  ASSERT_EQ(objects.size(), 11u);
  ASSERT_EQ(slots.size(), 45u);
  // The work descriptor as an earlier command might have left it.
  legacy::work_file_set().touched = 1;
  legacy::work_file_set().change_state = 2;

  ASSERT_EQ(l_obj_fix_files_old("proj"), 1);
  EXPECT_EQ(status(), 0);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(testsupport::read_bytes(base + ".bk" + std::to_string(n)), before[n]) << n;
  EXPECT_EQ(live_records(member(base, 1)), objects);  // compaction keeps the file order
  EXPECT_EQ(live_records(member(base, 2)), slots);
  expect_compacted_with_fresh_indexes(base);
  EXPECT_EQ(testsupport::read_bytes(member(base, 5)), before[5]);
  expect_no_work_files(base);
  EXPECT_EQ(legacy::work_file_set().touched, 0);
  EXPECT_EQ(legacy::work_file_set().change_state, 0);

  // Snapshot before the slots are read through the store: neither reading them nor the restart may
  // alter the repaired files.
  auto fixed = member_bytes(base);
  expect_slots_read_back("proj", base);
  restart();
  EXPECT_EQ(member_bytes(base), fixed);
}

TEST_F(LegacyTest, FixingADamagedSetRebuildsWhatItsDataFilesHold) {
  struct Case {
    const char* what;
    int member;
    std::function<void(const std::string&)> damage;
    bool loses_last_record;  // of the damaged data file, in file order
  };
  auto garbage = [](const std::string& path) {
    Bytes bytes = testsupport::read_bytes(path);
    for (size_t i = 4; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    testsupport::write_bytes(path, bytes);
  };
  auto cut = [](const std::string& path) { testsupport::shrink_file(path, fs::file_size(path) - 7); };
  std::vector<Case> cases = {
      {"unreadable object index", 3, [](const std::string& p) { testsupport::shrink_file(p, 10); }, false},
      {"garbage object index", 3, garbage, false},
      {"garbage slot index", 4, garbage, false},
      {"missing slot index", 4, [](const std::string& p) { fs::remove(p); }, false},
      {"object data cut short", 1, cut, true},
      {"slot data cut short", 2, cut, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    std::string base = base_of("proj");
    legacytest::write_old_set(base, 7840, sample());
    ASSERT_FALSE(HasFatalFailure());
    auto objects = live_records(member(base, 1));
    auto slots = live_records(member(base, 2));
    if (c.loses_last_record) (c.member == 1 ? objects : slots).pop_back();
    c.damage(member(base, c.member));
    bool missing = !fs::exists(member(base, c.member));
    Bytes damaged = missing ? Bytes{} : testsupport::read_bytes(member(base, c.member));

    // A record cut off is reported: the repair does not succeed without it.
    ASSERT_EQ(l_obj_fix_files_old("proj"), c.loses_last_record ? 0 : 1);
    EXPECT_EQ(status(), c.loses_last_record ? 35 : 0);
    EXPECT_EQ(live_records(member(base, 1)), objects);
    EXPECT_EQ(live_records(member(base, 2)), slots);
    expect_compacted_with_fresh_indexes(base);
    expect_no_work_files(base);
    std::string backup = base + ".bk" + std::to_string(c.member);
    EXPECT_EQ(fs::exists(backup) ? testsupport::read_bytes(backup) : Bytes{}, damaged);
    expect_slots_read_back("proj", base);
    if (c.member != 1) {
      char list[6144];
      ASSERT_EQ(l_obj_get_objects_old("proj", list, sizeof list), 1);
      EXPECT_EQ(std::count(list, list + std::strlen(list), '\n'), 11);
    }
    if (!missing) fs::remove(backup);  // the next case starts without backups
  }
}

// A data file copy whose index cannot be built is replaced by its live
// records in the order of the set's own index, whole: every value text and
// its terminator stay.
TEST_F(LegacyTest, ACopyThatCannotBeIndexedIsRebuiltFromItsLiveRecords) {
  struct Case {
    int data;           // 1 objects, 2 slots
    int failures;       // index node writes that fail
    uint32_t expected;  // status
  };
  // One failure breaks the first index build, and the rebuild from the live records then succeeds
  // with status 0. A thousand failures also break the index of the rebuilt file, and the call
  // reports status 45.
  for (Case c : {Case{2, 1, 0}, Case{1, 1, 0}, Case{2, 1000, 45}}) {
    SCOPED_TRACE(testing::Message() << "data " << c.data << ", failures " << c.failures);
    restart();
    std::string base = base_of("proj");
    legacytest::write_old_set(base, 7840, sample());
    ASSERT_FALSE(HasFatalFailure());
    delete_in_key_order(member(base, c.data), member(base, c.data + 2), {1, 2});
    ASSERT_FALSE(HasFatalFailure());
    auto before = member_bytes(base);
    auto objects = live_records(member(base, 1));
    auto slots = live_records(member(base, 2));
    // The node sizes of the two indexes differ, so only the index of this
    // kind of record fails to build.
    auto node_size = [&](int index) { return legacytest::u16(before[index], 8); };
    ASSERT_NE(node_size(3), node_size(4));
    fail_length = node_size(c.data + 2);
    fail_left = c.failures;
    isam::set_fault_hook(fail_node_writes);
    int fixed = l_obj_fix_files_old("proj");
    // Removed before the checks and the next case, whose own file writes must not fail.
    isam::set_fault_hook(nullptr);
    // Proves that the hook was reached; otherwise a case could pass without a failed index build.
    EXPECT_LT(fail_left, c.failures);
    EXPECT_EQ(fixed, c.expected == 0 ? 1 : 0);
    EXPECT_EQ(static_cast<uint32_t>(status()), c.expected);
    expect_no_work_files(base);
    if (c.expected != 0) {
      // The new data file could not be indexed either: its member files
      // stay as they were, the other kind is repaired.
      EXPECT_EQ(testsupport::read_bytes(member(base, 2)), before[2]);
      EXPECT_EQ(testsupport::read_bytes(member(base, 4)), before[4]);
      EXPECT_EQ(live_records(member(base, 1)), objects);
      continue;
    }
    // The rebuilt file has a new order, so both sides are sorted and the contents alone compared.
    EXPECT_EQ(sorted(live_records(member(base, 1))), sorted(objects));
    EXPECT_EQ(sorted(live_records(member(base, 2))), sorted(slots));
    expect_compacted_with_fresh_indexes(base);
    if (c.data == 2) {
      // Rewritten in key order: owner, then the name ignoring case.
      std::vector<std::pair<uint32_t, std::string>> order, expected;
      // The slots are taken in file order, so this list shows how the file was written. For an
      // owner with all four slots the expected order is length, note, parts, Width, where the
      // sample had Width, length, parts, note.
      for (auto& s : legacytest::live_slots(base)) {
        std::string lower = s.name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        order.emplace_back(s.owner, lower);
      }
      expected = order;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(order, expected);
      // The sample's slots are not in key order, so a different file order shows that the rebuild
      // ran and not a plain copy.
      EXPECT_NE(live_records(member(base, 2)), slots);
    }
    expect_slots_read_back("proj", base);
  }
}

// One byte of a record header in the middle of a data file: recovery keeps
// only the records before it, while the set's index still reaches the rest.
// A damaged mark leaves the record readable, and every record is kept; a
// damaged length does not, and the set stays as it was. So does a set whose
// first record by key (object1, the first in the file) cannot be read.
TEST_F(LegacyTest, FixingADamagedRecordHeaderLosesNoRecordTheIndexReaches) {
  struct Case {
    int data;           // 1 objects, 2 slots
    bool first;         // the first record instead of the middle one
    int header_byte;    // 0 the mark, 2 the high byte of the length
    uint32_t expected;  // status
  };
  for (Case c : {Case{1, false, 0, 0}, Case{2, false, 0, 0}, Case{1, false, 2, 35}, Case{2, false, 2, 35},
                 Case{1, true, 2, 41}}) {
    SCOPED_TRACE(testing::Message() << "data " << c.data << (c.first ? ", first" : ", middle") << ", header byte "
                                    << c.header_byte);
    restart();
    for (auto& entry : fs::directory_iterator(fs::current_path())) fs::remove_all(entry.path());
    std::string base = base_of("proj");
    legacytest::write_old_set(base, 7840, sample());
    ASSERT_FALSE(HasFatalFailure());
    auto objects = live_records(member(base, 1));
    auto slots = live_records(member(base, 2));
    auto records = legacytest::read_data_file(member(base, c.data));
    testsupport::flip_byte(member(base, c.data), records[c.first ? 0 : records.size() / 2].offset + c.header_byte);
    auto damaged = member_bytes(base);

    EXPECT_EQ(l_obj_fix_files_old("proj"), c.expected == 0 ? 1 : 0);
    EXPECT_EQ(static_cast<uint32_t>(status()), c.expected);
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(testsupport::read_bytes(base + ".bk" + std::to_string(n)), damaged[n]) << n;
    expect_no_work_files(base);
    if (c.expected == 35) {
      // Every record but the damaged one is carried over; the damaged one is
      // reported, and the backups hold it.
      auto& kept = c.data == 1 ? objects : slots;
      kept.erase(kept.begin() + static_cast<long>(records.size() / 2));
      EXPECT_EQ(sorted(live_records(member(base, 1))), sorted(objects));
      EXPECT_EQ(sorted(live_records(member(base, 2))), sorted(slots));
      continue;
    }
    if (c.expected != 0) {
      // The damaged kind keeps its member files, the other one is repaired.
      EXPECT_EQ(testsupport::read_bytes(member(base, c.data)), damaged[c.data]);
      EXPECT_EQ(testsupport::read_bytes(member(base, c.data + 2)), damaged[c.data + 2]);
      EXPECT_EQ(live_records(member(base, 3 - c.data)), c.data == 1 ? slots : objects);
      continue;
    }
    EXPECT_EQ(sorted(live_records(member(base, 1))), sorted(objects));
    EXPECT_EQ(sorted(live_records(member(base, 2))), sorted(slots));
    expect_compacted_with_fresh_indexes(base);
    expect_slots_read_back("proj", base);
  }
}

TEST_F(LegacyTest, FixingAnOpenSetKeepsTheChangesMadeBeforeAndAfterIt) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_EQ(l_obj_create_object_old("proj", name, ""), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("proj", name, "colour", "red"), 1);
  }
  ASSERT_EQ(l_obj_delete_object_old("proj", "b"), 1);
  ASSERT_EQ(l_obj_fix_files_old("proj"), 1);
  std::string base = base_of("proj");
  // read_data_file() returns deleted records as well, so 2 means that "b" is not in the backup
  // even as a deleted record, and that the earlier changes were in the files when the backup was
  // made.
  EXPECT_EQ(legacytest::read_data_file(base + ".bk1").size(), 2u);  // the backup holds them too
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "c", "later", 5), 1);
  restart();
  EXPECT_EQ(legacytest::get_value("proj", "a", "colour").text, "red");
  EXPECT_EQ(legacytest::get_value("proj", "c", "later").number, 5);
  EXPECT_EQ(legacytest::get_value("proj", "b", "colour").status, 1u);
}

TEST_F(LegacyTest, FixFilesRefusesWhatItCannotBackUp) {
  std::string base = base_of("proj");
  struct Case {
    const char* what;
    std::function<void()> prepare;
    uint32_t status;
  };
  // Slot data cannot be rebuilt from the other members, unlike the missing index above, so the
  // call refuses with 22. In the second case a backup written through the link would land on the
  // member file itself, and the answer is 24.
  std::vector<Case> cases = {
      {"missing slot data", [&] { fs::remove(member(base, 2)); }, 22},
      {"backup is the member file", [&] { fs::create_symlink(member(base, 4), base + ".bk4"); }, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& entry : fs::directory_iterator(fs::current_path())) fs::remove(entry.path());
    legacytest::write_old_set(base, 7840, sample());
    ASSERT_FALSE(HasFatalFailure());
    c.prepare();
    // Every file but the backups (those that could be made are made).
    auto files = [] {
      std::map<std::string, Bytes> found;
      for (auto& entry : fs::directory_iterator(fs::current_path())) {
        std::string name = entry.path().filename().string();
        if (name.find(".bk") == std::string::npos) found[name] = testsupport::read_bytes(entry.path());
      }
      return found;
    };
    auto before = files();
    EXPECT_EQ(l_obj_fix_files_old("proj"), 0);
    EXPECT_EQ(static_cast<uint32_t>(status()), c.status);
    EXPECT_EQ(files(), before);
  }
  EXPECT_EQ(l_obj_fix_files_old(""), 0);
  EXPECT_EQ(status(), 26);
}

TEST_F(LegacyTest, CopyOntoAnExistingSetOverwritesItsFiveFiles) {
  std::string from = base_of("from"), to = base_of("to");
  legacytest::write_old_set(from, 7840, sample());
  legacytest::write_old_set(to, 7840, {{1, "other", "", {{"x", 'c', "y"}}}, {7, "more", "", {}}});
  ASSERT_FALSE(HasFatalFailure());
  auto source = member_bytes(from);
  l_obj_copy_file_old("from", "to");
  EXPECT_EQ(member_bytes(to), source);
  EXPECT_EQ(member_bytes(from), source);
  EXPECT_EQ(legacytest::get_value("to", "object3", "Width").text, std::string(21, 'd'));
  EXPECT_EQ(legacytest::get_value("to", "other", "x").status, 1u);
}

TEST_F(LegacyTest, CopyOrBackupOntoItselfChangesNothing) {
  std::string base = base_of("proj");
  legacytest::write_old_set(base, 7840, sample());
  ASSERT_FALSE(HasFatalFailure());
  for (int n = 1; n <= 5; ++n) {
    // Under "twin" the same five files have second names, so a copy from "twin" to "proj" has
    // identical source and target although the paths differ. Opening such a target for writing
    // with truncation would empty the source.
    fs::create_hard_link(member(base, n), member(base_of("twin"), n));
    fs::create_symlink(member(base, n), base + ".bk" + std::to_string(n));
  }
  auto bytes = member_bytes(base);
  std::map<int, ino_t> inodes;
  // Bytes alone would not reveal a file replaced by an equal copy; a new inode does.
  for (int n = 1; n <= 5; ++n) inodes[n] = inode_of(member(base, n));
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  std::vector<Case> cases = {
      {"same name", [] { l_obj_copy_file_old("proj", "proj"); }},
      {"another spelling", [] { l_obj_copy_file_old("proj", "./proj"); }},
      {"absolute and relative", [&] { l_obj_copy_file_old(base.c_str(), "proj"); }},
      {"hard links", [] { l_obj_copy_file_old("twin", "proj"); }},
      {"backups linked to the member files", [] { l_obj_backup_old("proj"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(member_bytes(base), bytes);
    for (int n = 1; n <= 5; ++n) {
      EXPECT_EQ(inode_of(member(base, n)), inodes[n]) << n;
      EXPECT_EQ(inode_of(member(base_of("twin"), n)), inodes[n]) << n;
      EXPECT_TRUE(fs::is_symlink(base + ".bk" + std::to_string(n))) << n;
    }
  }
}

TEST_F(LegacyTest, DeleteRemovesTheFiveMemberFilesOnly) {
  std::string base = base_of("proj");
  legacytest::write_old_set(base, 7840, sample());
  ASSERT_FALSE(HasFatalFailure());
  l_obj_backup_old("proj");
  for (int n = 1; n <= 5; ++n)
    EXPECT_EQ(testsupport::read_bytes(base + ".bk" + std::to_string(n)), testsupport::read_bytes(member(base, n)));
  l_obj_delete_old("proj");
  for (int n = 1; n <= 5; ++n) {
    EXPECT_FALSE(fs::exists(member(base, n))) << n;
    EXPECT_TRUE(fs::exists(base + ".bk" + std::to_string(n))) << n;
  }
  l_obj_delete_old("proj");  // nothing left to remove
  l_obj_copy_file_old("proj", "copy");
  EXPECT_FALSE(fs::exists(member(base_of("copy"), 1)));
}

// A name that does not fit a path names nothing: no file of a shorter name
// (the name cut to fit) is touched, none is made.
TEST_F(LegacyTest, MaintenanceOfANameTooLongForAPathDoesNothing) {
  std::string directory = (fs::current_path() / std::string(200, 'd') / std::string(200, 'e')).string();
  fs::create_directories(directory);
  // The length adds up to directory + 1 + (512 - directory) = 513, whatever the directory's
  // length, as long as that stays below 512.
  std::string name = directory + "/" + std::string(512 - directory.size(), 'x');
  ASSERT_EQ(name.size(), 513u);
  // With 511 characters and a terminator this fills a 512-byte buffer; it is the file that a
  // silently shortened name would hit.
  std::string cut = name.substr(0, 511);
  testsupport::write_text(cut, "keep");
  legacytest::write_old_set(base_of("proj"), 7840, sample());
  ASSERT_FALSE(HasFatalFailure());
  l_obj_delete_old(name.c_str());
  l_obj_backup_old(name.c_str());
  l_obj_copy_file_old("proj", name.c_str());
  l_obj_copy_file_old(name.c_str(), "proj");
  EXPECT_EQ(l_obj_fix_files_old(name.c_str()), 0);
  EXPECT_EQ(status(), 26);
  std::vector<std::string> files;
  for (auto& entry : fs::directory_iterator(directory)) files.push_back(entry.path().string());
  EXPECT_EQ(files, std::vector<std::string>{cut});
  EXPECT_EQ(testsupport::read_text(cut), "keep");
}

TEST_F(LegacyTest, MaintenanceExportsAreTimedUnderTheirLabels) {
  legacytest::write_old_set(base_of("proj"), 7840, sample());
  ASSERT_FALSE(HasFatalFailure());
  l_obj_backup_old("proj");
  l_obj_copy_file_old("proj", "copy");
  ASSERT_EQ(l_obj_fix_files_old("copy"), 1);
  l_obj_delete_old("copy");
  std::map<std::string, long long> calls;
  TimerForEachTotal(
      [](const char* tag, const char* operation, long long count, double, void* context) {
        if (std::string(tag) == "lobj") (*static_cast<std::map<std::string, long long>*>(context))[operation] = count;
      },
      &calls);
  // The test asks for one backup, but 2 are counted, because the repair makes its backup through
  // the same timed operation. The whole map is compared, so a further operation under "lobj" would
  // fail too.
  EXPECT_EQ(calls, (std::map<std::string, long long>{
                       {"l_obj_backup", 2}, {"l_obj_copy_file", 1}, {"l_obj_delete", 1}, {"l_obj_fix_files", 1}}));
}

TEST(LegacyMaintenance, FixFilesNeedsTheStoreStartedTheFileExportsDoNot) {
  // Without the LegacyTest fixture nothing here starts the store. The scratch directory comes
  // first, as the names below are relative.
  testsupport::ScratchDir scratch;
  testsupport::write_text("proj.d01", "one");
  EXPECT_EQ(l_obj_fix_files_old("proj"), 0);
  // One member file is enough: copy and delete work on it although the other four do not exist.
  l_obj_copy_file_old("proj", "copy");
  EXPECT_EQ(testsupport::read_text("copy.d01"), "one");
  l_obj_delete_old("proj");
  EXPECT_FALSE(fs::exists("proj.d01"));
}
