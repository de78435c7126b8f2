/*
 * Checks the state the engine keeps for each instance: its number, its file entries, its work
 * buffers and its table of locked regions, plus the scramble flags, which are kept by file number.
 * The plain tests open and close instances themselves, while the fixture tests use the one in
 * instance_. Instance numbers are a shared pool of ten, so a test that opens one also gives it
 * back, first releasing the work area and then closing the number. Some tests reach into the
 * structures through instance_at to set up states or to look at results.
 */
#include "engine/instance.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "engine/isam.h"
#include "engine/locking.h"
#include "engine_fixture.h"

using enginetest::EngineTest;

TEST(Instances, ElevenOpensRunOutAndAClosedNumberComesBack) {
  std::vector<int> opened;
  for (int i = 0; i < 10; ++i) opened.push_back(isam_open_instance());
  // Numbers are handed out from 0 upwards, which holds only if no instance is open when the test
  // starts.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(opened[i], i);
  EXPECT_EQ(isam_open_instance(), isam::kNoFreeInstance);
  isam_release_work_area(3);
  isam_close_instance(3);
  // With the other nine still open, 3 is the only number left to hand out.
  EXPECT_EQ(isam_open_instance(), 3);
  for (int i = 0; i < 10; ++i) {
    isam_release_work_area(i);
    isam_close_instance(i);
  }
}

TEST(Instances, ScrambleFlagsArePerNumberAndClearedByAnInstanceOpen) {
  isam_set_scramble(200, 1);
  isam_set_scramble(7, 1);
  isam_set_scramble(201, 1);
  // Nothing is read back for -1; the call just has to do no harm. Flag 201 is out of range too and
  // reads as 0.
  isam_set_scramble(-1, 1);
  EXPECT_EQ(isam_get_scramble(200), 1);
  EXPECT_EQ(isam_get_scramble(7), 1);
  EXPECT_EQ(isam_get_scramble(201), 0);
  int a = isam_open_instance();
  // Opening an instance clears flag 7 but leaves flag 200 alone, so 200 has to be reset by hand
  // below.
  EXPECT_EQ(isam_get_scramble(7), 0);
  EXPECT_EQ(isam_get_scramble(200), 1);
  isam_set_scramble(200, 0);
  isam_release_work_area(a);
  isam_close_instance(a);
}

TEST(Instances, FreeEntrySearch) {
  isam::Instance* never = isam::instance_at(9);
  // The state of entry 0 alone is enough to make the search report an instance that is not open.
  never->files[0].state = isam::kEntryNeverOpened;
  EXPECT_EQ(isam::find_free_entry(*never), isam::kInstanceNotOpen);
  int n = isam_open_instance();
  isam::Instance& inst = *isam::instance_at(n);
  EXPECT_EQ(isam::find_free_entry(inst), 0);
  for (auto& entry : inst.files) entry.state = isam::kEntryClean;
  EXPECT_EQ(isam::find_free_entry(inst), isam::kNoFreeFileEntry);
  // The entries were only marked as in use, with no file behind them, so they are marked free
  // again before the instance is closed.
  for (auto& entry : inst.files) entry.state = isam::kEntryFree;
  isam_release_work_area(n);
  isam_close_instance(n);
}

TEST(Instances, WorkBuffersGrowButNeverShrink) {
  int n = isam_open_instance();
  isam::Instance& inst = *isam::instance_at(n);
  ASSERT_EQ(isam::size_work_buffers(inst, 100), 0);
  // Capacity is the requested size plus 4 bytes of slack: 100 gives 104. The later request for 50
  // needs 54 and keeps both the buffer and its capacity.
  EXPECT_EQ(inst.work.capacity, 104u);
  unsigned char* a = inst.work.node_a;
  ASSERT_EQ(isam::size_work_buffers(inst, 50), 0);
  EXPECT_EQ(inst.work.node_a, a);
  EXPECT_EQ(inst.work.capacity, 104u);
  // 102 bytes fit in the 104 of buffer A, but not with the 4 bytes of slack.
  ASSERT_EQ(isam::size_work_buffers(inst, 102), 0);
  EXPECT_EQ(inst.work.capacity, 106u);
  ASSERT_EQ(isam::size_work_buffers(inst, 4000), 0);
  EXPECT_EQ(inst.work.capacity, 4004u);
  isam_release_work_area(n);
  EXPECT_EQ(inst.work.node_a, nullptr);
  isam_close_instance(n);
}

