// Data files grown ahead in exclusive mode: a writer killed at any system
// call (the gap between a record's bytes and its status byte among them)
// loses nothing it was told was written, and recovery and scans take what it
// leaves; a tail that is not what a killed writer leaves stays damage; a
// file whose space cannot be reserved is still written; a grown file goes
// back to its end at close and when sharing starts.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/record_scan.h"
#include "engine/system_calls.h"
#include "engine_fixture.h"

using enginetest::EngineTest;
using enginetest::key_def;
namespace fs = std::filesystem;

namespace {

// Record n: its key "r%07d" and bytes that are never zero; of lengths that
// take every way a record is stored (one piece, a long piece, two pieces).
std::vector<unsigned char> record_bytes(int n) {
  static const int kLengths[] = {100, 33000, 5000, 33000};
  std::vector<unsigned char> bytes(static_cast<size_t>(kLengths[n % 4]));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(1 + (n * 31 + i) % 251);
  char key[9];
  std::snprintf(key, sizeof key, "r%07d", n);
  std::memcpy(bytes.data(), key, 8);
  return bytes;
}

constexpr int kRecords = 80;  // about 1.4 MB: the file is grown twice

int64_t g_calls = 0;
int64_t g_kill_at = 0;
int64_t g_status_writes = 0;  // one-byte writes: status bytes and delete marks

isam::FaultAction count_or_kill(isam::SystemCall call, size_t length) {
  if (call == isam::SystemCall::kWrite && length == 1) ++g_status_writes;
  if (++g_calls == g_kill_at) raise(SIGKILL);
  return {};
}

struct WriterRun {
  int acknowledged = 0;
  int64_t first_call = 0;  // calls made before the first add
  int64_t calls = 0;       // calls made by the end of the adds
  int64_t status_writes = 0;
};

// A child that creates a scrambled data file with one index and adds the
// records, telling the parent of each add that returned, and is killed at
// call `kill_at` (0: it ends after the adds, without a close).
WriterRun run_writer(int64_t kill_at) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    int instance = isam_open_instance();
    isam_open_for_update = 1;
    int file = isam_create_data_file("k.dat", -1, 0, nullptr, instance);
    if (file < 0) _exit(3);
    isam_set_scramble(file, 1);
    isam_key_def key = key_def({{'s', 8, 0}});
    if (isam_create_index(file, "k.idx", 1, &key, instance) < 0) _exit(3);
    g_calls = 0;
    g_kill_at = kill_at;
    isam::set_fault_hook(count_or_kill);
    int64_t report[3] = {-1, g_calls, 0};
    if (write(fds[1], report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(4);
    for (int n = 0; n < kRecords; ++n) {
      std::vector<unsigned char> bytes = record_bytes(n);
      if (isam_add_record(file, bytes.data(), static_cast<int>(bytes.size()), 'y', instance) != 0) _exit(5);
      int64_t ack[3] = {n, g_calls, g_status_writes};
      if (write(fds[1], ack, sizeof ack) != static_cast<ssize_t>(sizeof ack)) _exit(4);
    }
    _exit(0);
  }
  close(fds[1]);
  WriterRun run;
  int64_t got[3];
  while (read(fds[0], got, sizeof got) == static_cast<ssize_t>(sizeof got)) {
    if (got[0] < 0) {
      run.first_call = got[1];
      continue;
    }
    run.acknowledged = static_cast<int>(got[0]) + 1;
    run.calls = got[1];
    run.status_writes = got[2];
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
      << status;
  return run;
}

class GrowAheadTest : public EngineTest {
 protected:
  // What a killed writer left: the scan finds the records whole, then unused
  // space; recovery keeps every acknowledged record (and perhaps the one in
  // flight, whole) and cuts the file to the end of the last.
  void verify_left(int acknowledged, const std::string& where) {
    SCOPED_TRACE(where);
    isam::DataFileScan scan = isam::scan_data_file("k.dat", true);
    EXPECT_TRUE(scan.records_whole()) << scan.stop;
    EXPECT_GE(scan.records.size(), static_cast<size_t>(acknowledged));
    EXPECT_LE(scan.records.size(), static_cast<size_t>(acknowledged) + 1);
    for (size_t n = 0; n < scan.records.size(); ++n)
      EXPECT_EQ(scan.records[n].bytes, record_bytes(static_cast<int>(n))) << n;

    std::vector<unsigned char> buffer(65000);
    int file = isam_recover_cut_data_file("k.dat", buffer.data(), 0, instance_);
    ASSERT_GE(file, 0);
    int deleted = 0;
    int found = 0;
    for (int status = isam_read_first(file, buffer.data(), &deleted, instance_); status == 0;
         status = isam_read_next(file, buffer.data(), &deleted, instance_)) {
      std::vector<unsigned char> expected = record_bytes(found);
      EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), expected.size()), 0) << found;
      ++found;
    }
    EXPECT_GE(found, acknowledged);
    EXPECT_LE(found, acknowledged + 1);
    ASSERT_EQ(isam_close_file(file, instance_), 0);
    std::vector<unsigned char> bytes = testsupport::read_bytes("k.dat");
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), static_cast<int64_t>(enginetest::le32(bytes, 16)));
  }
};

