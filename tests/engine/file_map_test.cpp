// Reads through the files' mappings in exclusive mode: records and nodes come
// from them without a transfer, the same bytes as the transfers give; bytes
// past what the file is known to hold are never taken from a mapping (a file
// that shrank or that ends early gives the statuses of short reads, not a
// crash); a fault hook and shared mode make every read a transfer again.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/file_map.h"
#include "engine/system_calls.h"
#include "engine_fixture.h"
#include "tulvex32/services.h"

using enginetest::EngineTest;
using enginetest::key_def;
using isam::FaultAction;
using isam::FileMap;
using isam::SystemCall;

namespace {

// Transfers made so far, as the engine's read timer counts them.
long long read_transfers() {
  long long calls = 0;
  TimerForEachTotal(
      [](const char* tag, const char* operation, long long n, double, void* context) {
        if (std::strcmp(tag, "ReadWrite") == 0 && std::strcmp(operation, "Read") == 0)
          *static_cast<long long*>(context) += n;
      },
      &calls);
  return calls;
}

int g_hooked_reads = 0;
FaultAction count_reads(SystemCall call, size_t) {
  if (call == SystemCall::kRead) ++g_hooked_reads;
  return {};
}

constexpr int kRecordBytes = 100;

void make_record(int n, unsigned char* record) {
  for (int i = 0; i < kRecordBytes; ++i) record[i] = static_cast<unsigned char>(n * 31 + i * 7);
  int32_t key = n * 7919 % 10007;
  std::memcpy(record, &key, 4);
}

class FileMapTest : public EngineTest {
 protected:
  void TearDown() override {
    isam::set_fault_hook(nullptr);
    EngineTest::TearDown();
  }
  // `count` records with an 'i' key of order 3 (a deep tree of small nodes).
  int create(bool scrambled, int count) {
    int file = isam_create_data_file("m.dat", kRecordBytes, 0, nullptr, instance_);
    if (file < 0) return file;
    if (scrambled) isam_set_scramble(file, 1);
    isam_key_def def = key_def({{'i', 0, 0}}, 3);
    int slot = isam_create_index(file, "m.idx", 1, &def, instance_);
    if (slot < 0) return slot;
    return add(file, 0, count);
  }
  int add(int file, int from, int to) {
    for (int n = from; n < to; ++n) {
      unsigned char record[kRecordBytes];
      make_record(n, record);
      int status = isam_add_record(file, record, kRecordBytes, 'y', instance_);
      if (status < 0) return status;
    }
    return file;
  }
  int open(int instance, bool scrambled) {
    int file = isam_open_data_file("m.dat", instance);
    if (file < 0) return file;
    if (scrambled) isam_set_scramble(file, 1);
    int slot = isam_open_index(file, "m.idx", "y", instance);
    return slot < 0 ? slot : file;
  }
  // Finds records from..to-1 by key, scans the key and the file; the number
  // of records that came back wrong (a failed call counts 1000).
  int read_all(int file, int from, int to) {
    int wrong = 0;
    unsigned char record[kRecordBytes], expected[kRecordBytes];
    int deleted = 0;
    for (int n = from; n < to; ++n) {
      make_record(n, expected);
      if (isam_find_by_key(file, 0, 0, expected, record, &deleted, instance_) != 0) return 1000;
      wrong += std::memcmp(record, expected, kRecordBytes) != 0;
    }
    int seen = 0;
    int32_t previous = -1;
    int status = isam_first_by_key(file, 0, 0, record, &deleted, instance_);
    for (; status == 0; status = isam_next_by_key(file, 0, 0, record, &deleted, instance_)) {
      int32_t key;
      std::memcpy(&key, record, 4);
      wrong += key <= previous;
      previous = key;
      ++seen;
    }
    if (status != isam::kEndOfKeys) return 1000;
    int n = 0;
    for (status = isam_read_first(file, record, &deleted, instance_); status == 0;
         status = isam_read_next(file, record, &deleted, instance_)) {
      make_record(n++, expected);
      wrong += std::memcmp(record, expected, kRecordBytes) != 0;
    }
    if (status != isam::kAtLastRecord) return 1000;
    return wrong + (seen != to) + (n != to);
  }
};

}  // namespace

