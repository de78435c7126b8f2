// Random inserts, deletes, compactions, finds and walks against an in-memory
// model, on five keys of several segment types over two index files with
// small node orders (trees of many levels).
#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "engine_fixture.h"

using enginetest::EngineTest;
using enginetest::key_def;
using enginetest::Segment;

namespace {

// The serial fills bytes 37 to 40 of a record and tells records apart when their keys are equal.
// The shortest record ends right after it, at 41 bytes.
constexpr int kSerialAt = 37;
constexpr int kBaseLength = 41;

struct Record {
  std::vector<unsigned char> bytes;
  int32_t offset;
  bool deleted;
  uint32_t serial;
};

// Copies the value out because the fields sit at unaligned offsets, such as the double at 14.
template <typename T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Compares like strncmp but with signed bytes, so 0xE9 counts as -23 and sorts before 'A'. With
// fold set, ASCII capitals are lowered first, which makes "aB" and "Ab" equal. A terminator
// reached in both texts ends the comparison, and whatever follows it does not count.
int compare_text(const unsigned char* a, const unsigned char* b, int length, bool fold) {
  for (int p = 0; p < length; ++p) {
    int x = a[p], y = b[p];
    if (fold && x >= 'A' && x <= 'Z') x += 32;
    if (fold && y >= 'A' && y <= 'Z') y += 32;
    signed char sx = static_cast<signed char>(x), sy = static_cast<signed char>(y);
    if (sx != sy) return sx < sy ? -1 : 1;
    if (sx == 0) return 0;
  }
  return 0;
}

// Integers are subtracted as doubles, which hold 32-bit values exactly, so a difference cannot
// overflow. A type without a case of its own is compared as text with case.
int compare_segment(const Segment& s, const unsigned char* a, const unsigned char* b) {
  switch (s.type) {
    case 'i': return sign(static_cast<double>(load<int32_t>(a)) - load<int32_t>(b));
    case 'H': return sign(static_cast<double>(load<uint16_t>(a)) - load<uint16_t>(b));
    case 'h': return sign(static_cast<double>(load<int16_t>(a)) - load<int16_t>(b));
    case 'c': return sign(static_cast<double>(*a) - *b);
    case 'U': return sign(static_cast<double>(load<uint32_t>(a)) - load<uint32_t>(b));
    case 'd': return sign(load<double>(a) - load<double>(b));
    case 'f': return sign(static_cast<double>(load<float>(a)) - load<float>(b));
    case 'n': return compare_text(a, b, s.length, true);
    default: return compare_text(a, b, s.length, false);
  }
}

using KeySpec = std::vector<Segment>;

const KeySpec kKeys[5] = {
    {{'i', 0, 0}},
    {{'n', 8, 4}, {'H', 0, 12}},
    {{'d', 0, 14}, {'c', 0, 22}},
    {{'s', 6, 23}, {'h', 0, 29}},
    {{'f', 0, 31}, {'U', 0, 35}},
};
const uint32_t kOrders[5] = {2, 3, 4, 2, 2};

bool key_less(const KeySpec& key, const Record& a, const Record& b) {
  for (const Segment& s : key) {
    int c = compare_segment(s, a.bytes.data() + s.offset, b.bytes.data() + s.offset);
    if (c != 0) return c < 0;
  }
  // Records with equal keys come highest offset first, so the newest leads. Offsets are unique,
  // which leaves no ties in the order.
  return a.offset > b.offset;
}

// Runs each operation on the engine and on records_, a plain list in file order, and compares the
// outcomes. The list predicts record offsets as well, since they decide the order of equal keys.
class Model : public EngineTest {
 protected:
  void open_files() {
    file_ = isam_open_data_file("m.dat", instance_);
    ASSERT_EQ(file_, 0);
    // Set after each open, before a record is read or written. The index files must be opened in
    // this order, because place() counts on slots 0 and 1.
    isam_set_scramble(file_, 1);
    ASSERT_EQ(isam_open_index(file_, "m1.idx", "yyyy", instance_), 0);
    ASSERT_EQ(isam_open_index(file_, "m2.idx", "y", instance_), 1);
  }

  static void place(int key, int* slot, int* number) {
    *slot = key < 4 ? 0 : 1;
    *number = key < 4 ? key : 0;
  }

