// The node cache and the read-ahead of exclusive mode, seen from the system
// calls the engine makes: cached nodes are read without any, a node whose
// write failed is read from the file again, and nothing cached before a
// spell of sharing (when another user may change the file) is used after it.
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/node_cache.h"
#include "engine/system_calls.h"
#include "engine_fixture.h"

using enginetest::EngineTest;
using enginetest::key_def;
using isam::FaultAction;
using isam::SystemCall;

namespace {

int g_reads = 0;
int g_writes = 0;
int g_spoil_write = 0;  // the write (counted from 1) to cut short; 0: none

FaultAction count_calls(SystemCall call, size_t length) {
  if (call == SystemCall::kRead) ++g_reads;
  if (call == SystemCall::kWrite && ++g_writes == g_spoil_write && length >= 2) return {false, length / 2};
  return {};
}

class NodeCacheTest : public EngineTest {
 protected:
  void TearDown() override {
    isam::set_fault_hook(nullptr);
    EngineTest::TearDown();
  }
  static void make_record(int n, unsigned char record[12]) {
    std::memset(record, 0, 12);
    int32_t value = n * 7919 % 10007;
    std::memcpy(record, &value, 4);
    std::memset(record + 4, 'a' + n % 26, 8);
  }
  // A data file of `count` records with an 'i' key of order 3 (many levels),
  // closed again.
  void build(int count, bool scrambled) {
    int file = isam_create_data_file("c.dat", 12, 0, nullptr, instance_);
    ASSERT_EQ(file, 0);
    if (scrambled) isam_set_scramble(file, 1);
    isam_key_def def = key_def({{'i', 0, 0}}, 3);
    ASSERT_EQ(isam_create_index(file, "c.idx", 1, &def, instance_), 0);
    for (int n = 0; n < count; ++n) {
      unsigned char record[12];
      make_record(n, record);
      ASSERT_EQ(isam_add_record(file, record, 12, 'y', instance_), 0);
    }
    ASSERT_EQ(isam_close_file(file, instance_), 0);
  }
  int open_set(int instance, bool scrambled) {
    int file = isam_open_data_file("c.dat", instance);
    if (file < 0) return file;
    if (scrambled) isam_set_scramble(file, 1);
    int slot = isam_open_index(file, "c.idx", "y", instance);
    return slot < 0 ? slot : file;
  }
  // Finds record n; the system reads it took.
  int reads_to_find(int file, int n, int instance) {
    unsigned char record[12], found[12];
    make_record(n, record);
    int deleted = 0;
    int before = g_reads;
    EXPECT_EQ(isam_find_by_key(file, 0, 0, record, found, &deleted, instance), 0) << n;
    EXPECT_EQ(std::memcmp(record, found, 12), 0) << n;
    return g_reads - before;
  }
};

}  // namespace

TEST_F(NodeCacheTest, CachedNodesAreReadWithoutSystemCalls) {
  for (bool scrambled : {false, true}) {
    std::remove("c.dat");
    std::remove("c.idx");
    build(300, scrambled);
    ASSERT_FALSE(HasFatalFailure());
    int file = open_set(instance_, scrambled);
    ASSERT_GE(file, 0);
    isam::set_fault_hook(count_calls);
    for (int n = 0; n < 300; ++n) reads_to_find(file, n, instance_);
    // Every node is cached now, and the data file (4.5 KB) from record 1 on
    // lies in the read-ahead window the finds in record order filled: only
    // record 0 is read again.
    int reads = 0;
    for (int n = 0; n < 300; ++n) reads += reads_to_find(file, n * 37 % 300, instance_);
    EXPECT_EQ(reads, 1);
    // A walk in file order reads a window of records at a time.
    unsigned char record[12];
    int deleted = 0;
    int before = g_reads;
    int status = isam_read_first(file, record, &deleted, instance_);
    int walked = 0;
    for (; status == 0; ++walked) status = isam_read_next(file, record, &deleted, instance_);
    EXPECT_EQ(status, isam::kAtLastRecord);
    EXPECT_EQ(walked, 300);
    EXPECT_LE(g_reads - before, 3);
    isam::set_fault_hook(nullptr);
    ASSERT_EQ(isam_close_file(file, instance_), 0);
  }
}

