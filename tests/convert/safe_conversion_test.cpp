// Conversions that delete legacy files delete only what the container holds:
// damaged sets (made here, and those of the fixtures folder) are kept with a
// message naming them; sound sets, also with a slot named "", are deleted;
// a conversion killed at any moment leaves no half-deleted set after the
// next run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/container_check.h"
#include "engine/system_calls.h"
#include "convert/conversion.h"
#include "convert/salvage.h"
#include "engine/record_scan.h"
#include "legacy/legacy_fixture.h"
#include "legacy/set_scan.h"
#include "objstore/conversion.h"
#include "objstore/legacy_store.h"
#include "support/test_support.h"
#include "tulvex32/container.h"
#include "tulvex32/fault_injection.h"
#include "tulvex32/services.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

class SafeConversionTest : public testsupport::InScratchDir {
 protected:
  void SetUp() override {
    ftRelease();
    m_set_message_handler(&SafeConversionTest::collect, &messages_);
  }
  void TearDown() override {
    ftRelease();
    m_set_message_handler(nullptr, nullptr);
  }
  static void collect(const char* message, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(message);
  }

  // A set of 12 objects with a number, a text and a list slot each.
  static void make_set(const std::string& base, int objects = 12) {
    ASSERT_EQ(l_obj_initialize_old(), 1);
    ASSERT_EQ(l_obj_create_old(base.c_str()), 1);
    const char* b = base.c_str();
    for (int i = 0; i < objects; ++i) {
      const std::string o = "object" + std::to_string(i);
      ASSERT_EQ(l_obj_create_object_old(b, o.c_str(), i == 0 ? "" : "object0"), 1);
      ASSERT_EQ(l_obj_add_slot_value_n_old(b, o.c_str(), "number", i + 0.25), 1);
      ASSERT_EQ(l_obj_add_slot_value_c_old(b, o.c_str(), "text", ("text of " + o).c_str()), 1);
      ASSERT_EQ(l_obj_add_slot_value_x_old(b, o.c_str(), "list", "one\ntwo"), 1);
    }
    ASSERT_EQ(l_obj_terminate_old(), 1);
  }

  static int members_left(const std::string& base) {
    int left = 0;
    for (int n = 1; n <= 5; ++n) left += fs::exists(base + ".d0" + std::to_string(n)) ? 1 : 0;
    return left;
  }

