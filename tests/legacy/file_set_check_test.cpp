// objstore_check_file_set: counts of a sound set, the damage it finds, and
// that it never writes a byte nor disturbs the store.
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/index_tree.h"
#include "legacy_fixture.h"
#include "objstore/file_set_check.h"

namespace legacytest {
namespace {

namespace fs = std::filesystem;

// Members that are absent get no entry, so comparing two of these maps shows a file that was made
// or removed as well as one whose bytes changed.
std::map<std::string, Bytes> member_bytes(const std::string& base) {
  std::map<std::string, Bytes> bytes;
  for (int n = 1; n <= 5; ++n) {
    const std::string member = base + ".d0" + std::to_string(n);
    if (fs::exists(member)) bytes[member] = testsupport::read_bytes(member);
  }
  return bytes;
}

// The outcome of one check. findings() copies the report's text into a string, so a test can
// search it and print it.
struct Checked {
  int verdict = -1;
  objstore_check_report report{};
  std::string findings() const { return report.findings; }
};

// Checks `base` and expects every member file to keep its bytes.
Checked check(const std::string& base) {
  // The snapshot is taken after a test has done its damage and just before the check, so the
  // comparison below sees what the check itself did to the files.
  const auto before = member_bytes(base);
  Checked checked;
  checked.verdict = objstore_check_file_set(base.c_str(), &checked.report);
  EXPECT_EQ(member_bytes(base), before) << "the check changed a member file of " << base;
  // The text has to end inside its array, also when there are more findings than fit.
  EXPECT_LT(std::strlen(checked.report.findings), sizeof checked.report.findings);
  return checked;
}

// Sound sets are made through the store's exported calls. Damage is done below the store, by
// engine calls or on the raw bytes, because the store keeps records and keys in step by itself.
class FileSetCheckTest : public LegacyTest {
 protected:
  // plant: Machine (Power 7.5, Maker "Acme"), Pump (type Machine; Flow 120,
  // Ports "in\nout"), Valve (type "Pump\nMachine"); Spare made and deleted.
  // Written whole and closed.
  void write_plant() {
    ASSERT_EQ(l_obj_create_old("plant"), 1);
    ASSERT_EQ(l_obj_create_object_old("plant", "Machine", ""), 1);
    ASSERT_EQ(l_obj_add_slot_value_n_old("plant", "Machine", "Power", 7.5), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("plant", "Machine", "Maker", "Acme"), 1);
    ASSERT_EQ(l_obj_create_object_old("plant", "Pump", "Machine"), 1);
    ASSERT_EQ(l_obj_add_slot_value_n_old("plant", "Pump", "Flow", 120), 1);
    ASSERT_EQ(l_obj_add_slot_value_x_old("plant", "Pump", "Ports", "in\nout"), 1);
    ASSERT_EQ(l_obj_create_object_old("plant", "Valve", "Pump\nMachine"), 1);
    ASSERT_EQ(l_obj_create_object_old("plant", "Spare", ""), 1);
    ASSERT_EQ(l_obj_add_slot_value_n_old("plant", "Spare", "Count", 2), 1);
    // Spare leaves a deleted object and its slot Count behind. Closing compacts both away, which
    // is why the tests count 3 objects and 4 slots (Power, Maker, Flow, Ports).
    l_obj_delete_object_old("plant", "Spare");
    restart();
  }

  // Adds a key to the slot index that points past the end of the data file.
  static void add_key_to_nothing(const std::string& base) {
    // The open mode is a global of the engine, shared with the running store. It has to be 1
    // before the files are opened for a change, and the old value is put back at the end.
    const int saved = isam_open_for_update;
    isam_open_for_update = 1;
    // This borrows the engine instance of the store, so the store must be running; for the same
    // reason only the file is closed below, not the instance.
    const int instance = block().engine_instance;
    const int file = isam_open_data_file((base + ".d02").c_str(), instance);
    ASSERT_GE(file, 0);
    isam_set_scramble(file, 1);
    const int slot = isam_open_index(file, (base + ".d04").c_str(), "y", instance);
    ASSERT_GE(slot, 0);
    // The key is built from a record image: the owner's number at offset 8 and the name at 22,
    // ended by the zeros the buffer is filled with. The image itself is not added to the data
    // file.
    Bytes record(6166, 0);
    const uint32_t owner = 1;
    std::memcpy(record.data() + 8, &owner, 4);
    std::memcpy(record.data() + 22, "Ghost", 5);
    // 900000 is the record position stored with the key. The plant's slot data file holds four
    // short records and ends long before it.
    EXPECT_EQ(isam_insert_key(file, slot, 0, record.data(), 900000, instance), 0);
    isam_close_file(file, instance);
    isam_open_for_update = saved;
  }

