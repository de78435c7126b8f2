// Fix files on damaged sets: what it carries over, what it lists as not
// carried over, and the numbering it leaves; and reads of damaged records
// that never depend on what was read before.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "legacy/legacy_fixture.h"
#include "objstore/file_set_check.h"
#include "tulvex32/services.h"

namespace {

namespace fs = std::filesystem;
using legacytest::LegacyTest;

fs::path fixture(const char* name) { return fs::path(__FILE__).parent_path() / "fixtures" / name; }

// Copies a fixture set into the scratch directory as `s`.
void copy_fixture(const char* name) {
  for (int n = 1; n <= 5; ++n) {
    std::string file = "s.d0" + std::to_string(n);
    fs::copy_file(fixture(name) / file, file, fs::copy_options::overwrite_existing);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  }
}

// A set of three objects with a slot each, and a record of 30 bytes (shorter
// than an object record's fixed part) added to its object data file.
void make_set_with_short_object_record() {
  ASSERT_EQ(l_obj_create_old("s"), 1);
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_EQ(l_obj_create_object_old("s", name, ""), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("s", name, "colour", "red"), 1);
  }
  l_obj_terminate_old();
  int instance = isam_open_instance();
  ASSERT_GE(instance, 0);
  int file = isam_open_data_file("s.d01", instance);
  ASSERT_GE(file, 0);
  isam_set_scramble(file, 1);
  unsigned char record[30] = {9, 0, 0, 0, 0, 0, 'g', 'h', 'o', 's', 't'};
  ASSERT_EQ(isam_add_record(file, record, sizeof record, 'y', instance), 0);
  ASSERT_EQ(isam_close_file(file, instance), 0);
  isam_release_work_area(instance);
  isam_close_instance(instance);
  ASSERT_EQ(l_obj_initialize_old(), 1);
}

void collect(const char* message, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(message); }

