// A process writing a file set through the legacy exports is killed (SIGKILL)
// at many moments: at random system calls of its requests, at every engine
// file call, rename and flush of its shut-down (close, compaction, index
// rebuild), at random times chosen by the parent, and during the recovery
// that follows. Each time the set must open, hold every request the child
// acknowledged with its value (the request in flight done whole or not at
// all), check sound, and give a new object a number no live record uses.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <random>
#include <set>
#include <thread>

#include "engine/record_scan.h"
#include "engine/system_calls.h"
#include "legacy/file_set_check.h"
#include "legacy_fixture.h"
#include "tulvex32/services.h"

namespace {

using namespace legacytest;
namespace fs = std::filesystem;

constexpr const char* kSet = "crash";

// ---- the requests and their model -----------------------------------------

enum class Op { kCreateObject, kDeleteObject, kCreateSlot, kText, kNumber, kList, kAddList, kClear, kDeleteSlot,
                kSetType, kAppendType };

struct Request {
  Op op;
  std::string object, slot, text;
  double number = 0;
};

struct SlotValue {
  char kind = 'c';
  std::string text;
  double number = 0;
};

struct ObjectModel {
  std::string type;
  std::map<std::string, SlotValue> slots;
};

using Model = std::map<std::string, ObjectModel>;

void apply_request(Model& model, const Request& q) {
  switch (q.op) {
    case Op::kCreateObject: model[q.object] = ObjectModel{}; return;
    case Op::kDeleteObject: model.erase(q.object); return;
    default: break;
  }
  ObjectModel& object = model.at(q.object);
  SlotValue& slot = object.slots[q.slot];
  switch (q.op) {
    case Op::kCreateSlot:
    case Op::kClear: slot = SlotValue{}; break;
    case Op::kText: slot = {'c', q.text, 0}; break;
    case Op::kNumber: slot = {'f', "", q.number}; break;
    case Op::kList: slot = {'x', q.text, 0}; break;
    case Op::kAddList:
      if ((slot.kind == 'c' || slot.kind == 'x') && !slot.text.empty())
        slot = {'x', slot.text + "\n" + q.text, 0};
      else
        slot = {'x', q.text, 0};
      break;
    case Op::kDeleteSlot: object.slots.erase(q.slot); break;
    case Op::kSetType:
      object.slots.erase(q.slot);
      object.type = q.text;
      break;
    case Op::kAppendType:
      object.slots.erase(q.slot);
      object.type = object.type.empty() ? q.text : object.type + "\n" + q.text;
      break;
    default: break;
  }
}

// A sequence of requests that all succeed, made from a seed: objects O0..O9,
// slots s0..s5, texts short and long (records written in one transfer and in
// several), numbers, lists that grow, type texts.
std::vector<Request> make_requests(unsigned seed, int count, Model model) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<Request> requests;
  while (static_cast<int>(requests.size()) < count) {
    std::vector<std::string> live;
    for (const auto& [name, object] : model) live.push_back(name);
    Request q{Op::kCreateObject, "", "", "", 0};
    int choice = pick(20);
    if (live.size() < 3 || (choice == 0 && live.size() < 10)) {
      std::string name;
      do name = "O" + std::to_string(pick(10));
      while (model.count(name) != 0);
      q.object = name;
    } else {
      q.object = live[static_cast<size_t>(pick(static_cast<int>(live.size())))];
      q.slot = "s" + std::to_string(pick(6));
      const ObjectModel& object = model.at(q.object);
      bool present = object.slots.count(q.slot) != 0;
      std::string word = "v" + std::to_string(pick(1000));
      switch (choice) {
        case 1: q.op = Op::kDeleteObject; break;
        case 2:
        case 3: q.op = present ? Op::kClear : Op::kCreateSlot; break;
        case 4:
        case 5: q.op = Op::kText, q.text = word; break;
        case 6: q.op = Op::kText, q.text = std::string(4200 + pick(1500), static_cast<char>('a' + pick(26))); break;
        case 7:
        case 8: q.op = Op::kNumber, q.number = pick(100000) / 8.0; break;
        case 9: q.op = Op::kList, q.text = word + "\nw"; break;
        case 10:
        case 11:
          q.op = present && object.slots.at(q.slot).text.size() > 3000 ? Op::kList : Op::kAddList;
          q.text = word;
          break;
        case 12:
        case 13: q.op = present ? Op::kDeleteSlot : Op::kCreateSlot; break;
        case 14: q.op = Op::kSetType, q.slot = "type", q.text = "P" + std::to_string(pick(5)); break;
        case 15:
          q.op = object.type.size() > 100 ? Op::kSetType : Op::kAppendType;
          q.slot = "type";
          q.text = "Q" + std::to_string(pick(5));
          break;
        default: q.op = Op::kText, q.text = word; break;
      }
    }
    apply_request(model, q);
    requests.push_back(q);
  }
  return requests;
}

