// Splits on small node orders, checked in the file, the node search, and the key cursor.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/index_format.h"
#include "engine_fixture.h"

using enginetest::EngineTest;
using enginetest::key_def;
using enginetest::le32;
using enginetest::NodeView;

namespace {

// Records of one signed 32-bit number, keyed by it.
class IntTree : public EngineTest {
 protected:
  // The record is the four key bytes themselves, so a delivered record is also its key. Callers
  // rely on the file getting number 0, so no other data file may be open here. An ASSERT in this
  // helper ends only the helper, not the test that called it.
  void open_tree(uint32_t order, char cursor = 'y') {
    file_ = isam_create_data_file("t.dat", 4, 0, nullptr, instance_);
    ASSERT_EQ(file_, 0);
    isam_key_def def = key_def({{'i', 0, 0}}, order, cursor);
    ASSERT_EQ(isam_create_index(file_, "t.idx", 1, &def, instance_), 0);
    // The size comes from def.node_order, read after the index is created, and must equal the node
    // size in the file: M = 4 gives 4 * 12 + 3 = 51. A wrong value would make node_at cut nodes at
    // the wrong places.
    node_size_ = static_cast<int>(def.node_order) * 12 + 3;
  }
  // A failed ASSERT leaves only add, so a loop goes on with the next key unless it checks
  // HasFatalFailure itself.
  void add(int32_t value) { ASSERT_EQ(isam_add_record(file_, &value, 4, 'y', instance_), 0); }
  // Values of the leaf keys below a node, read from the closed file.
  std::vector<int32_t> values(const NodeView& node) {
    std::vector<int32_t> out;
    for (const auto& key : node.keys) out.push_back(static_cast<int32_t>(le32(key, 0)));
    return out;
  }
  NodeView node_at(const std::vector<unsigned char>& f, int32_t offset) {
    return enginetest::read_node_bytes(f, static_cast<size_t>(offset), node_size_, 8, false);
  }
  // The root moves when it splits, so its offset is read from the header, at byte 10, in each
  // fresh copy of the file.
  int32_t root_of(const std::vector<unsigned char>& f) { return static_cast<int32_t>(le32(f, 10)); }
  // Collects each value before the next call overwrites it, and stops at the first status other
  // than 0. That status must be the end code of the chosen direction, so a walk cut short by
  // another error fails here even if the caller compares nothing.
  std::vector<int32_t> walk(bool forward) {
    std::vector<int32_t> out;
    int32_t value = 0;
    int deleted = 0;
    int status = forward ? isam_first_by_key(file_, 0, 0, &value, &deleted, instance_)
                         : isam_last_by_key(file_, 0, 0, &value, &deleted, instance_);
    while (status == 0) {
      out.push_back(value);
      status = forward ? isam_next_by_key(file_, 0, 0, &value, &deleted, instance_)
                       : isam_previous_by_key(file_, 0, 0, &value, &deleted, instance_);
    }
    EXPECT_EQ(status, forward ? isam::kEndOfKeys : isam::kBeginningOfKeys);
    return out;
  }
  int file_ = -1;
  int node_size_ = 0;
};

}  // namespace

TEST_F(IntTree, LeafSplitKeepsTheNewEntryLeftBelowG) {
  open_tree(2);  // M = 4
  // The first four keys fill the leaf and 25 forces the split. The old entries part as 10, 20 and
  // 30, 40, and 25 joins the left half. The parent gets 25, the highest key on the left, which
  // also stays in its leaf.
  for (int v : {10, 20, 30, 40, 25}) add(v);
  ASSERT_EQ(isam_close_file(file_, instance_), 0);
  auto f = testsupport::read_bytes("t.idx");
  NodeView root = node_at(f, root_of(f));
  ASSERT_EQ(root.type, 'b');
  EXPECT_EQ(values(root), (std::vector<int32_t>{25}));
  EXPECT_EQ(values(node_at(f, root.pointers[0])), (std::vector<int32_t>{10, 20, 25}));
  EXPECT_EQ(values(node_at(f, root.pointers[1])), (std::vector<int32_t>{30, 40}));
  // Layout: first root, right leaf, new root, each M * 12 + 3 bytes.
  EXPECT_EQ(root.pointers[0], 1062);
  EXPECT_EQ(root.pointers[1], 1062 + 51);
  // With M = 4 the offsets are 1062, 1113 and 1164. The old root keeps its place as the left leaf,
  // and the header now points to the node added last.
  EXPECT_EQ(root_of(f), 1062 + 2 * 51);
}