// The lines fix files reported, each about one record not carried over.
std::vector<std::string> fix_reports(const char* base, int* result) {
  std::vector<std::string> messages;
  m_set_message_handler(&collect, &messages);
  *result = l_obj_fix_files_old(base);
  m_set_message_handler(nullptr, nullptr);
  std::vector<std::string> lines;
  for (const std::string& message : messages)
    for (size_t start = 0; start <= message.size();) {
      size_t end = message.find('\n', start);
      lines.push_back(message.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  return lines;
}

// Every object number a record of the set uses: object numbers and owners.
std::set<uint32_t> numbers_in_use(const std::string& base) {
  std::set<uint32_t> numbers;
  for (auto& o : legacytest::live_objects(base)) numbers.insert(o.number);
  for (auto& r : legacytest::read_data_file(base + ".d02"))
    if (!r.deleted && r.data.size() >= 12) numbers.insert(legacytest::u32(r.data, 8));
  return numbers;
}

TEST_F(LegacyTest, FixListsExactlyTheRecordsItDropsAndGivesOutNewNumbers) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> dropped;  // a text each line holds, in order
  };
  std::vector<Case> cases = {
      {"short object record", make_set_with_short_object_record,
       {"object record 4 in file order ('ghost') not carried over: its 30 bytes are shorter than the fixed part"}},
      {"type text without end", [] { copy_fixture("type-text-without-end"); },
       {"object record 2 in file order ('pump') not carried over: its type text has no end within its 142 bytes"}},
      {"index walk goes round", [] { copy_fixture("index-walk-goes-round"); },
       {"object record 16 in file order ('object18') not carried over: its type text has no end",
        "object data file: the records after record 20 in file order cannot be read",
        "slot data file: the records after record 68 in file order cannot be read",
        "slot index: 145 key(s) lead to records that cannot be read",
        "slot record 34 in file order (slot 's4' of object 'object8') not carried over: its name or value runs past",
        "slot record 59 in file order", "slot record 61 in file order", "slot record 67 in file order",
        "slot record 68 in file order", "slot record 72 in key order"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    for (auto& entry : fs::directory_iterator(fs::current_path())) fs::remove_all(entry.path());
    c.make();
    ASSERT_FALSE(HasFatalFailure());
    int fixed = 1;
    std::vector<std::string> lines = fix_reports("s", &fixed);
    EXPECT_EQ(fixed, 0);
    EXPECT_EQ(status(), 35);
    ASSERT_EQ(lines.size(), c.dropped.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(lines[i].find(c.dropped[i]), std::string::npos) << lines[i];
    // The backups hold the set as it was; no work file is left.
    for (int n = 1; n <= 5; ++n) {
      EXPECT_TRUE(fs::exists("s.bk" + std::to_string(n)));
      EXPECT_FALSE(fs::exists("s.b0" + std::to_string(n)));
      EXPECT_FALSE(fs::exists("s.d0" + std::to_string(n) + ".part"));
    }
    // Every object left reads, and a new object gets a number no record uses.
    std::string base = (fs::current_path() / "s").string();
    std::set<uint32_t> used = numbers_in_use(base);
    restart();
    ASSERT_EQ(l_obj_create_object_old("s", "newcomer", ""), 1);
    restart();
    uint32_t given = 0;
    for (auto& o : legacytest::live_objects(base))
      if (o.name == "newcomer") given = o.number;
    EXPECT_NE(given, 0u);
    EXPECT_EQ(used.count(given), 0u);
    objstore_check_report report{};
    EXPECT_NE(objstore_check_file_set("s", &report), OBJSTORE_CHECK_UNREADABLE);
    EXPECT_EQ(report.objects.damaged, 0);
  }
}

// The control file after a fix: the last number covers every record, and the
// freed numbers are only those free.
TEST_F(LegacyTest, FixRecomputesTheControlFileFromTheRecords) {
  ASSERT_EQ(l_obj_create_old("s"), 1);
  for (const char* name : {"a", "b", "c", "d"}) ASSERT_EQ(l_obj_create_object_old("s", name, ""), 1);
  ASSERT_EQ(l_obj_delete_object_old("s", "b"), 0);  // frees number 2
  restart();
  // A header as a process killed before its close leaves it: the last
  // number and free count of an earlier state, and stack entries of numbers
  // in use, repeated, zero and beyond the last.
  std::vector<unsigned char> control = testsupport::read_bytes("s.d05");
  control.resize(36 + 5 * 4);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(control.data() + at, &v, 4); };
  put(28, 1);
  put(32, 5);
  put(36, 2);
  put(40, 3);
  put(44, 2);
  put(48, 0);
  put(52, 99);
  testsupport::write_bytes("s.d05", control);
  ASSERT_EQ(l_obj_fix_files_old("s"), 1);
  legacytest::Control after = legacytest::read_control((fs::current_path() / "s").string());
  EXPECT_EQ(after.version, 7840u);
  EXPECT_EQ(after.last, 4u);
  ASSERT_EQ(after.free, 1u);
  EXPECT_EQ(legacytest::u32(after.bytes, 36), 2u);
  EXPECT_EQ(after.bytes.size(), 40u);
  EXPECT_TRUE(std::all_of(after.bytes.begin(), after.bytes.begin() + 24, [](unsigned char b) { return b == 0; }));
}

// A set of an older version is left as it is: its records would read as
// damage before the upgrade at open.
TEST_F(LegacyTest, FixLeavesASetOfAnOlderVersionAsItIs) {
  for (uint32_t version : {7839u, 13909u}) {
    SCOPED_TRACE(version);
    legacytest::write_old_set("old", version, {{1, "A", "", {{"Note", 'c', "kept", 0}}}});
    ASSERT_FALSE(HasFatalFailure());
    std::vector<legacytest::Bytes> before;
    for (int n = 1; n <= 5; ++n) before.push_back(testsupport::read_bytes("old.d0" + std::to_string(n)));
    EXPECT_EQ(l_obj_fix_files_old("old"), 0);
    EXPECT_EQ(status(), 25);
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(testsupport::read_bytes("old.d0" + std::to_string(n)), before[n - 1]) << n;
    EXPECT_EQ(legacytest::get_value("old", "A", "Note").text, "kept");  // upgraded at open
    restart();
  }
}

// An object record whose type text does not end within it reads as damage,
// the same whatever was read before; a record shorter than an object
// record's fixed part is never delivered as an object.
TEST_F(LegacyTest, DamagedObjectRecordsReadTheSameWhateverWasReadBefore) {
  copy_fixture("type-text-without-end");
  legacytest::Value first = legacytest::get_value("s", "pump", "type");
  EXPECT_EQ(legacytest::get_value("s", "machine", "maker").text, "Acme");
  EXPECT_EQ(legacytest::get_value("s", "valve", "type").text, "pump\nmachine");
  legacytest::Value again = legacytest::get_value("s", "pump", "type");
  EXPECT_EQ(first.status, 35u);
  EXPECT_EQ(again.status, 35u);
  EXPECT_EQ(again.text, first.text);
  char list[6144];
  ASSERT_EQ(l_obj_get_objects_old("s", list, sizeof list), 1);
  EXPECT_EQ(std::string(list).find("pump"), std::string::npos);

  restart();
  for (auto& entry : fs::directory_iterator(fs::current_path())) fs::remove_all(entry.path());
  make_set_with_short_object_record();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> walked;
  char* name = nullptr;
  for (int found = l_obj_get_first_object_old("s", &name); found == 1; found = l_obj_get_next_object_old("s", &name)) {
    walked.emplace_back(name);
    std::free(name);
    name = nullptr;
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"a", "b", "c"}));
  objstore_check_report report{};
  EXPECT_EQ(objstore_check_file_set("s", &report), OBJSTORE_CHECK_DAMAGED);
  EXPECT_EQ(report.objects.damaged, 1);
  EXPECT_NE(std::string(report.findings).find("shorter than the fixed part of 135 bytes"), std::string::npos);
}

}  // namespace