// The export's result; 1 is success (deleting an object without slots
// answers 0 with status 3).
int perform(const Request& q) {
  const char* o = q.object.c_str();
  const char* s = q.slot.c_str();
  const char* t = q.text.c_str();
  switch (q.op) {
    case Op::kCreateObject: return l_obj_create_object_old(kSet, o, "");
    case Op::kDeleteObject:
      return l_obj_delete_object_old(kSet, o) == 1 || l_obj_get_error_number_old() == 3 ? 1 : 0;
    case Op::kCreateSlot: return l_obj_create_slot_old(kSet, o, s);
    case Op::kText: return l_obj_replace_slot_value_c_old(kSet, o, s, t);
    case Op::kNumber: return l_obj_replace_slot_value_n_old(kSet, o, s, q.number);
    case Op::kList: return l_obj_replace_slot_value_x_old(kSet, o, s, t);
    case Op::kAddList: return l_obj_add_slot_value_x_old(kSet, o, s, t);
    case Op::kClear: return l_obj_delete_slot_value_old(kSet, o, s, "");
    case Op::kDeleteSlot: return l_obj_delete_slot_old(kSet, o, s);
    case Op::kSetType: return l_obj_replace_slot_value_c_old(kSet, o, "type", t);
    case Op::kAppendType: return l_obj_add_slot_value_x_old(kSet, o, "type", t);
  }
  return 0;
}

// ---- reading a set back ---------------------------------------------------