  static obj_request& block() { return *legacy::request_block(); }
};

// Records are counted from the data files and reachable ones through the keys, so in a sound set
// without deletions records, live, keys and reachable agree for each kind.
TEST_F(FileSetCheckTest, ASoundSetIsCountedInFileAndKeyOrderAndNothingIsWritten) {
  write_plant();
  const Checked checked = check("plant");
  EXPECT_EQ(checked.verdict, OBJSTORE_CHECK_SOUND) << checked.findings();
  const objstore_check_report& r = checked.report;
  EXPECT_EQ(r.version, 7840);
  // Closing after the deletion compacted both data files.
  EXPECT_EQ(r.objects.records, 3);
  EXPECT_EQ(r.objects.live, 3);
  EXPECT_EQ(r.objects.deleted, 0);
  EXPECT_EQ(r.objects.keys, 3);
  EXPECT_EQ(r.objects.reachable, 3);
  EXPECT_EQ(r.slots.records, 4);
  EXPECT_EQ(r.slots.keys, 4);
  EXPECT_EQ(r.slots.reachable, 4);
  EXPECT_EQ(r.objects.keys_dangling + r.slots.keys_dangling + r.objects.damaged + r.slots.damaged, 0);
  EXPECT_EQ(r.orphan_slots, 0);
  EXPECT_EQ(r.duplicate_numbers, 0);
  EXPECT_EQ(r.first_engine_status, 0);
  EXPECT_EQ(r.findings_count, 0);
  EXPECT_STREQ(r.findings, "");
}

TEST_F(FileSetCheckTest, ASetNotClosedCleanlyIsNotedNotDamaged) {
  write_plant();
  Bytes control = testsupport::read_bytes("plant.d05");
  // The control file begins with a double, and 1.0 there marks a set that was open with changes.
  // The verdict stays sound while the text is not empty, so an empty text is no test for
  // soundness.
  const double open_with_changes = 1.0;
  std::memcpy(control.data(), &open_with_changes, sizeof open_with_changes);
  testsupport::write_bytes("plant.d05", control);
  const Checked checked = check("plant");
  EXPECT_EQ(checked.verdict, OBJSTORE_CHECK_SOUND);
  EXPECT_NE(checked.findings().find("the set was not closed cleanly"), std::string::npos) << checked.findings();
}

TEST_F(FileSetCheckTest, OlderVersionsAreCheckedAsTheyAreWithoutAnUpgrade) {
  const std::vector<OldObject> objects{{1, "Machine", "", {{"Maker", 'c', "Acme"}, {"Power", 'f', "", 7.5}}},
                                       {2, "Pump", "Machine", {{"Ports", 'x', "in\nout"}}}};
  // 13909 is an older version than 7840 although the number is larger, so versions cannot be
  // ordered by comparing them.
  for (uint32_t version : {7839u, 13909u, 7840u}) {
    SCOPED_TRACE(version);
    const std::string base = "old" + std::to_string(version);
    write_old_set(base, version, objects);
    const Checked checked = check(base);
    EXPECT_EQ(checked.verdict, OBJSTORE_CHECK_SOUND) << checked.findings();
    // The report gives the version found in the file; 7840 for all three would mean that the set
    // had been upgraded first.
    EXPECT_EQ(checked.report.version, static_cast<int>(version));
    EXPECT_EQ(checked.report.objects.reachable, 2);
    EXPECT_EQ(checked.report.slots.reachable, 3);
    EXPECT_FALSE(fs::exists(base + ".b01"));
  }
}

TEST_F(FileSetCheckTest, SetsUpgradedFromOlderVersionsAreSound) {
  // The upgrade writes each slot value without the terminator byte the
  // store's own writes add; such records are whole.
  const std::vector<OldObject> objects{{1, "Machine", "", {{"Maker", 'c', "Acme"}, {"Power", 'f', "", 7.5}}},
                                       {2, "Pump", "Machine", {{"Ports", 'x', "in\nout"}}}};
  for (uint32_t version : {7839u, 13909u}) {
    SCOPED_TRACE(version);
    const std::string base = "up" + std::to_string(version);
    write_old_set(base, version, objects);
    // The store already runs in the first round, and the call still returns 1. The second round
    // needs it, because the first one ends by stopping the store.
    ASSERT_EQ(l_obj_initialize_old(), 1);
    char text[6144] = "";
    // This read makes the store open the set, which upgrades it. Maker belongs to Machine, so
    // finding it from Pump also follows the object's type through the upgraded files.
    ASSERT_EQ(l_obj_get_slot_value_c_old(base.c_str(), "Pump", "Maker", text, "inherit"), 1);
    EXPECT_STREQ(text, "Acme");
    // Stopping the store closes the set, so the check reads what the upgrade left on disk.
    ASSERT_EQ(l_obj_terminate_old(), 1);
    const Checked checked = check(base);
    EXPECT_EQ(checked.verdict, OBJSTORE_CHECK_SOUND) << checked.findings();
    EXPECT_EQ(checked.report.version, 7840);
    EXPECT_EQ(checked.report.slots.reachable, 3);
  }
}

TEST_F(FileSetCheckTest, DamageIsReportedWithoutACrash) {
  // One kind of damage, a piece of text the findings must contain, and the counts that must still
  // be right in spite of it.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    const char* finding;
    std::function<void(const objstore_check_report&)> counts;
  };
  const std::vector<Case> cases{
      {"truncated slot data file",
       [](const std::string& base) { testsupport::shrink_file(base + ".d02", 100); }, "slot data file",
       [](const objstore_check_report& r) { EXPECT_NE(r.first_engine_status, 0); }},
      {"garbage index nodes",
       [](const std::string& base) {
         Bytes bytes = testsupport::read_bytes(base + ".d04");
         // A fixed seed gives the same garbage in each run. The product wraps at 32 bits: 7
         // becomes 3429651764, and bits 16 to 23 of that give 108 as the first byte.
         uint32_t seed = 7;
         for (size_t i = 1062; i < bytes.size(); ++i) {
           seed = seed * 1103515245u + 12345u;
           bytes[i] = static_cast<unsigned char>(seed >> 16);
         }
         testsupport::write_bytes(base + ".d04", bytes);
       },
       "slot index", [](const objstore_check_report& r) { EXPECT_LT(r.slots.reachable, 4); }},
      {"missing object index", [](const std::string& base) { fs::remove(base + ".d03"); }, ".d03 is missing",
       [](const objstore_check_report& r) {
         // Without the index the three records are still counted from the data file, but no key
         // leads to them. The slots have their own index and are not affected.
         EXPECT_EQ(r.objects.records, 3);
         EXPECT_EQ(r.objects.reachable, 0);
         EXPECT_EQ(r.slots.reachable, 4);
       }},
      {"missing control file", [](const std::string& base) { fs::remove(base + ".d05"); }, ".d05 is missing",
       [](const objstore_check_report& r) { EXPECT_EQ(r.version, 0); }},
      {"key pointing at nothing", [](const std::string& base) { add_key_to_nothing(base); }, "leads to no record",
       [](const objstore_check_report& r) {
         // The added key is counted apart from the four real ones, which must all still lead to
         // their records.
         EXPECT_EQ(r.slots.keys_dangling, 1);
         EXPECT_EQ(r.slots.reachable, 4);
       }},
      {"unknown version",
       [](const std::string& base) {
         Bytes control = testsupport::read_bytes(base + ".d05");
         // Byte 24 belongs to the version number, and changing this one byte is enough to make the
         // version unknown.
         control[24] = 0x11;
         testsupport::write_bytes(base + ".d05", control);
       },
       "unknown version", [](const objstore_check_report&) {}},
  };
  write_plant();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = "damaged";
    // Overwriting all five members brings back what the last case changed or removed, so the
    // damage does not add up. The plant itself is never damaged.
    for (int n = 1; n <= 5; ++n) {
      fs::copy_file("plant.d0" + std::to_string(n), base + ".d0" + std::to_string(n),
                    fs::copy_options::overwrite_existing);
    }
    c.damage(base);
    const Checked checked = check(base);
    // A set that lacks a member, even its control file, is damaged; unreadable is kept for names
    // that lead to no set.
    EXPECT_EQ(checked.verdict, OBJSTORE_CHECK_DAMAGED) << checked.findings();
    EXPECT_NE(checked.findings().find(c.finding), std::string::npos) << checked.findings();
    EXPECT_GE(checked.report.findings_count, 1);
    c.counts(checked.report);
  }
}