TEST_F(FileMapTest, ReadsOfAnOpenSetMakeNoTransfersAndGiveTheRecords) {
  for (bool scrambled : {false, true}) {
    int file = create(scrambled, 300);
    ASSERT_GE(file, 0);
    ASSERT_EQ(isam_close_file(file, instance_), 0);
    file = open(instance_, scrambled);
    ASSERT_GE(file, 0);
    long long before = read_transfers();
    EXPECT_EQ(read_all(file, 0, 300), 0) << scrambled;
    EXPECT_EQ(read_transfers(), before) << scrambled;
    // Records and nodes written after the mapping was made are read from it too.
    ASSERT_EQ(add(file, 300, 420), file);
    before = read_transfers();
    EXPECT_EQ(read_all(file, 0, 420), 0) << scrambled;
    EXPECT_EQ(read_transfers(), before) << scrambled;
    ASSERT_EQ(isam_close_file(file, instance_), 0);
    std::remove("m.dat");
    std::remove("m.idx");
  }
}

TEST_F(FileMapTest, AFaultHookMakesEveryReadATransferAgain) {
  int file = create(true, 200);
  ASSERT_GE(file, 0);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  file = open(instance_, true);
  ASSERT_GE(file, 0);
  EXPECT_EQ(read_all(file, 0, 200), 0);  // maps the files
  g_hooked_reads = 0;
  isam::set_fault_hook(count_reads);
  EXPECT_EQ(read_all(file, 0, 200), 0);
  EXPECT_GT(g_hooked_reads, 0);
  isam::set_fault_hook(nullptr);
  long long before = read_transfers();
  EXPECT_EQ(read_all(file, 0, 200), 0);
  EXPECT_EQ(read_transfers(), before);
}

TEST_F(FileMapTest, SharedModeReadsComeFromTheFile) {
  int file = create(false, 100);
  ASSERT_GE(file, 0);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
  file = open(instance_, false);
  ASSERT_GE(file, 0);
  EXPECT_EQ(read_all(file, 0, 100), 0);
  int sharing = isam_set_sharing('y', instance_);
  if (sharing == isam::kNoSharingSupport) GTEST_SKIP() << "no open file description locks here";
  ASSERT_EQ(sharing, 0);
  long long before = read_transfers();
  EXPECT_EQ(read_all(file, 0, 100), 0);
  EXPECT_GT(read_transfers(), before + 100);
  ASSERT_EQ(isam_set_sharing('n', instance_), 0);
}

// Another instance of this process compacts the file that this one reads:
// the file shrinks by whole pages under this instance's mapping. Reads past
// the new end give the status of a short read, as transfers would.
TEST_F(FileMapTest, AFileThatShrankUnderTheMappingGivesShortReads) {
  int file = create(false, 200);
  ASSERT_GE(file, 0);
  unsigned char key[kRecordBytes], record[kRecordBytes];
  int deleted = 0;
  for (int n = 20; n < 200; ++n) {
    make_record(n, key);
    ASSERT_EQ(isam_find_by_key(file, 0, 0, key, record, &deleted, instance_), 0);
    ASSERT_EQ(isam_delete_current(file, 0, 0, instance_), 0);
  }
  ASSERT_EQ(isam_close_file(file, instance_), 0);

  int reader = isam_open_data_file("m.dat", instance_);
  ASSERT_GE(reader, 0);
  int status = isam_read_first(reader, record, &deleted, instance_);
  for (int n = 1; status == 0 && n < 150; ++n) status = isam_read_next(reader, record, &deleted, instance_);
  ASSERT_EQ(status, 0);  // the mapping was made and holds the whole file

  int other = isam_open_instance();
  ASSERT_GE(other, 0);
  int compacted = open(other, false);
  ASSERT_GE(compacted, 0);
  int removed = 0;
  std::vector<unsigned char> buffer(kRecordBytes);
  EXPECT_EQ(isam_compact_data_file(compacted, buffer.data(), &removed, other), 0);
  EXPECT_EQ(removed, 180);
  EXPECT_EQ(isam_close_file(compacted, other), 0);
  isam_release_work_area(other);
  isam_close_instance(other);

  // The reader's cursor now lies past the end of the file.
  EXPECT_EQ(isam_read_next(reader, record, &deleted, instance_), isam::kRecordHeaderShort);
  EXPECT_EQ(isam_read_first(reader, record, &deleted, instance_), 0);
}