  bool message_names(const std::string& what) const {
    for (const auto& message : messages_) {
      if (message.find(what) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<std::string> messages_;
};

// Adds a slot record to B.d02 through the engine, with its key in B.d04 or
// without one.
void add_slot_record(const std::string& base, const legacytest::Bytes& record, bool with_key) {
  int instance = isam_open_instance();
  ASSERT_GE(instance, 0);
  const int saved = isam_open_for_update;
  isam_open_for_update = 1;
  int file = isam_open_data_file((base + ".d02").c_str(), instance);
  ASSERT_GE(file, 0);
  isam_set_scramble(file, 1);
  if (with_key) {
    ASSERT_GE(isam_open_index(file, (base + ".d04").c_str(), "y", instance), 0);
  }
  // The key is taken from the record buffer, which is as large as a slot
  // record can be (the legacy store's own buffer).
  legacytest::Bytes bytes(6166, 0);
  std::copy(record.begin(), record.end(), bytes.begin());
  ASSERT_EQ(isam_add_record(file, bytes.data(), static_cast<int>(record.size()), 'y', instance), 0);
  isam_close_file(file, instance);
  isam_release_work_area(instance);
  isam_close_instance(instance);
  isam_open_for_update = saved;
}

// A 'c' slot record of object 1; `claimed` the value length its field gives.
legacytest::Bytes text_slot(const std::string& name, const std::string& value, uint16_t claimed) {
  legacytest::Bytes slot(23 + name.size() + value.size() + 1, 0);
  const uint32_t owner = 1;
  const uint16_t l = static_cast<uint16_t>(name.size());
  std::memcpy(slot.data() + 8, &owner, 4);
  std::memcpy(slot.data() + 14, &l, 2);
  std::memcpy(slot.data() + 16, &claimed, 2);
  slot[18] = 'c';
  std::memcpy(slot.data() + 22, name.data(), name.size());
  std::memcpy(slot.data() + 23 + name.size(), value.data(), value.size());
  return slot;
}

// Every damage here loses something a walk by key would miss or misread:
// the set is kept and the message names the set.
TEST_F(SafeConversionTest, DamagedSetsAreKeptAndTheReasonNamed) {
  struct Damage {
    const char* name;
    std::function<void(const std::string&)> apply;
    const char* reason;  // part of the message
  };
  const std::vector<Damage> damages = {
      {"index misses a record", [](const std::string& b) { add_slot_record(b, text_slot("extra", "v", 1), false); },
       "reached by no key"},
      {"lengths run past the record",
       [](const std::string& b) { add_slot_record(b, text_slot("long", "v", 40), true); }, "run past"},
      {"cut tail", [](const std::string& b) { testsupport::shrink_file(b + ".d02", fs::file_size(b + ".d02") - 5); },
       "the file ends"},
      {"stale header",
       [](const std::string& b) {
         auto bytes = testsupport::read_bytes(b + ".d02");
         bytes[4] -= 1;  // the record count
         testsupport::write_bytes(b + ".d02", bytes);
       },
       "the header counts"},
      {"flipped object record byte", [](const std::string& b) { testsupport::flip_byte(b + ".d01", 24); },
       "s.d01"},
      {"flipped slot record byte", [](const std::string& b) { testsupport::flip_byte(b + ".d02", 24 + 3 + 18); },
       "s.d02"},
      {"flipped control file version", [](const std::string& b) { testsupport::flip_byte(b + ".d05", 25); },
       "version"},
      {"object index missing", [](const std::string& b) { fs::remove(b + ".d03"); }, "missing"},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    messages_.clear();
    make_set("s");
    damage.apply("s");
    ftConvertOneDOFile("s.wfz", 1);
    EXPECT_EQ(members_left("s"), std::string(damage.name) == "object index missing" ? 4 : 5);
    EXPECT_TRUE(message_names("'s'")) << (messages_.empty() ? "no message" : messages_.back());
    EXPECT_TRUE(message_names(damage.reason)) << (messages_.empty() ? "no message" : messages_.back());
    for (int n = 1; n <= 5; ++n) fs::remove("s.d0" + std::to_string(n));
    fs::remove("s.wfz");
  }
}

// Bytes flipped anywhere in any member: either the set stays whole on disk,
// or the container holds every object and slot of the set as it was.
TEST_F(SafeConversionTest, FlippedBytesNeverLoseWhatTheSetHeld) {
  make_set("orig", 6);
  const legacy::SetScan original = legacy::scan_file_set("orig");
  ASSERT_TRUE(original.sound()) << original.problems().front();
  for (int member = 1; member <= 5; ++member) {
    const auto size = fs::file_size("orig.d0" + std::to_string(member));
    for (size_t step = 1; step <= 6; ++step) {
      const size_t offset = size * step / 7;
      SCOPED_TRACE("member " + std::to_string(member) + " offset " + std::to_string(offset));
      for (int n = 1; n <= 5; ++n) fs::copy_file("orig.d0" + std::to_string(n), "s.d0" + std::to_string(n), fs::copy_options::overwrite_existing);
      testsupport::flip_byte("s.d0" + std::to_string(member), offset);
      ftConvertOneDOFile("s.wfz", 1);
      if (members_left("s") == 0) {
        legacy::SetScan as_was = original;
        const auto check = objstore::convert::check_container("s.wfz", "s", as_was);
        EXPECT_TRUE(check.differences.empty()) << check.differences.front();
      } else {
        EXPECT_EQ(members_left("s"), 5);
      }
      fs::remove("s.wfz");
    }
  }
}

TEST_F(SafeConversionTest, ReproducerSetsAreKept) {
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    if (!fs::exists(entry.path() / "s.d01")) continue;
    SCOPED_TRACE(entry.path().filename().string());
    messages_.clear();
    const fs::path here = fs::current_path() / entry.path().filename();
    fs::copy(entry.path(), here);
    for (const auto& file : fs::directory_iterator(here)) fs::permissions(file.path(), fs::perms::owner_write, fs::perm_options::add);
    ftConvertLibraryDirectory(here.c_str());
    EXPECT_EQ(members_left((here / "s").string()), 5);
    EXPECT_TRUE(message_names("'s'"));
  }
}

// Undamaged sets go, also with a slot named "" and every value kind; the
// container read from disk holds everything.
TEST_F(SafeConversionTest, SoundSetsAreDeletedWithEverySlotWhateverItsName) {
  make_set("s", 3);
  ASSERT_EQ(l_obj_initialize_old(), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("s", "object1", "", 2.5), 1);
  ASSERT_EQ(l_obj_terminate_old(), 1);
  const legacy::SetScan before = legacy::scan_file_set("s");
  ASSERT_TRUE(before.sound());
  ASSERT_EQ(before.slot_count(), 10u);
  ftConvertOneDOFile("s.wfz", 1);
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_EQ(members_left("s"), 0);
  EXPECT_TRUE(objstore::convert::check_container("s.wfz", "s", before).differences.empty());
}

// 1e38 is the current store's "no number": the set is kept and says why.
TEST_F(SafeConversionTest, ANumberOf1e38KeepsTheSet) {
  make_set("s", 1);
  ASSERT_EQ(l_obj_initialize_old(), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("s", "object0", "e", 1e38), 1);
  ASSERT_EQ(l_obj_terminate_old(), 1);
  ftConvertOneDOFile("s.wfz", 1);
  EXPECT_EQ(members_left("s"), 5);
  EXPECT_TRUE(message_names("1e38"));
}

// Each point a killed deletion can stop at is finished by the next run
// when the container holds what is left; not otherwise.
TEST_F(SafeConversionTest, AHalfDeletedSetIsFinishedOnlyWhenItsContainerHoldsTheRest) {
  for (int gone : {2, 3, 4}) {  // indexes gone; then the slot data; then the object data too
    SCOPED_TRACE(gone);
    messages_.clear();
    make_set("s", 3);
    ASSERT_EQ(objstore::convert::convert_file(fs::absolute("s.wfz").string(), objstore::convert::LegacyFiles::kCompare)
                  .verified(),
              true);
    const int order[] = {3, 4, 2, 1};
    for (int i = 0; i < gone; ++i) fs::remove("s.d0" + std::to_string(order[i]));
    ftConvertOneDOFile("s.wfz", 1);
    EXPECT_EQ(members_left("s"), 0);
    EXPECT_TRUE(message_names("the deletion was finished"));
  }
  // A container that lacks an object of what is left: kept.
  make_set("t", 3);
  make_set("other", 2);
  ASSERT_TRUE(objstore::convert::convert_file(fs::absolute("other.wfz").string(),
                                              objstore::convert::LegacyFiles::kCompare)
                  .verified());
  fs::rename("other.wfz", "t.wfz");
  fs::remove("t.d03");
  fs::remove("t.d04");
  messages_.clear();
  ftConvertOneDOFile("t.wfz", 1);
  EXPECT_EQ(members_left("t"), 3);
  EXPECT_TRUE(message_names("'t'"));
}

// A child converting a library directory of four sets is killed: after
// `delay_us`, or (with `at_call` 0 or more) by itself at that engine system
// call or at that call of the container's durable write. A second run then
// leaves every set either whole on disk or gone with its container holding
// it, never half deleted.
long g_kill_at = -1;
isam::FaultAction kill_at_engine_call(isam::SystemCall, size_t) {
  if (g_kill_at-- == 0) raise(SIGKILL);
  return {};
}
int kill_at_container_call(ft_system_call, void*) {
  if (g_kill_at-- == 0) raise(SIGKILL);
  return 0;
}

void convert_killed(const fs::path& directory, int delay_us, long at_call, bool container_calls) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_kill_at = at_call;
    if (at_call >= 0 && container_calls) ft_set_system_call_hook(kill_at_container_call, nullptr);
    if (at_call >= 0 && !container_calls) isam::set_fault_hook(kill_at_engine_call);
    ftConvertLibraryDirectory(directory.c_str());
    _exit(0);
  }
  if (at_call == -1) {
    usleep(static_cast<useconds_t>(delay_us));
    kill(child, SIGKILL);
  }
  waitpid(child, nullptr, 0);
}