std::set<std::string> split(const std::string& list) {
  std::set<std::string> names;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    names.insert(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// "" when the set holds exactly the model, else the first difference.
std::string differences(const Model& model) {
  std::vector<char> out(65536, '\0');
  std::set<std::string> listed;
  if (l_obj_get_objects_old(kSet, out.data(), static_cast<int>(out.size())) == 1) listed = split(out.data());
  else if (l_obj_get_error_number_old() != 1) return "listing failed: " + std::to_string(l_obj_get_error_number_old());
  std::set<std::string> expected;
  for (const auto& [name, object] : model) expected.insert(name);
  if (listed != expected) return "objects differ";
  for (const auto& [name, object] : model) {
    Value type = get_value(kSet, name.c_str(), "type");
    if (object.type.empty() ? type.ok != 0 : (type.ok == 0 || type.text != object.type)) return name + ": type";
    std::set<std::string> slots;
    std::string list = slots_of(kSet, name.c_str());
    if (list.rfind("<status", 0) != 0) slots = split(list);
    std::set<std::string> wanted;
    for (const auto& [slot, value] : object.slots) wanted.insert(slot);
    if (slots != wanted) return name + ": slots " + list;
    for (const auto& [slot, value] : object.slots) {
      Value got = get_value(kSet, name.c_str(), slot.c_str());
      bool same = got.ok == 1 && got.kind == value.kind &&
                  (value.kind == 'f' ? got.number == value.number : got.text == value.text);
      if (!same) return name + "." + slot + ": value";
    }
  }
  return "";
}

std::vector<std::string>& messages() {
  static std::vector<std::string> list;
  return list;
}

void keep_message(const char* message, void*) { messages().emplace_back(message); }

bool said(const std::string& words) {
  for (const std::string& m : messages())
    if (m.find(words) != std::string::npos) return true;
  return false;
}

using Snapshot = std::map<std::string, Bytes>;

Snapshot take_snapshot() {
  Snapshot files;
  for (const auto& entry : fs::directory_iterator(fs::current_path()))
    if (entry.path().filename().string().rfind(std::string(kSet) + ".", 0) == 0)
      files[entry.path().filename().string()] = testsupport::read_bytes(entry.path());
  return files;
}

void restore(const Snapshot& files) {
  for (const auto& entry : fs::directory_iterator(fs::current_path()))
    if (entry.path().filename().string().rfind(std::string(kSet) + ".", 0) == 0) fs::remove(entry.path());
  for (const auto& [name, bytes] : files) testsupport::write_bytes(name, bytes);
}

// ---- the child --------------------------------------------------------------

// Reports travel as pairs of numbers: an acknowledged request (kAck, its
// index), or the system calls counted up to the end of a phase.
enum Report : int64_t { kAck = 1, kRequestsDone = 2, kShutDown = 3 };

int64_t g_calls = 0;
int64_t g_kill_at = 0;  // 0: count only
// One-byte writes: the status byte stored after a record's bytes in a file
// grown ahead, and delete marks. The child is killed at this one (0: none).
int64_t g_one_byte_writes = 0;
int64_t g_kill_at_one_byte_write = 0;

isam::FaultAction count_or_kill(isam::SystemCall call, size_t length) {
  if (call == isam::SystemCall::kWrite && length == 1 && ++g_one_byte_writes == g_kill_at_one_byte_write)
    raise(SIGKILL);
  if (++g_calls == g_kill_at) raise(SIGKILL);
  return {};
}

void report(int fd, int64_t what, int64_t value) {
  int64_t pair[3] = {what, value, g_calls};
  if (write(fd, pair, sizeof pair) != static_cast<ssize_t>(sizeof pair)) _exit(4);
}

// What the parent learnt from one child.
struct ChildRun {
  int acknowledged = 0;
  bool finished = false;
  int64_t requests_calls = 0;
  int64_t shutdown_calls = 0;
  std::vector<int64_t> calls_at_ack;  // system calls made up to each acknowledgement
};

enum class Phase { kRequests, kRecovery, kCreate };

// Runs a child that either writes `requests` to the set and shuts the store
// down, or opens the set and makes one request (the recovery); it is killed
// at system call `kill_at` (0: never) or, with `kill_after`, by the parent.
ChildRun run_child(const std::vector<Request>& requests, Phase phase, int64_t kill_at,
              std::chrono::microseconds kill_after = std::chrono::microseconds(0)) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    g_calls = 0;
    g_kill_at = kill_at;
    g_one_byte_writes = 0;
    isam::set_fault_hook(count_or_kill);
    if (l_obj_initialize_old() != 1) _exit(3);
    if (phase == Phase::kCreate) {
      l_obj_create_old(kSet);
      report(pipe_fds[1], kRequestsDone, g_calls);
      _exit(0);
    }
    if (phase == Phase::kRecovery) {
      l_obj_open_old(kSet);
      l_obj_exists_old(kSet, "O0");
      report(pipe_fds[1], kRequestsDone, g_calls);
      _exit(0);
    }
    for (size_t i = 0; i < requests.size(); ++i) {
      if (perform(requests[i]) != 1) _exit(5);
      report(pipe_fds[1], kAck, static_cast<int64_t>(i));
    }
    report(pipe_fds[1], kRequestsDone, g_calls);
    l_obj_terminate_old();
    report(pipe_fds[1], kShutDown, g_calls);
    _exit(0);
  }
  close(pipe_fds[1]);
  if (kill_after.count() > 0) {
    std::this_thread::sleep_for(kill_after);
    kill(child, SIGKILL);
  }
  ChildRun run;
  int64_t pair[3];
  int64_t requests_calls = 0;
  while (read(pipe_fds[0], pair, sizeof pair) == static_cast<ssize_t>(sizeof pair)) {
    if (pair[0] == kAck) {
      run.acknowledged = static_cast<int>(pair[1]) + 1;
      run.calls_at_ack.push_back(pair[2]);
    }
    if (pair[0] == kRequestsDone) run.requests_calls = requests_calls = pair[1];
    if (pair[0] == kShutDown) {
      run.shutdown_calls = pair[1] - requests_calls;
      run.finished = true;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  EXPECT_TRUE(exited || killed) << "child ended with " << status;
  return run;
}

class CrashTest : public testsupport::InScratchDir {
 protected:
  void SetUp() override {
    m_set_message_handler(keep_message, nullptr);
    messages().clear();
    // A first session, closed cleanly: the killed ones work on a set that
    // already holds objects, slots and deleted records.
    ASSERT_EQ(l_obj_initialize_old(), 1);
    ASSERT_EQ(l_obj_create_old(kSet), 1);
    for (const Request& q : make_requests(7, 30, base_model_)) {
      ASSERT_EQ(perform(q), 1);
      apply_request(base_model_, q);
    }
    l_obj_terminate_old();
    base_ = take_snapshot();
  }
  void TearDown() override { m_set_message_handler(nullptr, nullptr); }

  // The model after the first `n` requests.
  Model model_after(const std::vector<Request>& requests, int n) const {
    Model model = base_model_;
    for (int i = 0; i < n && i < static_cast<int>(requests.size()); ++i) apply_request(model, requests[static_cast<size_t>(i)]);
    return model;
  }

  // Opens the set after a child, checks it against what was acknowledged,
  // adds an object, and checks the set's files.
  void verify(const std::vector<Request>& requests, const ChildRun& run, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(l_obj_initialize_old(), 1);
    ASSERT_EQ(l_obj_open_old(kSet), 1);
    int done = run.finished ? static_cast<int>(requests.size()) : run.acknowledged;
    std::string acknowledged = differences(model_after(requests, done));
    if (!acknowledged.empty() && done < static_cast<int>(requests.size())) {
      // The request in flight may be there, whole.
      std::string with_next = differences(model_after(requests, done + 1));
      EXPECT_EQ(with_next, "") << "after " << done << " requests: " << acknowledged;
    } else {
      EXPECT_EQ(acknowledged, "") << "after " << done << " requests";
    }
    EXPECT_EQ(l_obj_create_object_old(kSet, "fresh", ""), 1);
    EXPECT_EQ(slots_of(kSet, "fresh"), "<status 3>");
    l_obj_terminate_old();

    ASSERT_EQ(l_obj_initialize_old(), 1);
    legacy::FileSetCheck check = legacy::check_file_set(kSet);
    l_obj_terminate_old();
    EXPECT_EQ(check.verdict, legacy::CheckVerdict::kSound) << (check.findings.empty() ? "" : check.findings[0]);
    std::multiset<uint32_t> numbers;
    for (const RawRecord& record : read_data_file(std::string(kSet) + ".d01"))
      if (!record.deleted) numbers.insert(u32(record.data, 0));
    for (uint32_t number : numbers) EXPECT_EQ(numbers.count(number), 1u) << "object number " << number;
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
      EXPECT_NE(entry.path().extension(), ".new") << entry.path();
  }

  Model base_model_;
  Snapshot base_;
};

TEST_F(CrashTest, EveryAcknowledgedRequestSurvivesAKillAnywhere) {
  const std::vector<Request> requests = make_requests(11, 40, base_model_);
  restore(base_);
  const ChildRun dry = run_child(requests, Phase::kRequests, 0);
  ASSERT_TRUE(dry.finished);
  ASSERT_GT(dry.shutdown_calls, 10);
  verify(requests, dry, "no kill");

  // Kill points: random system calls of the requests, every call of the
  // first request of each kind that writes several records (a value
  // rewritten, a type changed, an object deleted with its slots), and every
  // call of the shut-down (closes, compaction into new files, index builds,
  // renames, flushes).
  std::vector<int64_t> kill_points;
  std::mt19937 random(5);
  for (int i = 0; i < 30; ++i) kill_points.push_back(1 + static_cast<int64_t>(random() % dry.requests_calls));
  std::set<Op> covered;
  Model model = base_model_;
  apply_request(model, requests[0]);
  for (size_t i = 1; i < requests.size(); ++i) {
    const Request& q = requests[i];
    bool rewrites = q.op == Op::kSetType || q.op == Op::kAppendType ||
                    (q.op == Op::kDeleteObject && !model.at(q.object).slots.empty()) ||
                    ((q.op == Op::kText || q.op == Op::kAddList || q.op == Op::kClear) &&
                     model.at(q.object).slots.count(q.slot) != 0);
    if (rewrites && covered.insert(q.op).second)
      for (int64_t n = dry.calls_at_ack[i - 1] + 1; n <= dry.calls_at_ack[i]; ++n) kill_points.push_back(n);
    apply_request(model, q);
  }
  EXPECT_GE(covered.size(), 4u);
  for (int64_t n = 1; n <= dry.shutdown_calls; ++n) kill_points.push_back(dry.requests_calls + n);
  for (int64_t kill_at : kill_points) {
    restore(base_);
    ChildRun run = run_child(requests, Phase::kRequests, kill_at);
    EXPECT_FALSE(run.finished) << "call " << kill_at;
    verify(requests, run, "killed at call " + std::to_string(kill_at));
    if (HasFatalFailure() || HasFailure()) return;
  }
}

// Killed with a record's bytes stored and its status byte not yet, at every
// such point of the requests: what the data files hold after the last whole
// record is unused space to the conversion's scan, and recovery cuts it.
TEST_F(CrashTest, AKillBeforeARecordsStatusByteLosesNothing) {
  const std::vector<Request> requests = make_requests(31, 40, base_model_);
  int kills = 0;
  for (int64_t n = 1;; ++n) {
    restore(base_);
    g_kill_at_one_byte_write = n;
    ChildRun run = run_child(requests, Phase::kRequests, 0);
    g_kill_at_one_byte_write = 0;
    if (run.finished) break;
    ++kills;
    for (const char* member : {".d01", ".d02"}) {
      isam::DataFileScan scan = isam::scan_data_file(std::string(kSet) + member, true);
      EXPECT_TRUE(scan.records_whole()) << member << " after kill " << n << ": " << scan.stop;
    }
    verify(requests, run, "killed at one-byte write " + std::to_string(n));
    if (HasFailure()) return;
  }
  EXPECT_GE(kills, 40);
}

TEST_F(CrashTest, KillsAtRandomTimesLoseNothingAcknowledged) {
  const std::vector<Request> requests = make_requests(13, 40, base_model_);
  restore(base_);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_child(requests, Phase::kRequests, 0).finished);
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(17);
  for (int i = 0; i < 12; ++i) {
    restore(base_);
    auto after = std::chrono::microseconds(1 + static_cast<int64_t>(random() % static_cast<uint64_t>(took.count() + 1)));
    ChildRun run = run_child(requests, Phase::kRequests, 0, after);
    verify(requests, run, "killed after " + std::to_string(after.count()) + " us");
    if (HasFailure()) return;
  }
}

TEST_F(CrashTest, ARecoveryKilledAnywhereRunsAgain) {
  const std::vector<Request> requests = make_requests(19, 40, base_model_);
  restore(base_);
  const ChildRun dry = run_child(requests, Phase::kRequests, 0);
  ASSERT_TRUE(dry.finished);
  restore(base_);
  const ChildRun killed = run_child(requests, Phase::kRequests, dry.requests_calls * 2 / 3);
  ASSERT_FALSE(killed.finished);
  const Snapshot left = take_snapshot();
  const ChildRun recovery = run_child({}, Phase::kRecovery, 0);
  ASSERT_GT(recovery.requests_calls, 10);
  for (int64_t n = 1; n <= recovery.requests_calls; ++n) {
    restore(left);
    run_child({}, Phase::kRecovery, n);
    verify(requests, killed, "recovery killed at call " + std::to_string(n));
    if (HasFailure()) return;
  }
}

// A set left by a killed writer: a read-only open refuses it and changes
// nothing; the next open for update recovers it and says so.
TEST_F(CrashTest, AnUncleanSetIsRefusedReadOnlyAndRecoveredForUpdate) {
  const std::vector<Request> requests = make_requests(23, 20, base_model_);
  restore(base_);
  const ChildRun dry = run_child(requests, Phase::kRequests, 0);
  restore(base_);
  const ChildRun killed = run_child(requests, Phase::kRequests, dry.requests_calls - 1);
  ASSERT_FALSE(killed.finished);
  const Snapshot left = take_snapshot();
  Bytes control = left.at(std::string(kSet) + ".d05");
  ASSERT_NE(std::vector<unsigned char>(control.begin(), control.begin() + 8), Bytes(8, 0)) << "the mark is set";

  ASSERT_EQ(l_obj_initialize_old(), 1);
  ASSERT_EQ(l_obj_open_for_read_old(kSet), 1);
  // The export answers as for every set the manager cannot open (26); the
  // open itself (command 22) gives 25.
  EXPECT_EQ(l_obj_exists_old(kSet, "O0"), 0);
  {
    std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
    obj_file_set descriptor{};
    descriptor.for_update = 0;
    std::string path = (fs::current_path() / kSet).string();
    EXPECT_EQ(legacy::obj_open_callback(path.c_str(), &descriptor, 0), 0);
    EXPECT_EQ(legacy::request_block()->status, 25u);
    legacy::request_block()->file_set = &legacy::work_file_set();
  }
  l_obj_terminate_old();
  EXPECT_TRUE(said("was not closed cleanly; open it for update to recover it"));
  EXPECT_EQ(take_snapshot(), left);

  messages().clear();
  verify(requests, killed, "opened for update");
  EXPECT_TRUE(said("file set ") && said("was not closed cleanly and has been recovered"));
  // The clean close after it leaves the mark clear.
  Bytes closed = testsupport::read_bytes(std::string(kSet) + ".d05");
  EXPECT_EQ(std::vector<unsigned char>(closed.begin(), closed.begin() + 8), Bytes(8, 0));
}

}  // namespace