  Record random_record() {
    Record r;
    // Lengths run from 41 to 61 bytes, which fits the 80-byte buffers of the walks and finds.
    r.bytes.assign(kBaseLength + rng_() % 21, 0);
    // Noise first, then the fields over it, so the bytes behind a text's terminator are random and
    // a comparison that reads on would go wrong.
    for (auto& b : r.bytes) b = static_cast<unsigned char>(rng_());
    unsigned char* p = r.bytes.data();
    // Small value ranges, here -30 to 30, make equal keys frequent.
    int32_t i = static_cast<int32_t>(rng_() % 61) - 30;
    std::memcpy(p, &i, 4);
    const char folded[] = "aAbB";
    // One to seven letters plus the terminator stay within the 8 bytes of the segment.
    int n = 1 + static_cast<int>(rng_() % 7);
    for (int k = 0; k < n; ++k) p[4 + k] = static_cast<unsigned char>(folded[rng_() % 4]);
    p[4 + n] = 0;
    // Gives 0, 20000, 40000 or 60000; the last two would turn negative if read as signed. The same
    // holds for 240 in byte 22.
    uint16_t H = static_cast<uint16_t>(rng_() % 4 * 20000);
    std::memcpy(p + 12, &H, 2);
    double d = (static_cast<int>(rng_() % 21) - 10) * 0.5;
    std::memcpy(p + 14, &d, 8);
    p[22] = static_cast<unsigned char>(rng_() % 3 * 120);
    const unsigned char texts[] = {'a', 'b', 0xE9, 'A'};
    int t = static_cast<int>(rng_() % 6);
    for (int k = 0; k < t; ++k) p[23 + k] = texts[rng_() % 4];
    p[23 + t] = 0;
    int16_t h = static_cast<int16_t>(static_cast<int>(rng_() % 11) - 5);
    std::memcpy(p + 29, &h, 2);
    float f = (static_cast<int>(rng_() % 9) - 4) * 0.25f;
    std::memcpy(p + 31, &f, 4);
    uint32_t U = rng_() % 3 == 0 ? 0xFFFFFFF0u : rng_() % 5;
    std::memcpy(p + 35, &U, 4);
    r.serial = next_serial_++;
    std::memcpy(p + kSerialAt, &r.serial, 4);
    r.deleted = false;
    // The record will be appended at the current end of the file; add() moves end_ on only once
    // the engine has taken it.
    r.offset = end_;
    return r;
  }

  void add() {
    Record r = random_record();
    // The engine scrambles the caller's buffer in place during the write, so it gets a copy and
    // the model's bytes stay out of reach.
    std::vector<unsigned char> copy = r.bytes;
    ASSERT_EQ(isam_add_record(file_, copy.data(), static_cast<int>(copy.size()), 'y', instance_), 0);
    end_ += 3 + static_cast<int32_t>(r.bytes.size());
    records_.push_back(std::move(r));
  }