TEST(FileMap, ViewsOnlyWhatTheFileIsKnownToHold) {
  testsupport::ScratchDir scratch;
  const std::string path = (scratch.path() / "f.bin").string();
  const long page = sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> bytes(static_cast<size_t>(3 * page));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 13);
  int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  const int64_t size = static_cast<int64_t>(bytes.size());

  FileMap map;
  const unsigned char* at = map.view(fd, 0, static_cast<int>(size));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::memcmp(at, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(map.view(fd, size - 1, 2), nullptr);
  EXPECT_EQ(map.view(fd, size, 1), nullptr);
  EXPECT_EQ(map.view(fd, -1, 1), nullptr);
  EXPECT_EQ(map.view(fd, 0, 0), nullptr);

  // Written through another descriptor: not known until told.
  int other = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  const unsigned char tail[4] = {1, 2, 3, 4};
  ASSERT_EQ(pwrite(other, tail, 4, size), 4);
  EXPECT_EQ(map.view(fd, size, 4), nullptr);
  map.file_reaches(fd, size + 4);
  at = map.view(fd, size, 4);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::memcmp(at, tail, 4), 0);

  // Far past the address space first reserved: the mapping grows (the
  // file has a hole up to there).
  const int64_t far = static_cast<int64_t>(FileMap::kMinReservation) + 5 * page + 3;
  ASSERT_EQ(pwrite(other, tail, 4, far), 4);
  map.file_reaches(fd, far + 4);
  at = map.view(fd, far, 4);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::memcmp(at, tail, 4), 0);
  at = map.view(fd, page, 8);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::memcmp(at, bytes.data() + page, 8), 0);

  // Shrunk to one page by a truncation of this process: the pages past it
  // are no longer viewed (touching them would raise SIGBUS).
  ASSERT_EQ(isam::sys_ftruncate(other, page), 0);
  EXPECT_EQ(map.view(fd, page, 1), nullptr);
  EXPECT_EQ(map.view(fd, 2 * page, 8), nullptr);
  EXPECT_EQ(map.view(fd, far, 4), nullptr);
  at = map.view(fd, 0, static_cast<int>(page));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::memcmp(at, bytes.data(), static_cast<size_t>(page)), 0);

  // A hook makes every read a transfer; another descriptor maps anew.
  isam::set_fault_hook(count_reads);
  EXPECT_EQ(map.view(fd, 0, 8), nullptr);
  isam::set_fault_hook(nullptr);
  at = map.view(other, 0, 8);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::memcmp(at, bytes.data(), 8), 0);
  map.release();
  close(other);
  close(fd);
}

namespace {

FaultAction g_write_action;
FaultAction act_on_writes(SystemCall call, size_t) { return call == SystemCall::kWrite ? g_write_action : FaultAction{}; }

}  // namespace

// A write through a mapping reaches the file as a pwrite's bytes do, but
// only over bytes the file holds and only on a descriptor open for writing;
// the fault hook fails or cuts it as it does a pwrite.
TEST_F(FileMapTest, MappedWritesStayInsideTheFileAndPassTheFaultHook) {
  struct Case {
    const char* name;
    int open_flags;
    int64_t offset;
    FaultAction action;
    bool taken;
    int count;  // what the write gives when taken; its bytes reach the file
  };
  const Case cases[] = {
      {"inside the file", O_RDWR, 100, {}, true, 8},
      {"reaching past the end", O_RDWR, 4092, {}, false, 0},
      {"read-only descriptor", O_RDONLY, 100, {}, false, 0},
      {"failed by the hook", O_RDWR, 100, {true, 0}, true, -1},
      {"cut by the hook", O_RDWR, 100, {false, 3}, true, 3},
  };
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> zeros(4096, 0);
    FILE* out = std::fopen("w.bin", "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(zeros.data(), 1, zeros.size(), out), zeros.size());
    std::fclose(out);
    int fd = ::open("w.bin", c.open_flags);
    ASSERT_GE(fd, 0);
    g_write_action = c.action;
    isam::set_fault_hook(act_on_writes);
    int count = 99;
    bool taken;
    {
      FileMap map;
      taken = map.write(fd, c.offset, bytes, 8, &count);
    }
    isam::set_fault_hook(nullptr);
    EXPECT_EQ(taken, c.taken);
    std::vector<unsigned char> now(4096);
    EXPECT_EQ(pread(fd, now.data(), now.size(), 0), 4096);
    ::close(fd);
    if (!c.taken) {
      EXPECT_EQ(now, zeros);
      continue;
    }
    EXPECT_EQ(count, c.count);
    std::vector<unsigned char> expected = zeros;
    for (int i = 0; i < c.count; ++i) expected[static_cast<size_t>(c.offset) + i] = bytes[i];
    EXPECT_EQ(now, expected);
  }
}