namespace {

// Recovery takes only what a killed write leaves at the end of a data file
// for a record cut short; a record damaged before the end is no such thing,
// and the set is refused, unchanged, for fix files to repair.
TEST_F(CrashTest, RecoveryRefusesADataFileDamagedBeforeItsEnd) {
  const std::vector<Request> requests = make_requests(29, 20, base_model_);
  restore(base_);
  const ChildRun dry = run_child(requests, Phase::kRequests, 0);
  restore(base_);
  ASSERT_FALSE(run_child(requests, Phase::kRequests, dry.requests_calls - 1).finished);
  std::vector<RawRecord> slots = read_data_file(std::string(kSet) + ".d02");
  ASSERT_GT(slots.size(), 4u);
  testsupport::flip_byte(std::string(kSet) + ".d02", slots[2].offset);
  const Snapshot damaged = take_snapshot();

  ASSERT_EQ(l_obj_initialize_old(), 1);
  ASSERT_EQ(l_obj_open_old(kSet), 1);
  EXPECT_EQ(l_obj_exists_old(kSet, "O0"), 0);
  l_obj_terminate_old();
  EXPECT_TRUE(said("was not closed cleanly and cannot be recovered: the slot data file is damaged"));
  EXPECT_EQ(take_snapshot(), damaged);
}

}  // namespace