  // Deleted records stay in the list, since the engine's walks still return them with the deleted
  // flag set, until a compaction drops them.
  std::vector<std::pair<uint32_t, bool>> expected_walk(int key, bool forward) {
    std::vector<const Record*> sorted;
    for (const Record& r : records_) sorted.push_back(&r);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Record* a, const Record* b) { return key_less(kKeys[key], *a, *b); });
    if (!forward) std::reverse(sorted.begin(), sorted.end());
    std::vector<std::pair<uint32_t, bool>> out;
    for (const Record* r : sorted) out.emplace_back(r->serial, r->deleted);
    return out;
  }

  std::vector<std::pair<uint32_t, bool>> engine_walk(int key, bool forward) {
    int slot, number;
    place(key, &slot, &number);
    std::vector<std::pair<uint32_t, bool>> out;
    unsigned char buffer[80];
    int deleted = 0;
    int status = forward ? isam_first_by_key(file_, slot, number, buffer, &deleted, instance_)
                         : isam_last_by_key(file_, slot, number, buffer, &deleted, instance_);
    while (status == 0) {
      out.emplace_back(load<uint32_t>(buffer + kSerialAt), deleted == 1);
      status = forward ? isam_next_by_key(file_, slot, number, buffer, &deleted, instance_)
                       : isam_previous_by_key(file_, slot, number, buffer, &deleted, instance_);
    }
    // A walk must end with the status for its direction; any other one is an error cut short by
    // the loop. An empty file fails at the first call instead.
    EXPECT_EQ(status, records_.empty() ? isam::kNoRecordsForKey
                                       : (forward ? isam::kEndOfKeys : isam::kBeginningOfKeys));
    return out;
  }

  void check_walks() {
    for (int key = 0; key < 5; ++key)
      for (bool forward : {true, false})
        ASSERT_EQ(engine_walk(key, forward), expected_walk(key, forward)) << "key " << key << " forward " << forward;
  }

  void remove_random() {
    if (records_.empty()) return;
    Record& target = records_[rng_() % records_.size()];
    unsigned char buffer[80];
    int deleted = 0;
    int32_t value = load<int32_t>(target.bytes.data());
    // The find lands on the first record with this value, so the loop steps through its equals
    // until the serial matches. Leaving the run of equal values before that means the target is
    // missing from the index.
    int status = isam_find_by_key(file_, 0, 0, &value, buffer, &deleted, instance_);
    while (status == 0 && load<uint32_t>(buffer + kSerialAt) != target.serial) {
      ASSERT_EQ(load<int32_t>(buffer), value);
      status = isam_next_by_key(file_, 0, 0, buffer, &deleted, instance_);
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(deleted == 1, target.deleted);
    // The target may have been deleted earlier, and then the second delete must be refused.
    EXPECT_EQ(isam_delete_current(file_, 0, 0, instance_), target.deleted ? isam::kAlreadyDeleted : 0);
    target.deleted = true;
  }

  void find_part() {
    Record probe = random_record();
    // The probe is never added, so its serial is given back.
    --next_serial_;
    int length = 1 + static_cast<int>(rng_() % 8);
    const Record* expected = nullptr;
    for (const Record& r : records_) {
      // Only the first length characters count, but a shorter name must match whole: the probe
      // "ab" with length 5 matches "AB" and not "abb", with length 2 it matches both.
      if (compare_text(probe.bytes.data() + 4, r.bytes.data() + 4, length, true) != 0) continue;
      // Of all matches the engine must return the first in key order, found here by a plain search
      // for the smallest.
      if (expected == nullptr || key_less(kKeys[1], r, *expected)) expected = &r;
    }
    unsigned char buffer[80];
    int deleted = 0;
    int status = isam_find_by_key_part(file_, 0, 1, probe.bytes.data() + 4, 1, length, buffer, &deleted, instance_);
    if (expected == nullptr) {
      EXPECT_EQ(status, isam::kKeyPartNotFound);
    } else {
      ASSERT_EQ(status, 0);
      EXPECT_EQ(load<uint32_t>(buffer + kSerialAt), expected->serial);
    }
  }

  void compact() {
    unsigned char buffer[80];
    int removed = -1;
    int gone = static_cast<int>(std::count_if(records_.begin(), records_.end(), [](const Record& r) { return r.deleted; }));
    int status = isam_compact_data_file(file_, buffer, &removed, instance_);
    if (gone == 0) {
      EXPECT_EQ(status, isam::kNoDeletedRecords);
      return;
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(removed, gone);
    std::vector<Record> kept;
    // Survivors move up to close the gaps and keep their file order. Records of 41, 50 and 45
    // bytes start at 24, 68 and 121; without the second, the third starts at 68.
    end_ = 24;
    for (Record& r : records_) {
      if (r.deleted) continue;
      r.offset = end_;
      end_ += 3 + static_cast<int32_t>(r.bytes.size());
      kept.push_back(std::move(r));
    }
    records_ = std::move(kept);
  }

  // The fixed seed repeats the same run each time. Only raw generator output is used, which the
  // standard fixes, and no library distribution.
  std::mt19937 rng_{20240611};
  std::vector<Record> records_;
  int32_t end_ = 24;
  uint32_t next_serial_ = 1;
  int file_ = -1;
};

}  // namespace

TEST_F(Model, RandomOperationsAgreeWithTheModelOnEveryKey) {
  ASSERT_EQ(isam_create_data_file("m.dat", -1, 0, nullptr, instance_), 0);
  isam_set_scramble(0, 1);
  isam_key_def first[4], second[1];
  for (int k = 0; k < 4; ++k) first[k] = key_def(kKeys[k], kOrders[k]);
  second[0] = key_def(kKeys[4], kOrders[4]);
  ASSERT_EQ(isam_create_index(0, "m1.idx", 4, first, instance_), 0);
  ASSERT_EQ(isam_create_index(0, "m2.idx", 1, second, instance_), 1);
  ASSERT_EQ(isam_close_file(0, instance_), 0);
  open_files();
  // An ASSERT that fails in a helper returns from that helper only, so the test has to ask for it
  // here and in the loop.
  ASSERT_FALSE(HasFatalFailure());
  for (int op = 1; op <= 3000; ++op) {
    unsigned roll = rng_() % 100;
    // About 80 percent adds, 15 percent deletes and 5 percent finds by key part.
    if (roll < 80) add();
    else if (roll < 95) remove_random();
    else find_part();
    if (op % 1000 == 0) compact();
    if (HasFatalFailure()) return;
    // The walks are checked halfway between compactions, when deleted records are still in the
    // trees.
    if (op % 1000 == 500) {
      check_walks();
      if (HasFatalFailure()) return;
    }
    // Closing and reopening in mid-run shows that the trees carry on from what is in the files.
    if (op == 1700) {
      ASSERT_EQ(isam_close_file(file_, instance_), 0);
      open_files();
      ASSERT_FALSE(HasFatalFailure());
    }
  }
  // Operation 3000 has just compacted, so nothing is deleted now and this call checks the refusal
  // with kNoDeletedRecords.
  compact();
  check_walks();
  // Many levels: the order-2 key of thousands of entries.
  ASSERT_GT(records_.size(), 1500u);
}