TEST_F(SafeConversionTest, AKilledLibraryConversionLosesNothing) {
  const fs::path directory = fs::current_path() / "library";
  struct Kill {
    int delay_us;
    long at_call;
    bool container_calls;
  };
  std::vector<Kill> kills;
  for (int delay_us : {0, 1000, 5000}) kills.push_back({delay_us, -1, false});
  for (long call = 0; call < 600; call += 37) kills.push_back({0, call, false});
  for (long call = 0; call < 24; call += 1) kills.push_back({0, call, true});
  for (const Kill& kill_point : kills) {
    SCOPED_TRACE(std::to_string(kill_point.delay_us) + " us, call " + std::to_string(kill_point.at_call) +
                 (kill_point.container_calls ? " of the container" : " of the engine"));
    fs::remove_all(directory);
    fs::create_directories(directory);
    std::vector<legacy::SetScan> scans;
    for (int i = 0; i < 4; ++i) {
      const std::string base = (directory / ("set" + std::to_string(i))).string();
      make_set(base, 4);
      scans.push_back(legacy::scan_file_set(base));
    }
    convert_killed(directory, kill_point.delay_us, kill_point.at_call, kill_point.container_calls);
    convert_killed(directory, 0, -2, false);  // the second run, whole
    for (int i = 0; i < 4; ++i) {
      const std::string name = "set" + std::to_string(i);
      const std::string base = (directory / name).string();
      const int left = members_left(base);
      EXPECT_TRUE(left == 0 || left == 5) << name << ": " << left;
      if (left == 0) {
        EXPECT_TRUE(objstore::convert::check_container(base + ".wfz", name, scans[i]).differences.empty()) << name;
      }
    }
  }
}

}  // namespace