TEST_F(FileSetCheckTest, RecordsWhoseLengthsDoNotAddUpAndOrphanSlotsAreDamage) {
  write_old_set("long", 7840, {{1, "Machine", "", {{"Maker", 'c', "Acme"}}}}, /*damage_slot=*/true);
  Checked checked = check("long");
  EXPECT_EQ(checked.verdict, OBJSTORE_CHECK_DAMAGED);
  EXPECT_EQ(checked.report.slots.damaged, 1);
  // Records are numbered from 1. The 5 is the length of "Maker", and the 7000 is the length the
  // record claims for its value.
  EXPECT_NE(checked.findings().find("slot record 1 (file order): name of 5 and value of 7000 characters"),
            std::string::npos)
      << checked.findings();

  // 300 slots owned by an object that is not there: the text keeps whole
  // lines and ends saying how many more there are.
  std::vector<OldSlot> slots;
  for (int i = 0; i < 300; ++i) slots.push_back({"s" + std::to_string(i), 'f', "", double(i)});
  write_old_set("orphans", 7840, {{1, "Machine", "", {}}, {2, "Gone", "", slots}});
  // Take object 2 out of the object data file: rewrite the set without it.
  {
    // The object is deleted through the engine because deleting it through the store would take
    // its slots along, and none would be orphaned.
    const int saved = isam_open_for_update;
    isam_open_for_update = 1;
    const int instance = block().engine_instance;
    const int file = isam_open_data_file("orphans.d01", instance);
    ASSERT_GE(file, 0);
    isam_set_scramble(file, 1);
    const int index = isam_open_index(file, "orphans.d03", "y", instance);
    ASSERT_GE(index, 0);
    unsigned char key[128] = "Gone";
    Bytes buffer(6278, 0);
    int deleted = 0;
    // The search makes the record found the current one, and that is the record the next call
    // deletes.
    ASSERT_EQ(isam_find_by_key(file, index, 0, key, buffer.data(), &deleted, instance), 0);
    ASSERT_EQ(isam_delete_current(file, index, 0, instance), 0);
    isam_close_file(file, instance);
    isam_open_for_update = saved;
  }
  checked = check("orphans");
  EXPECT_EQ(checked.verdict, OBJSTORE_CHECK_DAMAGED);
  EXPECT_EQ(checked.report.orphan_slots, 300);
  EXPECT_EQ(checked.report.objects.deleted, 1);
  // Deleting marks the record and leaves its key in the index. Such a key is counted as deleted,
  // not as dangling.
  EXPECT_EQ(checked.report.objects.keys_deleted, 1);
  const std::string findings = checked.findings();
  // The line break is part of the text searched for, so the line must be there to its end and not
  // cut off by the size of the array.
  EXPECT_NE(findings.find("belongs to object number 2, which is no live object\n"), std::string::npos);
  EXPECT_NE(findings.find(" more\n"), std::string::npos) << findings;
  EXPECT_EQ(findings.back(), '\n');
  EXPECT_GT(checked.report.findings_count, 1);
}