namespace {

// A repair killed at any moment leaves each member file whole: as it was, or
// as the repair makes it.
TEST_F(LegacyTest, AFixKilledAtAnyMomentLeavesEachMemberFileWhole) {
  ASSERT_EQ(l_obj_create_old("orig"), 1);
  for (int i = 0; i < 400; ++i) {
    std::string name = "object" + std::to_string(i);
    ASSERT_EQ(l_obj_create_object_old("orig", name.c_str(), ""), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old("orig", name.c_str(), "colour", "red"), 1);
  }
  auto copy_set = [](const std::string& from, const std::string& to) {
    for (int n = 1; n <= 5; ++n)
      fs::copy_file(from + ".d0" + std::to_string(n), to + ".d0" + std::to_string(n),
                    fs::copy_options::overwrite_existing);
  };
  auto members = [](const std::string& base) {
    std::vector<legacytest::Bytes> bytes;
    for (int n = 1; n <= 5; ++n) bytes.push_back(testsupport::read_bytes(base + ".d0" + std::to_string(n)));
    return bytes;
  };
  restart();
  // The files as a process killed before its close leaves them: deleted
  // records marked, the header not yet written.
  for (int i = 0; i < 400; i += 7)
    ASSERT_EQ(l_obj_delete_object_old("orig", ("object" + std::to_string(i)).c_str()), 1);
  copy_set("orig", "crashed");
  restart();
  const auto before = members("crashed");
  copy_set("crashed", "ref");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(l_obj_fix_files_old("ref"), 1);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  const auto after = members("ref");
  for (int n = 0; n < 5; ++n) ASSERT_NE(before[n], after[n]) << n + 1;

  // Kills spread over the time the repair takes, and a little beyond.
  for (int step = 0; step <= 24; ++step) {
    const long delay_us = took.count() * step / 20;
    SCOPED_TRACE(delay_us);
    copy_set("crashed", "k");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      l_obj_fix_files_old("k");
      _exit(0);
    }
    usleep(static_cast<useconds_t>(delay_us));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const auto now = members("k");
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(now[n] == before[n] || now[n] == after[n]) << "k.d0" << n + 1;
  }
}

}  // namespace