TEST_F(NodeCacheTest, ANodeWhoseWriteFailedIsReadFromTheFileAgain) {
  build(300, true);
  ASSERT_FALSE(HasFatalFailure());
  int file = open_set(instance_, true);
  ASSERT_GE(file, 0);
  for (int n = 0; n < 300; ++n) reads_to_find(file, n, instance_);
  // The add writes its record first (its length and data, then its status
  // byte), then the leaf: the leaf's write is cut short, so the file holds
  // part of the new leaf.
  isam::set_fault_hook(count_calls);
  g_writes = 0;
  g_spoil_write = 3;
  unsigned char record[12];
  make_record(300, record);
  EXPECT_EQ(isam_add_record(file, record, 12, 'y', instance_), isam::kNodeWriteShort);
  g_spoil_write = 0;
  isam::set_fault_hook(nullptr);
  // What this user finds is what a user reading every node from the file finds.
  int fresh = isam_open_instance();
  ASSERT_GE(fresh, 0);
  int fresh_file = open_set(fresh, true);
  ASSERT_GE(fresh_file, 0);
  for (int n = 0; n <= 300; ++n) {
    make_record(n, record);
    unsigned char mine[12] = {}, theirs[12] = {};
    int deleted = 0;
    int status = isam_find_by_key(file, 0, 0, record, mine, &deleted, instance_);
    EXPECT_EQ(status, isam_find_by_key(fresh_file, 0, 0, record, theirs, &deleted, fresh)) << n;
    EXPECT_EQ(std::memcmp(mine, theirs, 12), 0) << n;
  }
  isam_close_file(fresh_file, fresh);
  isam_release_work_area(fresh);
  isam_close_instance(fresh);
}

TEST_F(NodeCacheTest, SwitchingSharingOnMakesNodesComeFromTheFile) {
  build(50, false);
  ASSERT_FALSE(HasFatalFailure());
  int file = open_set(instance_, false);
  ASSERT_GE(file, 0);
  for (int n = 0; n < 50; ++n) reads_to_find(file, n, instance_);
  int sharing = isam_set_sharing('y', instance_);
  if (sharing == isam::kNoSharingSupport) GTEST_SKIP() << "no open file description locks here";
  ASSERT_EQ(sharing, 0);
  // Another user adds records, splitting the nodes this one has cached.
  int other = isam_open_instance();
  ASSERT_GE(other, 0);
  ASSERT_EQ(isam_set_sharing('y', other), 0);
  int other_file = open_set(other, false);
  ASSERT_GE(other_file, 0);
  for (int n = 50; n < 400; ++n) {
    unsigned char record[12];
    make_record(n, record);
    ASSERT_EQ(isam_add_record(other_file, record, 12, 'y', other), 0) << n;
  }
  ASSERT_EQ(isam_close_file(other_file, other), 0);
  isam_release_work_area(other);
  isam_close_instance(other);
  for (int n = 0; n < 400; ++n) reads_to_find(file, n, instance_);
  // Back in exclusive mode, nothing cached before the other user's changes is used.
  EXPECT_EQ(isam_set_sharing('n', instance_), 0);
  for (int n = 0; n < 400; ++n) reads_to_find(file, n, instance_);
  ASSERT_EQ(isam_close_file(file, instance_), 0);
}