TEST_F(IntTree, LeafSplitPutsTheNewEntryRightFromG) {
  open_tree(2);
  // Here the fifth key belongs on the right, so 30 stays left and 50 joins 40. The left leaf ends
  // with three keys and the right one with two, the same sizes as when the new key goes left.
  for (int v : {10, 20, 30, 40, 50}) add(v);
  ASSERT_EQ(isam_close_file(file_, instance_), 0);
  auto f = testsupport::read_bytes("t.idx");
  NodeView root = node_at(f, root_of(f));
  EXPECT_EQ(values(root), (std::vector<int32_t>{30}));
  EXPECT_EQ(values(node_at(f, root.pointers[0])), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(values(node_at(f, root.pointers[1])), (std::vector<int32_t>{40, 50}));
}

TEST_F(IntTree, BranchSplitsWhenItHoldsMMinusTwoEntries) {
  open_tree(3);  // M = 6: a branch splits at 4 entries
  // A leaf holds six keys, and a seventh splits it into four and three. Ascending keys therefore
  // split the last leaf at 7, 11, 15 and 19, which sends 4, 8, 12 and 16 up. After 22 the last
  // leaf holds 17 to 22 and is full.
  for (int v = 1; v <= 22; ++v) add(v);
  ASSERT_EQ(isam_close_file(file_, instance_), 0);
  auto f = testsupport::read_bytes("t.idx");
  EXPECT_EQ(values(node_at(f, root_of(f))), (std::vector<int32_t>{4, 8, 12, 16}));

  // The file must get its old number back, because add and walk go on using file_.
  ASSERT_EQ(isam_open_data_file("t.dat", instance_), file_);
  ASSERT_EQ(isam_open_index(file_, "t.idx", "y", instance_), 0);
  // Key 23 splits the last leaf into 17 to 20 and 21 to 23 and sends 20 up. The root already holds
  // four entries, so it splits too: 4, 8, 12 go left, 16, 20 go right, and 12 is the only entry of
  // the new root.
  add(23);
  ASSERT_EQ(isam_close_file(file_, instance_), 0);
  f = testsupport::read_bytes("t.idx");
  NodeView root = node_at(f, root_of(f));
  ASSERT_EQ(root.type, 'b');
  EXPECT_EQ(values(root), (std::vector<int32_t>{12}));
  NodeView left = node_at(f, root.pointers[0]);
  NodeView right = node_at(f, root.pointers[1]);
  EXPECT_EQ(values(left), (std::vector<int32_t>{4, 8, 12}));
  // Entry 12 closes the left branch: keys above it lie under the right branch, so the pointer
  // after the last entry has no child and is -1.
  EXPECT_EQ(left.pointers[3], -1);
  EXPECT_EQ(values(right), (std::vector<int32_t>{16, 20}));
  EXPECT_EQ(values(node_at(f, right.pointers[2])), (std::vector<int32_t>{21, 22, 23}));

  ASSERT_EQ(isam_open_data_file("t.dat", instance_), file_);
  ASSERT_EQ(isam_open_index(file_, "t.idx", "y", instance_), 0);
  std::vector<int32_t> expected;
  for (int v = 1; v <= 23; ++v) expected.push_back(v);
  // Both walks have to cross from one branch to the other, so a key lost, doubled or misplaced by
  // the split shows up here.
  EXPECT_EQ(walk(true), expected);
  EXPECT_EQ(walk(false), std::vector<int32_t>(expected.rbegin(), expected.rend()));
}

TEST_F(IntTree, CursorStopsAtBothEndsAndStaysThere) {
  open_tree(2);
  for (int v : {5, 3, 9, 1, 7, 2, 8}) add(v);
  int32_t value = 0;
  int deleted = 0;
  ASSERT_EQ(isam_last_by_key(file_, 0, 0, &value, &deleted, instance_), 0);
  EXPECT_EQ(value, 9);
  // Clearing the value shows that the failing call still delivers the record the cursor stands on.
  value = 0;
  EXPECT_EQ(isam_next_by_key(file_, 0, 0, &value, &deleted, instance_), isam::kEndOfKeys);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(isam_next_by_key(file_, 0, 0, &value, &deleted, instance_), isam::kEndOfKeys);
  // Two failed steps past the end have not moved the cursor, so one step back from 9 gives 8.
  ASSERT_EQ(isam_previous_by_key(file_, 0, 0, &value, &deleted, instance_), 0);
  EXPECT_EQ(value, 8);
  int32_t key = 3;
  ASSERT_EQ(isam_find_by_key(file_, 0, 0, &key, &value, &deleted, instance_), 0);
  EXPECT_EQ(value, 3);
  // A successful find also places the cursor: the step back starts at 3, not at the 8 read before.
  ASSERT_EQ(isam_previous_by_key(file_, 0, 0, &value, &deleted, instance_), 0);
  EXPECT_EQ(value, 2);
  key = 4;
  EXPECT_EQ(isam_find_by_key(file_, 0, 0, &key, &value, &deleted, instance_), isam::kKeyNotFound);
  // Key 4 lies between 3 and 5 and is not found. The cursor is set anew here, so the test does not
  // depend on where that failed find leaves it.
  ASSERT_EQ(isam_first_by_key(file_, 0, 0, &value, &deleted, instance_), 0);
  EXPECT_EQ(isam_previous_by_key(file_, 0, 0, &value, &deleted, instance_), isam::kBeginningOfKeys);
  EXPECT_EQ(value, 1);
}

TEST_F(IntTree, KeyWithoutCursorCanBeSearchedButNotWalked) {
  open_tree(2, 'n');
  for (int v : {4, 2, 6, 8, 1, 3}) add(v);
  int32_t key = 6, value = 0;
  int deleted = 0;
  ASSERT_EQ(isam_find_by_key(file_, 0, 0, &key, &value, &deleted, instance_), 0);
  EXPECT_EQ(value, 6);
  // The find just succeeded, so the refusal comes from the key's 'n' setting and not from a lack
  // of a found record.
  EXPECT_EQ(isam_next_by_key(file_, 0, 0, &value, &deleted, instance_), isam::kNoCursor);
  EXPECT_EQ(isam_delete_current(file_, 0, 0, instance_), isam::kNoCursor);
}

TEST_F(EngineTest, EqualSegmentsComeInDescendingRecordOffsetsAndPartsMatchPrefixes) {
  int file = isam_create_data_file("p.dat", 20, 0, nullptr, instance_);
  // The key is the text in bytes 0 to 15 followed by the single char at byte 16, so a full search
  // value takes 17 bytes.
  isam_key_def def = key_def({{'s', 16, 0}, {'c', 0, 16}}, 2);
  ASSERT_EQ(isam_create_index(file, "p.idx", 1, &def, instance_), 0);
  const char* names[] = {"abcdef", "abc", "ABC", "abd", "abc", "\xe9t\xe9"};
  for (int i = 0; i < 6; ++i) {
    char record[20] = {};
    std::strcpy(record, names[i]);
    // Byte 5 marks which record was read back. In the first record it lies inside the text, which
    // becomes "abcdex" and still sorts between "abc" and "abd".
    record[5] = static_cast<char>('x' + i);  // bytes after a zero are not compared
    record[16] = static_cast<char>(i);
    // Records 1 and 4 now agree in both segments, so only their offsets decide which comes first.
    if (i == 4) record[16] = 1;
    ASSERT_EQ(isam_add_record(file, record, 20, 'y', instance_), 0);
  }
  std::vector<int> order;
  char record[20];
  int deleted = 0;
  // Records 1 and 4 carry the same byte 16, so 10 is added for record 4: it appears as 11 and its
  // twin as 1.
  for (int s = isam_first_by_key(file, 0, 0, record, &deleted, instance_); s == 0;
       s = isam_next_by_key(file, 0, 0, record, &deleted, instance_))
    order.push_back(record[16] + (std::strcmp(record, "abc") == 0 && record[5] == 'x' + 4 ? 10 : 0));
  // 0xE9 is a negative char: first. "abc" with c=1 twice: the later record first.
  EXPECT_EQ(order, (std::vector<int>{5, 2, 11, 1, 0, 3}));
  char value[17] = "abz";
  // One part of length 2 compares just "ab", so the 'z' does not matter. With length 3 the whole
  // "abz" counts and nothing matches.
  ASSERT_EQ(isam_find_by_key_part(file, 0, 0, value, 1, 2, record, &deleted, instance_), 0);
  EXPECT_EQ(record[5], 'x' + 4);  // the first entry starting with "ab": the later "abc"
  EXPECT_EQ(isam_find_by_key_part(file, 0, 0, value, 1, 3, record, &deleted, instance_), isam::kKeyPartNotFound);
  // The part length must lie between 1 and the 16 bytes of the text segment.
  EXPECT_EQ(isam_find_by_key_part(file, 0, 0, value, 1, 0, record, &deleted, instance_), isam::kBadPartLength);
  EXPECT_EQ(isam_find_by_key_part(file, 0, 0, value, 1, 17, record, &deleted, instance_), isam::kBadPartLength);
  // The part count must lie between 1 and the key's two segments.
  EXPECT_EQ(isam_find_by_key_part(file, 0, 0, value, 0, 2, record, &deleted, instance_), isam::kPartCountOutOfRange);
  EXPECT_EQ(isam_find_by_key_part(file, 0, 0, value, 3, 2, record, &deleted, instance_), isam::kPartCountOutOfRange);
  // The value fits two entries, and the find gives the first in key order, which is the later
  // record.
  unsigned char full[17] = {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(isam_find_by_key(file, 0, 0, full, record, &deleted, instance_), 0);
  EXPECT_EQ(record[5], 'x' + 4);
}

namespace {

// Key sequences that stress the branch split rule.
std::vector<int32_t> key_sequence(const char* kind, int count) {
  std::vector<int32_t> out;
  // The fixed seed makes "random" the same sequence in each run, which the stored digests need.
  uint32_t seed = 12345;
  for (int i = 0; i < count; ++i) {
    std::string k = kind;
    if (k == "descending") out.push_back(count - i);
    else if (k == "equal") out.push_back(7);
    else if (k == "ascending") out.push_back(i);
    else {
      // The product wraps at 32 bits. The upper half of the seed is used, so the first key is
      // 54236 % 500 = 236. Keys stay within 0 to 499, so 1500 of them must contain duplicates.
      seed = seed * 1103515245u + 12345u;
      out.push_back(static_cast<int32_t>(seed >> 16) % 500);
    }
  }
  return out;
}

uint64_t fnv1a(const std::vector<unsigned char>& bytes) {
  uint64_t h = 1469598103934665603ull;
  // The multiplication wraps at 64 bits. Changing a constant or the order of the two steps would
  // invalidate the stored digests.
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

}  // namespace

TEST_F(IntTree, OrderTwoStaysShallowUnderEveryKeyOrder) {
  for (const char* kind : {"descending", "equal", "ascending", "random"}) {
    // Each round needs fresh files, and the close at its end lets open_tree get number 0 again.
    std::filesystem::remove("t.dat");
    std::filesystem::remove("t.idx");
    open_tree(2);  // M = 4
    std::vector<int32_t> keys = key_sequence(kind, 1500);
    for (int32_t v : keys) {
      add(v);
      ASSERT_FALSE(HasFatalFailure()) << kind;
    }
    std::vector<int32_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(walk(true), sorted) << kind;
    ASSERT_EQ(isam_close_file(file_, instance_), 0);
    auto f = testsupport::read_bytes("t.idx");
    int levels = 0;
    // Follows the first pointer from the root and counts branches until it meets a leaf.
    for (NodeView node = node_at(f, root_of(f)); node.type == 'b'; node = node_at(f, node.pointers[0])) ++levels;
    // 1500 keys in leaves of at least two and branches of at least three children.
    EXPECT_LE(levels, 8) << kind;
    ASSERT_EQ(isam_open_data_file("t.dat", instance_), file_);
    ASSERT_EQ(isam_open_index(file_, "t.idx", "y", instance_), 0);
    // After the reopening, the backward walk works from what was stored in the files.
    EXPECT_EQ(walk(false), std::vector<int32_t>(sorted.rbegin(), sorted.rend())) << kind;
    ASSERT_EQ(isam_close_file(file_, instance_), 0);
  }
}

TEST_F(IntTree, OtherOrdersKeepTheirExactFiles) {
  // Index file digests of the split rule with a branch splitting at M - 2.
  struct Case {
    uint32_t order;
    const char* kind;
    uint64_t digest;
  };
  // A digest covers the whole index file, so it changes with split points, node placement, key
  // sequence or key count.
  const Case cases[] = {
      {3, "descending", 7670174845429936237ull}, {3, "equal", 3858453974512916881ull},
      {3, "random", 2105729351333733723ull},     {5, "descending", 14349697075632790645ull},
      {5, "random", 5125004254483983444ull},     {0, "random", 3309355289757176809ull},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("t.dat");
    std::filesystem::remove("t.idx");
    open_tree(c.order);
    for (int32_t v : key_sequence(c.kind, c.order == 0 ? 3000 : 160)) add(v);
    ASSERT_EQ(isam_close_file(file_, instance_), 0);
    uint64_t digest = fnv1a(testsupport::read_bytes("t.idx"));
    EXPECT_EQ(digest, c.digest) << c.order << " " << c.kind;
  }
}

TEST(NodeSearch, ANodeWithoutEntriesGivesMinusOneAtZero) {
  isam::KeyDescriptor desc;
  desc.segment_count = 1;
  desc.segments[0] = {'i', 0, 4, 0};
  desc.key_length = 8;
  desc.max_entries = 4;
  unsigned char entries[48] = {};
  int32_t search = 5;
  unsigned char key[4];
  std::memcpy(key, &search, 4);
  // The starting value 99 shows that the search sets the position itself even with no entries to
  // compare.
  int position = 99;
  EXPECT_EQ(isam::search_node(desc, entries, key, 0, 0, &position, 's', 3), -1);
  EXPECT_EQ(position, 0);
}

TEST(NodeSearch, HalvingFindsWhatTheLinearSearchFindsOnTextKeys) {
  // Ascending entries of one text segment (and of a text and a number), with
  // equal texts told apart by their record offsets, texts ended early by a
  // zero byte and bytes above 0x7F, searched in every mode by keys between,
  // on and beyond them.
  // (Bytes compare as signed chars: 0xE9 comes before the end of a text.)
  const char* texts[] = {"\xE9zz",   "\xE9zz",   "",          "a",          "a",           "ab", "ab\0x",
                         "abcdefgh", "abcdefgh", "abcdefghi", "abcdefghij", "abcdefghijk", "b"};
  const int count = static_cast<int>(sizeof texts / sizeof texts[0]);
  for (int segments : {1, 2}) {
    isam::KeyDescriptor desc;
    desc.segment_count = static_cast<int16_t>(segments);
    desc.segments[0] = {'s', 0, 12, 3};
    desc.segments[1] = {'c', 0, 1, 1};
    desc.key_length = static_cast<uint16_t>(12 + (segments == 2 ? 1 : 0) + 4);
    const int stride = desc.key_length + 4;
    std::vector<unsigned char> entries(static_cast<size_t>(count + 1) * stride, 0);
    for (int j = 0; j < count; ++j) {
      unsigned char* entry = entries.data() + static_cast<size_t>(j) * stride;
      std::memcpy(entry, texts[j], std::strlen(texts[j]) + (j == 6 ? 3 : 0));
      // Equal texts: the higher record offset first.
      int32_t offset = 1000 - j;
      std::memcpy(entry + desc.key_length - 4, &offset, 4);
    }
    ASSERT_TRUE(isam::entries_ascend(desc, entries.data(), count));
    for (int probe = 0; probe <= count; ++probe) {
      for (int32_t offset : {0, 1000 - probe, 1000 - probe + 1, 5000}) {
        // A packed key (modes s and k) and a record holding the same values
        // at the segments' offsets (modes c and d).
        unsigned char packed[24] = {}, record[24] = {};
        const char* text = probe < count ? texts[probe] : "zzz";
        std::memcpy(packed, text, std::strlen(text));
        std::memcpy(record + 3, text, std::strlen(text));
        std::memcpy(packed + desc.key_length - 4, &offset, 4);
        for (char mode : {'s', 'k', 'c', 'd'}) {
          const unsigned char* search = mode == 's' || mode == 'k' ? packed : record;
          for (int n = 0; n <= count; ++n) {
            int linear = -7, halved = -7;
            int expected = isam::search_node(desc, entries.data(), search, offset, n, &linear, mode, 3);
            int found = isam::search_ascending_node(desc, entries.data(), search, offset, n, &halved, mode);
            ASSERT_EQ(found, expected) << segments << " " << probe << " " << offset << " " << mode << " " << n;
            ASSERT_EQ(halved, linear) << segments << " " << probe << " " << offset << " " << mode << " " << n;
          }
        }
      }
    }
  }
}