TEST_F(EngineTest, ArgumentChecks) {
  char record[8] = {};
  int deleted = 0;
  EXPECT_EQ(isam_read_first(-1, record, &deleted, instance_), isam::kBadFileNumber);
  // File number 200 is out of range, whereas 5 is in range with nothing open, hence the different
  // status.
  EXPECT_EQ(isam_read_first(200, record, &deleted, instance_), isam::kBadFileNumber);
  EXPECT_EQ(isam_read_first(5, record, &deleted, instance_), isam::kFileNotOpen);
  int file = isam_create_data_file("a.dat", -1, 0, nullptr, instance_);
  ASSERT_EQ(file, 0);
  EXPECT_EQ(isam_first_by_key(file, 5, 0, record, &deleted, instance_), isam::kBadIndexSlot);
  EXPECT_EQ(isam_first_by_key(file, 0, 0, record, &deleted, instance_), isam::kIndexSlotFree);
  isam_key_def def = enginetest::key_def({{'i', 0, 0}});
  ASSERT_EQ(isam_create_index(file, "a.idx", 1, &def, instance_), 0);
  // The index has a single key, number 0, so 1 is the first number past its end.
  EXPECT_EQ(isam_first_by_key(file, 0, 1, record, &deleted, instance_), isam::kBadKeyNumber);
  EXPECT_EQ(isam_set_sharing('x', instance_), isam::kBadSharingMode);
  EXPECT_EQ(isam_read_first(0, record, &deleted, 10), isam::kInstanceNotOpen);
}

TEST_F(EngineTest, LockTableKeepsRegionsInOrder) {
  ASSERT_EQ(isam_set_sharing('y', instance_), 0);
  EXPECT_EQ(isam_set_sharing('Y', instance_), isam::kSharingAlreadyOn);
  int fd = ::open("locks", O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  const int cls = isam::kDataLockClass;
  // The table is read directly to see the order of the regions. A start of -1 marks an unused
  // place.
  auto& regions = isam::instance_at(instance_)->locks->regions[3][cls];
  EXPECT_EQ(isam_lock_region(fd, 0, 3, cls, 4, 20, instance_), isam::kUnlockNoneHeld);
  // A lock call returns 1 when it takes a new region and 0 when a region already held covers it. A
  // successful unlock also returns 0.
  EXPECT_EQ(isam_lock_region(fd, 1, 3, cls, 0, isam::kWholeFile, instance_), 1);
  EXPECT_EQ(isam_lock_region(fd, 1, 3, cls, 4, 20, instance_), 0);  // inside the whole file
  EXPECT_EQ(regions[1].start, -1);
  EXPECT_EQ(isam_lock_region(fd, 0, 3, cls, 0, isam::kWholeFile, instance_), 0);
  // Five regions, starting at 0, 100, 200, 300 and 400, fill the table; the sixth is refused.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(isam_lock_region(fd, 1, 3, cls, 100 * i, 10, instance_), 1);
  EXPECT_EQ(isam_lock_region(fd, 1, 3, cls, 900, 10, instance_), isam::kTooManyRegions);
  // An unlock must match start and length exactly: 11 bytes at 100 do not match the 10 held there.
  EXPECT_EQ(isam_lock_region(fd, 0, 3, cls, 100, 11, instance_), isam::kUnlockNotHeld);
  EXPECT_EQ(isam_lock_region(fd, 0, 3, cls, 100, 10, instance_), 0);
  // Removing the region at 100 moves the later ones down a place, leaving 0, 200, 300, 400 and an
  // unused last entry.
  EXPECT_EQ(regions[1].start, 200);
  EXPECT_EQ(regions[3].start, 400);
  EXPECT_EQ(regions[4].start, -1);
  for (int i : {0, 2, 3, 4}) EXPECT_EQ(isam_lock_region(fd, 0, 3, cls, 100 * i, 10, instance_), 0);
  // Offset -1 locks from the current position and leaves it there.
  ASSERT_EQ(lseek(fd, 77, SEEK_SET), 77);
  EXPECT_EQ(isam_lock_region(fd, 1, 3, cls, -1, 5, instance_), 1);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 77);
  // The table holds the resolved position and not -1, so the unlock has to name 77.
  EXPECT_EQ(regions[0].start, 77);
  EXPECT_EQ(isam_lock_region(fd, 0, 3, cls, 77, 5, instance_), 0);
  ::close(fd);
  EXPECT_EQ(isam_set_sharing('n', instance_), 0);
  EXPECT_EQ(isam_set_sharing('y', instance_), 0);
  EXPECT_EQ(isam_set_sharing('n', instance_), 0);
}
