// Engine writes, seeks and truncations that fail or come up short: every one
// gives a status, and the files open again afterwards.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/system_calls.h"
#include "engine_fixture.h"

using enginetest::EngineTest;
using enginetest::key_def;
using isam::FaultAction;
using isam::SystemCall;

namespace {

// The call to spoil: the nth of its kind from the moment it is armed.
struct Plan {
  SystemCall call = SystemCall::kWrite;
  int nth = 0;
  bool short_write = false;
  int seen = 0;
  bool hit = false;
};
// The hook is a plain function with no context argument, so its plan and its counters live here;
// the test resets them before each run.
Plan g_plan;

FaultAction spoil(SystemCall call, size_t length) {
  // The && leaves seen alone for calls of another kind, and the comparison with nth spoils a
  // single call per plan. An empty FaultAction lets the call through.
  if (call != g_plan.call || ++g_plan.seen != g_plan.nth) return {};
  g_plan.hit = true;
  // A 6-byte write is cut to 3. Half of a 1-byte write would be 0 bytes, so that one fails
  // outright instead.
  if (g_plan.short_write && length >= 2) return {false, length / 2};
  return {true, 0};
}

class Faults : public EngineTest {
 protected:
  // The hook goes first, because the closes in the base TearDown would otherwise still pass
  // through spoil.
  void TearDown() override {
    isam::set_fault_hook(nullptr);
    EngineTest::TearDown();
  }

 public:
  // A data file of 40 records of 6 bytes with an order-2 index, a few of them deleted.
  int build_set(bool with_deletes) {
    int file = isam_create_data_file("s.dat", -1, 0, nullptr, instance_);
    if (file < 0) return file;
    isam_set_scramble(file, 1);
    isam_key_def def = key_def({{'c', 0, 1}}, 2);
    int status = isam_create_index(file, "s.idx", 1, &def, instance_);
    if (status < 0) return status;
    // 7 and 40 share no factor, so each key from 0 to 39 comes up once, out of order: 0, 7, 14,
    // 21, 28, 35, 2 and so on.
    for (int n = 0; n < 40; ++n) {
      unsigned char record[6] = {'r', static_cast<unsigned char>(n * 7 % 40), 1, 2, 3, 4};
      status = isam_add_record(file, record, 6, 'y', instance_);
      if (status < 0) return status;
    }
    // Deletes the 14 keys 0, 3, 6 up to 39. The find must come first, since the delete acts on the
    // record it made current.
    for (unsigned char key = 0; with_deletes && key < 40; key += 3) {
      unsigned char record[6];
      int deleted = 0;
      status = isam_find_by_key(file, 0, 0, &key, record, &deleted, instance_);
      if (status == 0) status = isam_delete_current(file, 0, 0, instance_);
      if (status < 0) return status;
    }
    return file;
  }
  // Reopens what is on disk and walks it; 0 when every file there opens.
  int reopen_and_walk() {
    if (!std::filesystem::exists("s.dat")) return std::filesystem::exists("s.idx") ? -1 : 0;
    int file = isam_open_data_file("s.dat", instance_);
    if (file < 0) return file;
    isam_set_scramble(file, 1);
    std::vector<unsigned char> record(65000);
    int deleted = 0;
    // The guard exceeds the 41 records a scenario can leave, so a cursor that never reaches the
    // end cannot hang the test. The status of the walk is dropped: only the opens decide the
    // result.
    for (int s = isam_read_first(file, record.data(), &deleted, instance_), guard = 0; s == 0 && guard < 100; ++guard)
      s = isam_read_next(file, record.data(), &deleted, instance_);
    int status = 0;
    if (std::filesystem::exists("s.idx")) {
      status = isam_open_index(file, "s.idx", "y", instance_);
      if (status >= 0) {
        for (int s = isam_first_by_key(file, 0, 0, record.data(), &deleted, instance_), guard = 0;
             s == 0 && guard < 100; ++guard)
          s = isam_next_by_key(file, 0, 0, record.data(), &deleted, instance_);
        // A successful open gives a slot number, which the caller must not take for a status.
        status = 0;
      }
    }
    isam_close_file(file, instance_);
    return status;
  }
  // Closes every file left open; the number of closes that failed.
  int close_all() {
    int failed = 0;
    for (int file = 0; file < 200; ++file) {
      int status = isam_close_file(file, instance_);
      // Most of the 200 numbers are unused and answer kFileNotOpen, which is no failed close.
      if (status != 0 && status != isam::kFileNotOpen) ++failed;
    }
    return failed;
  }
};

// The runs are lambdas outside the class and get the fixture as an argument, so build_set has to
// be public.
struct Scenario {
  const char* name;
  std::function<int(Faults&, int instance)> run;  // the first negative status, or 0
};

}  // namespace