namespace {

std::atomic<long> g_calls_left{-1};
isam::FaultAction fail_from_nth(isam::SystemCall call, size_t) {
  isam::FaultAction action;
  if (call == isam::SystemCall::kRead && g_calls_left.fetch_sub(1) == 0) action.fail = true;
  return action;
}

// A read of the engine that fails at any point of a conversion with
// deletion: the set is kept whole, or its container holds all of it.
TEST_F(SafeConversionTest, AFailedReadNeverCostsARecord) {
  make_set("orig", 4);
  const legacy::SetScan original = legacy::scan_file_set("orig");
  ASSERT_TRUE(original.sound());
  bool kept_once = false, deleted_once = false;
  for (long nth = 0; nth < 400; nth += 7) {
    SCOPED_TRACE(nth);
    for (int n = 1; n <= 5; ++n) {
      fs::copy_file("orig.d0" + std::to_string(n), "s.d0" + std::to_string(n), fs::copy_options::overwrite_existing);
    }
    fs::remove("s.wfz");
    g_calls_left = nth;
    isam::set_fault_hook(fail_from_nth);
    ftConvertOneDOFile(fs::absolute("s.wfz").c_str(), 1);
    isam::set_fault_hook(nullptr);
    const int left = members_left("s");
    if (left == 0) {
      EXPECT_TRUE(objstore::convert::check_container("s.wfz", "s", original).differences.empty());
      deleted_once = true;
    } else {
      EXPECT_EQ(left, 5);
      kept_once = true;
    }
  }
  EXPECT_TRUE(kept_once && deleted_once);
}

}  // namespace

namespace {

// Salvage reads on behind a record whose header is overwritten: only that
// record is lost, and the legacy files stay as they were.
TEST_F(SafeConversionTest, SalvageReadsOnBehindDamagedBytes) {
  make_set("s", 12);
  const isam::DataFileScan slots = isam::scan_data_file("s.d02", true);
  ASSERT_EQ(slots.records.size(), 36u);
  auto bytes = testsupport::read_bytes("s.d02");
  const size_t at = static_cast<size_t>(slots.records[10].offset);
  bytes[at] = bytes[at + 1] = bytes[at + 2] = 0xEE;
  testsupport::write_bytes("s.d02", bytes);
  const auto before = testsupport::read_bytes("s.d02");
  const objstore::convert::Salvage salvage = objstore::convert::salvage_file_set("s", "rescued.wfz");
  EXPECT_TRUE(salvage.written);
  EXPECT_EQ(salvage.objects, 12u);
  EXPECT_EQ(salvage.slots, 35u);
  ASSERT_FALSE(salvage.problems.empty());
  EXPECT_NE(salvage.problems.front().find("25 records were read behind them"), std::string::npos) << salvage.problems.front();
  EXPECT_EQ(testsupport::read_bytes("s.d02"), before);
}

}  // namespace