TEST_F(NodeCacheTest, ACursorKeepsTheLeafItStandsInWhenTheCacheLetsItGo) {
  build(300, false);
  ASSERT_FALSE(HasFatalFailure());
  int file = open_set(instance_, false);
  ASSERT_GE(file, 0);
  // The keys in key order, as a second instance walks them.
  int other = isam_open_instance();
  ASSERT_GE(other, 0);
  int other_file = open_set(other, false);
  ASSERT_GE(other_file, 0);
  std::vector<std::vector<unsigned char>> order;
  unsigned char record[12];
  int deleted = 0;
  for (int status = isam_first_by_key(other_file, 0, 0, record, &deleted, other); status == 0;
       status = isam_next_by_key(other_file, 0, 0, record, &deleted, other))
    order.emplace_back(record, record + 12);
  ASSERT_EQ(order.size(), 300u);
  isam_close_file(other_file, other);
  isam_release_work_area(other);
  isam_close_instance(other);
  for (size_t at : {size_t{0}, size_t{150}, size_t{298}}) {
    ASSERT_EQ(isam_find_by_key(file, 0, 0, order[at].data(), record, &deleted, instance_), 0);
    // A spell of sharing empties the node cache under the cursor.
    int sharing = isam_set_sharing('y', instance_);
    if (sharing == isam::kNoSharingSupport) GTEST_SKIP() << "no open file description locks here";
    ASSERT_EQ(sharing, 0);
    ASSERT_EQ(isam_set_sharing('n', instance_), 0);
    ASSERT_EQ(isam_next_by_key(file, 0, 0, record, &deleted, instance_), 0) << at;
    EXPECT_EQ(std::memcmp(record, order[at + 1].data(), 12), 0) << at;
    ASSERT_EQ(isam_previous_by_key(file, 0, 0, record, &deleted, instance_), 0) << at;
    EXPECT_EQ(std::memcmp(record, order[at].data(), 12), 0) << at;
  }
  ASSERT_EQ(isam_close_file(file, instance_), 0);
}

TEST(NodeCacheTable, FindsWhatAModelOfNonOverlappingCopiesHolds) {
  // Copies of three sizes at offsets that collide and overlap, stored,
  // dropped and found in a random order, against a map of what must be held.
  isam::NodeCache cache;
  std::map<int64_t, std::vector<unsigned char>> model;
  std::mt19937 rng(7);
  const int sizes[] = {16, 24, 40};
  auto overlapping = [&](int64_t offset, int size) {
    for (auto at = model.begin(); at != model.end();) {
      bool overlaps = at->first < offset + size && offset < at->first + static_cast<int64_t>(at->second.size());
      at = overlaps ? model.erase(at) : std::next(at);
    }
  };
  for (int step = 0; step < 20000; ++step) {
    int64_t offset = 1062 + static_cast<int64_t>(rng() % 400) * 8;
    int size = sizes[rng() % 3];
    unsigned choice = rng() % 10;
    if (choice < 7) {
      std::vector<unsigned char> bytes(static_cast<size_t>(size));
      for (auto& b : bytes) b = static_cast<unsigned char>(rng());
      ASSERT_NE(cache.store(offset, bytes.data(), size), nullptr);
      overlapping(offset, size);
      model[offset] = bytes;
    } else if (choice < 9) {
      cache.drop(offset, size);
      overlapping(offset, size);
    } else if (step % 1000 == 9) {
      cache.clear();
      model.clear();
    }
    if (step % 500 != 0) continue;
    for (int64_t probe = 1062; probe < 1062 + 400 * 8; probe += 8) {
      auto held = model.find(probe);
      for (int s : sizes) {
        isam::NodeCache::Node* found = cache.find(probe, s);
        bool expected = held != model.end() && static_cast<int>(held->second.size()) == s;
        ASSERT_EQ(found != nullptr, expected) << step << " " << probe << " " << s;
        if (expected) {
          EXPECT_EQ(std::memcmp(found->bytes.get(), held->second.data(), static_cast<size_t>(s)), 0);
        }
      }
    }
  }
}

TEST(NodeCacheTable, BytesSomeoneHoldsStayAsTheyWere) {
  isam::NodeCache cache;
  unsigned char first[16], second[16];
  std::memset(first, 1, 16);
  std::memset(second, 2, 16);
  std::shared_ptr<unsigned char[]> held = cache.store(2000, first, 16)->bytes;
  cache.store(2000, second, 16);
  EXPECT_EQ(held[0], 1);
  EXPECT_EQ(cache.find(2000, 16)->bytes[0], 2);
  held = cache.find(2000, 16)->bytes;
  unsigned char* own = cache.writable(*cache.find(2000, 16));
  ASSERT_NE(own, nullptr);
  own[0] = 3;
  EXPECT_EQ(held[0], 2);
  cache.clear();
  EXPECT_EQ(held[15], 2);
}