TEST_F(GrowAheadTest, AWriterKilledAtAnyCallLosesNothingAcknowledged) {
  const WriterRun dry = run_writer(0);
  ASSERT_EQ(dry.acknowledged, kRecords);
  ASSERT_GE(dry.status_writes, kRecords);
  // The file as the writer left it, grown ahead and never closed.
  EXPECT_GT(fs::file_size("k.dat"), 1u << 20);
  verify_left(kRecords, "not killed");
  int64_t gaps = 0;
  for (int64_t kill_at = dry.first_call + 1; kill_at <= dry.calls; ++kill_at) {
    fs::remove("k.dat");
    fs::remove("k.idx");
    const WriterRun run = run_writer(kill_at);
    // Killed at a one-byte write: the record's bytes are stored, its status byte not.
    if (run.status_writes < dry.status_writes && kill_at > run.calls) ++gaps;
    verify_left(run.acknowledged, "killed at call " + std::to_string(kill_at));
    if (HasFailure()) return;
  }
  EXPECT_GE(gaps, kRecords / 2);
}

// Tails after three whole records of a scrambled file that has recorded
// them, and whether they are what a killed writer leaves.
TEST_F(GrowAheadTest, OnlyAnUnfinishedRecordAndZerosAreCut) {
  std::vector<unsigned char> fourth;
  std::vector<unsigned char> three;
  for (int count : {4, 3}) {
    fs::remove("t.dat");
    int file = isam_create_data_file("t.dat", -1, 0, nullptr, instance_);
    ASSERT_GE(file, 0);
    isam_set_scramble(file, 1);
    for (int n = 0; n < count; ++n) {
      std::vector<unsigned char> bytes = record_bytes(n * 4);  // 100 bytes each
      ASSERT_EQ(isam_add_record(file, bytes.data(), static_cast<int>(bytes.size()), 'y', instance_), 0);
    }
    ASSERT_EQ(isam_close_file(file, instance_), 0);
    (count == 4 ? fourth : three) = testsupport::read_bytes("t.dat");
  }
  // The fourth record as stored, its status byte not yet.
  std::vector<unsigned char> unfinished(fourth.begin() + static_cast<long>(three.size()), fourth.end());
  unfinished[0] = 0;
  std::vector<unsigned char> half(unfinished.begin(), unfinished.begin() + 53);
  const std::vector<unsigned char> zeros(1 << 20, 0);
  auto with = [](std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Past the longest record a scrambled length that was never stored (raw
  // zeros) could claim.
  std::vector<unsigned char> stray = zeros;
  stray[70000] = 1;
  std::vector<unsigned char> after_unfinished = with(unfinished, zeros);
  after_unfinished[unfinished.size() + 100] = 7;
  struct Case {
    const char* name;
    std::vector<unsigned char> tail;
    bool cut;
  };
  const Case cases[] = {
      {"zeros", zeros, true},
      {"an unfinished record and zeros", with(unfinished, zeros), true},
      {"an unfinished record cut short", with(half, zeros), true},
      {"an unfinished record at the very end", unfinished, true},
      {"a stray byte among the zeros", stray, false},
      {"a byte after the unfinished record", after_unfinished, false},
  };
  std::vector<unsigned char> buffer(65000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> left = with(three, c.tail);
    testsupport::write_bytes("t.dat", left);
    isam::DataFileScan scan = isam::scan_data_file("t.dat", true);
    EXPECT_EQ(scan.how, c.cut ? isam::ScanEnd::kUnusedTail : isam::ScanEnd::kDamage) << scan.stop;
    EXPECT_EQ(scan.records.size(), 3u);
    EXPECT_EQ(isam_check_cut_data_file("t.dat", buffer.data(), 0, instance_), c.cut ? 0 : isam::kRecordHeaderShort);
    int file = isam_recover_cut_data_file("t.dat", buffer.data(), 0, instance_);
    if (!c.cut) {
      EXPECT_EQ(file, isam::kRecordHeaderShort);
      EXPECT_EQ(testsupport::read_bytes("t.dat"), left) << "a refused file stays as it was";
      continue;
    }
    ASSERT_GE(file, 0);
    ASSERT_EQ(isam_close_file(file, instance_), 0);
    EXPECT_EQ(testsupport::read_bytes("t.dat"), three);
  }
}

// With the file size limited below one growth step no space can be
// reserved: records are written one transfer each up to the limit, the one
// that passes it fails with the write status, and nothing is lost.
TEST_F(GrowAheadTest, ARecordWhoseSpaceCannotBeReservedIsStillWritten) {
  constexpr rlim_t kLimit = 300000;
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    int instance = isam_open_instance();
    isam_open_for_update = 1;
    int file = isam_create_data_file("f.dat", -1, 0, nullptr, instance);
    if (file < 0) _exit(3);
    int added = 0;
    int status = 0;
    for (; added < 10000; ++added) {
      std::vector<unsigned char> bytes = record_bytes(added * 4);
      status = isam_add_record(file, bytes.data(), 100, 'y', instance);
      if (status != 0) break;
    }
    if (status != isam::kRecordWriteShort) _exit(6);
    if (added != static_cast<int>((kLimit - 24) / 103)) _exit(7);
    if (isam_close_file(file, instance) != 0) _exit(8);
    file = isam_open_data_file("f.dat", instance);
    std::vector<unsigned char> buffer(100);
    int deleted = 0, found = 0;
    for (int s = isam_read_first(file, buffer.data(), &deleted, instance); s == 0;
         s = isam_read_next(file, buffer.data(), &deleted, instance)) {
      if (std::memcmp(buffer.data(), record_bytes(found * 4).data(), 100) != 0) _exit(9);
      ++found;
    }
    _exit(found == added ? 0 : 10);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The record that passed the limit is in part behind the end offset, as a
  // short write leaves it.
  EXPECT_LE(fs::file_size("f.dat"), kLimit);
}

// A grown file holds exactly its records again after a close and once
// sharing is switched on.
TEST_F(GrowAheadTest, AGrownFileGoesBackToItsEnd) {
  for (bool sharing : {false, true}) {
    SCOPED_TRACE(sharing ? "sharing switched on" : "closed");
    fs::remove("g.dat");
    int file = isam_create_data_file("g.dat", -1, 0, nullptr, instance_);
    ASSERT_GE(file, 0);
    for (int n = 0; n < 10; ++n)
      ASSERT_EQ(isam_add_record(file, record_bytes(n * 4).data(), 100, 'y', instance_), 0);
    EXPECT_GT(fs::file_size("g.dat"), 24u + 1030u);
    if (sharing) {
      int switched = isam_set_sharing('y', instance_);
      if (switched == isam::kNoSharingSupport) GTEST_SKIP() << "no byte-range locks here";
      ASSERT_EQ(switched, 0);
      EXPECT_EQ(fs::file_size("g.dat"), 24u + 1030u);
      ASSERT_EQ(isam_set_sharing('n', instance_), 0);
    }
    ASSERT_EQ(isam_close_file(file, instance_), 0);
    EXPECT_EQ(fs::file_size("g.dat"), 24u + 1030u);
  }
}

}  // namespace