TEST_F(FileSetCheckTest, WhatNamesNoSetIsUnreadable) {
  // The report is left unset on purpose of this test's last search: the check has to fill it even
  // when it finds no set.
  objstore_check_report report;
  EXPECT_EQ(objstore_check_file_set(nullptr, &report), OBJSTORE_CHECK_UNREADABLE);
  EXPECT_EQ(objstore_check_file_set("", &report), OBJSTORE_CHECK_UNREADABLE);
  EXPECT_EQ(objstore_check_file_set(std::string(600, 'a').c_str(), &report), OBJSTORE_CHECK_UNREADABLE);
  EXPECT_EQ(objstore_check_file_set("nothing", &report), OBJSTORE_CHECK_UNREADABLE);
  EXPECT_NE(std::string(report.findings).find("no member file"), std::string::npos) << report.findings;
  // The report may be null; the verdict is then the whole answer.
  EXPECT_EQ(objstore_check_file_set("nothing", nullptr), OBJSTORE_CHECK_UNREADABLE);
}

TEST_F(FileSetCheckTest, TheStoreWorksOnAfterACheckWithTheSetOpenOrWithTheStoreStopped) {
  write_plant();
  // The set is open in the store (a read opened it).
  ASSERT_EQ(get_value("plant", "Machine", "Maker").text, "Acme");
  // The check opens files through the same engine as the store, so it has to leave this global as
  // it found it, or later writes by the store would run in the wrong mode.
  const int update_mode = isam_open_for_update;
  EXPECT_EQ(check("plant").verdict, OBJSTORE_CHECK_SOUND);
  EXPECT_EQ(isam_open_for_update, update_mode);
  EXPECT_EQ(get_value("plant", "Pump", "Ports").text, "in\nout");
  // A write after the check, read back after a restart, shows that the store's open set still
  // reaches its files.
  ASSERT_EQ(l_obj_add_slot_value_n_old("plant", "Pump", "Head", 30), 1);
  restart();
  EXPECT_EQ(get_value("plant", "Pump", "Head").number, 30);

  // With the store stopped, the check cannot lean on the store's engine instance.
  l_obj_terminate_old();
  const Checked checked = check("plant");
  EXPECT_EQ(checked.verdict, OBJSTORE_CHECK_SOUND) << checked.findings();
  // The plant's four slots and Head, added above.
  EXPECT_EQ(checked.report.slots.records, 5);
  // The store must be able to start again after a check made while it was stopped.
  ASSERT_EQ(l_obj_initialize_old(), 1);
}

}  // namespace
}  // namespace legacytest