namespace {

// The upgrade of an older version at open, killed at every engine call and
// rename: the next open upgrades the set from the untouched copies of its
// originals, and the copies are never overwritten by a half-upgraded file.
TEST_F(CrashTest, AnUpgradeKilledAnywhereIsMadeAgainFromTheOriginals) {
  const std::vector<OldObject> old = {
      {1, "beam", "steel\nmember", {{"Width", 'c', "wide"}, {"length", 'f', "", 2.5}, {"parts", 'x', "bolt\nnut"}}},
      {2, "steel", "", {{"density", 'f', "", 7.85}, {"grade", 'c', "S355"}, {"note", 'c', ""}}},
      {4, "member", "x", {}},
  };
  Model model;
  for (const OldObject& object : old) {
    model[object.name].type = object.type;
    for (const OldSlot& slot : object.slots)
      model[object.name].slots[slot.name] = {slot.kind, slot.value, slot.kind == 'f' ? slot.number : 0};
  }
  const std::string base = (fs::current_path() / kSet).string();
  for (uint32_t version : {7839u, 13909u}) {
    SCOPED_TRACE(version);
    restore({});
    write_old_set(base, version, old);
    ASSERT_FALSE(HasFatalFailure());
    const Snapshot original = take_snapshot();
    const ChildRun dry = run_child({}, Phase::kRecovery, 0);
    ASSERT_GT(dry.requests_calls, 10);
    for (int64_t n = 1; n <= dry.requests_calls; ++n) {
      SCOPED_TRACE("upgrade killed at call " + std::to_string(n));
      restore(original);
      run_child({}, Phase::kRecovery, n);
      for (const auto& [name, bytes] : take_snapshot()) {
        if (name.find(".b0") != std::string::npos) {
          EXPECT_EQ(bytes, original.at(std::string(kSet) + ".d0" + name.substr(name.size() - 1))) << name;
        }
      }
      ASSERT_EQ(l_obj_initialize_old(), 1);
      ASSERT_EQ(l_obj_open_old(kSet), 1);
      EXPECT_EQ(differences(model), "");
      l_obj_terminate_old();
      EXPECT_EQ(read_control(kSet).version, 7840u);
      EXPECT_EQ(read_control(kSet).bytes[8], 0) << "the upgrade mark is cleared";
      if (HasFailure()) return;
    }
  }
}

}  // namespace

namespace {

// A create killed anywhere leaves no set, or an empty one that opens and
// checks sound: the control file appears last, whole.
TEST_F(CrashTest, ACreateKilledAnywhereLeavesNoSetOrAWholeOne) {
  restore({});
  const ChildRun dry = run_child({}, Phase::kCreate, 0);
  ASSERT_GT(dry.requests_calls, 5);
  for (int64_t n = 1; n <= dry.requests_calls; ++n) {
    SCOPED_TRACE("create killed at call " + std::to_string(n));
    restore({});
    run_child({}, Phase::kCreate, n);
    if (!fs::exists(std::string(kSet) + ".d05")) continue;
    ASSERT_EQ(l_obj_initialize_old(), 1);
    ASSERT_EQ(l_obj_open_old(kSet), 1);
    EXPECT_EQ(differences(Model{}), "");
    EXPECT_EQ(l_obj_create_object_old(kSet, "fresh", ""), 1);
    l_obj_terminate_old();
    if (HasFailure()) return;
  }
}

}  // namespace