TEST_F(Faults, EverySpoiledCallGivesAStatusAndLeavesFilesThatOpen) {
  const Scenario scenarios[] = {
      {"create, add, delete, close",
       [](Faults& t, int instance) {
         int file = t.build_set(true);
         if (file < 0) return file;
         return isam_close_file(file, instance);
       }},
      {"compact and close",
       [](Faults& t, int instance) {
         // The set is built without the hook. Nothing is counted meanwhile, so nth = 1 is the
         // first matching call of the compaction.
         isam::set_fault_hook(nullptr);
         int file = t.build_set(true);
         if (file < 0) return file;
         isam::set_fault_hook(spoil);
         std::vector<unsigned char> record(65000);
         int removed = 0;
         int status = isam_compact_data_file(file, record.data(), &removed, instance);
         if (status < 0) return status;
         return isam_close_file(file, instance);
       }},
      {"recover and add",
       [](Faults& t, int instance) {
         isam::set_fault_hook(nullptr);
         int file = t.build_set(false);
         if (file < 0) return file;
         if (isam_close_file(file, instance) != 0) return -1;
         // Without s.idx, reopen_and_walk has only the recovered data file to check.
         std::filesystem::remove("s.idx");
         isam::set_fault_hook(spoil);
         std::vector<unsigned char> record(6);
         file = isam_recover_data_file("s.dat", record.data(), 6, instance);
         if (file < 0) return file;
         unsigned char added[6] = {'r', 99, 0, 0, 0, 0};
         int status = isam_add_record(file, added, 6, 'y', instance);
         if (status < 0) return status;
         return isam_close_file(file, instance);
       }},
  };
  const SystemCall calls[] = {SystemCall::kWrite, SystemCall::kSeek, SystemCall::kTruncate};
  for (const Scenario& scenario : scenarios) {
    for (SystemCall call : calls) {
      for (bool short_write : {false, true}) {
        if (short_write && call != SystemCall::kWrite) continue;
        // Spoils the first call, then the second, and so on. The first nth beyond the number of
        // such calls hits nothing; that run must succeed, and it ends the sweep.
        for (int nth = 1;; ++nth) {
          // Creating a data file over an existing one is refused, so the files of the previous
          // round have to go.
          std::filesystem::remove("s.dat");
          std::filesystem::remove("s.idx");
          g_plan = Plan{call, nth, short_write, 0, false};
          isam::set_fault_hook(spoil);
          int status = scenario.run(*this, instance_);
          isam::set_fault_hook(nullptr);
          bool hit = g_plan.hit;
          std::string what = std::string(scenario.name) + " call " + std::to_string(static_cast<int>(call)) +
                             (short_write ? " short " : " failing ") + std::to_string(nth);
          if (hit) {
            // The spoiled call may lie deep inside an operation or in the final close; its failure
            // must still reach the status that the scenario returns.
            EXPECT_LT(status, 0) << what;
          } else {
            EXPECT_EQ(status, 0) << what;
          }
          // Whatever was left open closes now that the calls work again.
          EXPECT_EQ(close_all(), 0) << what;
          EXPECT_EQ(reopen_and_walk(), 0) << what;
          close_all();
          if (!hit) break;
        }
      }
    }
  }
}
