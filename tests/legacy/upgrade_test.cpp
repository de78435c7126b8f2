// Sets of versions 7839 and 13909, written here through the engine, are
// upgraded when they open; a failed upgrade leaves the set as it was.
#include "legacy/record_format.h"
#include "legacy_fixture.h"

using legacytest::LegacyTest;
using legacytest::OldObject;
namespace fs = std::filesystem;

namespace {

// The tests write a set with write_old_set, open it through the engine and compare its files
// before and after. The member files end in .d01 to .d05, and a file that an upgrade replaces is
// kept under the matching .b name, so the .b files tell what was rewritten. sample() supplies the
// contents and expect_sample_reads_back checks them through the l_obj calls, which holds each
// version to the same expectations. The path made here has no suffix; the tests add it.
std::string base_of(const char* name) { return (fs::current_path() / name).string(); }

// The sample has texts, a list, numbers, an empty text, an object with two types and one without
// slots. The type "x" of "member" names no object of the set. Tests below rely on the count of
// three objects and 3 + 3 = 6 slots.
std::vector<OldObject> sample() {
  return {
      {1, "beam", "steel\nmember", {{"Width", 'c', "wide"}, {"length", 'f', "", 2.5}, {"parts", 'x', "bolt\nnut"}}},
      {2, "steel", "", {{"density", 'f', "", 7.85}, {"grade", 'c', "S355"}, {"note", 'c', ""}}},
      {3, "member", "x", {}},
  };
}

void expect_sample_reads_back(const char* file) {
  auto v = legacytest::get_value(file, "beam", "Width");
  EXPECT_EQ(v.text, "wide");
  EXPECT_EQ(v.kind, 'c');
  EXPECT_EQ(legacytest::get_value(file, "beam", "length").number, 2.5);
  v = legacytest::get_value(file, "beam", "parts");
  EXPECT_EQ(v.text, "bolt\nnut");
  EXPECT_EQ(v.kind, 'x');
  // The type list can be read like a slot named "type", of kind 'x' when it has several lines, yet
  // slots_of below does not list it.
  v = legacytest::get_value(file, "beam", "type");
  EXPECT_EQ(v.text, "steel\nmember");
  EXPECT_EQ(v.kind, 'x');
  // "beam" has no density of its own; its first type, "steel", supplies it.
  EXPECT_EQ(legacytest::get_value(file, "beam", "density", true).number, 7.85);  // through the parent
  EXPECT_EQ(legacytest::get_value(file, "steel", "grade").text, "S355");
  v = legacytest::get_value(file, "steel", "note");
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.text, "");
  EXPECT_EQ(legacytest::get_value(file, "member", "type").text, "x");
  // "Width" comes last because the order ignores case; by bytes the capital would put it first.
  EXPECT_EQ(legacytest::slots_of(file, "beam"), "length\nparts\nWidth");
  // File order: that of the source set (13909 rewrites in its key order).
  char list[256];
  ASSERT_EQ(l_obj_get_objects_old(file, list, sizeof list), 1);
  std::vector<std::string> names;
  // Each round cuts one name off the front. With no newline left, find gives npos, substr takes
  // the whole rest and the loop ends.
  for (std::string rest = list; !rest.empty();) {
    size_t end = rest.find('\n');
    names.push_back(rest.substr(0, end));
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"beam", "member", "steel"}));
}

}  // namespace

TEST(Transposition, IsItsOwnInverse) {
  struct Case {
    const char* text;
    const char* transposed;
  };
  for (Case c : {Case{"", ""}, Case{"a", "a"}, Case{"ab", "ba"}, Case{"abc", "bac"}, Case{"abcdef", "dcbafe"},
                 Case{"abcdefg", "dcbagfe"}}) {
    std::string t = c.text;
    // In these cases the first n / 2 + 1 characters and the remaining ones are each reversed in
    // place. For "abcdef" n is 6, so "abcd" becomes "dcba" and "ef" becomes "fe". The parts keep
    // their lengths, which is why a second pass restores the text.
    legacy::obj_transpose_text(t);
    EXPECT_EQ(t, c.transposed);
    legacy::obj_transpose_text(t);
    EXPECT_EQ(t, c.text);
  }
  std::string lines = "abc\n\nabcdef";
  // Each line is transposed on its own and the newlines stay where they are, so an empty line
  // remains empty.
  legacy::transpose_lines(lines);
  EXPECT_EQ(lines, "bac\n\ndcbafe");
}

TEST_F(LegacyTest, ASetOfTheCurrentVersionWrittenElsewhereOpensUnchanged) {
  std::string base = base_of("cur");
  legacytest::write_old_set(base, 7840, sample());
  // A failed ASSERT in a helper returns from the helper alone, so the test has to ask for it
  // before it goes on.
  ASSERT_FALSE(HasFatalFailure());
  std::map<int, legacytest::Bytes> before;
  for (int n = 1; n <= 5; ++n) before[n] = testsupport::read_bytes(base + ".d0" + std::to_string(n));
  expect_sample_reads_back("cur");
  restart();
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(testsupport::read_bytes(base + ".d0" + std::to_string(n)), before[n]) << n;
  // No backup of the slot file means that no upgrade ran.
  EXPECT_FALSE(std::filesystem::exists(base + ".b02"));
}

TEST_F(LegacyTest, Version7839RewritesTheSlotFilesOnly) {
  std::string base = base_of("old");
  legacytest::write_old_set(base, 7839, sample());
  ASSERT_FALSE(HasFatalFailure());
  auto d01 = testsupport::read_bytes(base + ".d01");
  auto d03 = testsupport::read_bytes(base + ".d03");
  auto d02 = testsupport::read_bytes(base + ".d02");
  auto d04 = testsupport::read_bytes(base + ".d04");
  expect_sample_reads_back("old");
  restart();
  EXPECT_EQ(testsupport::read_bytes(base + ".d01"), d01);
  EXPECT_EQ(testsupport::read_bytes(base + ".d03"), d03);
  // The replaced slot files live on byte for byte as .b02 and .b04; .d01 and .d03 are untouched,
  // and .b01 does not exist.
  EXPECT_EQ(testsupport::read_bytes(base + ".b02"), d02);
  EXPECT_EQ(testsupport::read_bytes(base + ".b04"), d04);
  EXPECT_FALSE(fs::exists(base + ".b01"));
  EXPECT_EQ(legacytest::read_control(base).version, 7840u);
  // The slot records are in the current layout: a NUL after the name, the
  // value after it, without a terminator byte.
  auto slots = legacytest::read_data_file(base + ".d02");
  ASSERT_EQ(slots.size(), 6u);
  for (auto& raw : slots) {
    // The name length is at offset 14, the value length at 16, the kind at 18, and the name starts
    // at 22. "Width" with "wide" has its NUL at 22 + 5 = 27 and a size of 23 + 5 + 4 = 32. A
    // number adds nothing after the name: "length" takes 23 + 6 = 29.
    uint16_t l = legacytest::u16(raw.data, 14), v = legacytest::u16(raw.data, 16);
    char kind = static_cast<char>(raw.data[18]);
    EXPECT_EQ(raw.data[22 + l], 0);
    EXPECT_EQ(raw.data.size(), 23u + l + (kind == 'f' ? 0u : v));
  }
  // This time the set opens as version 7840, so the values come from the rewritten files.
  expect_sample_reads_back("old");
}

TEST_F(LegacyTest, Version13909IsTransposedBackAndScrambled) {
  std::string base = base_of("old");
  legacytest::write_old_set(base, 13909, sample());
  ASSERT_FALSE(HasFatalFailure());
  expect_sample_reads_back("old");
  restart();
  // Unlike the upgrade from 7839, this one replaces all five files.
  for (int n = 1; n <= 5; ++n) EXPECT_TRUE(fs::exists(base + ".b0" + std::to_string(n))) << n;
  EXPECT_EQ(legacytest::read_control(base).version, 7840u);
  // The independent reader sees scrambled records in plain text.
  auto objects = legacytest::live_objects(base);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].name, "beam");
  EXPECT_EQ(objects[0].type, "steel\nmember");
  auto slots = legacytest::live_slots(base);
  std::vector<std::string> names;
  for (auto& s : slots) names.push_back(s.name + "=" + s.value);
  std::sort(names.begin(), names.end());
  // The two number slots show an empty text here. std::sort compares bytes, which puts the capital
  // of "Width" first.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Width=wide", "density=", "grade=S355", "length=", "note=", "parts=bolt\nnut"}));
  expect_sample_reads_back("old");
}

TEST_F(LegacyTest, UpgradeOfASetWithoutSlotsGivesAnEmptySlotIndex) {
  std::string base = base_of("old");
  legacytest::write_old_set(base, 7839, {{1, "lonely", "", {}}});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(legacytest::get_value("old", "lonely", "x").status, 3u);
  // The first slot of the set has to go into the index that the upgrade left empty.
  ASSERT_EQ(l_obj_add_slot_value_n_old("old", "lonely", "x", 4), 1);
  restart();
  EXPECT_EQ(legacytest::get_value("old", "lonely", "x").number, 4);
}

TEST_F(LegacyTest, AFailedUpgradeRestoresTheMemberFiles) {
  for (uint32_t version : {7839u, 13909u}) {
    SCOPED_TRACE(version);
    // Both rounds use the same base name, so the restart comes before the files are written anew.
    restart();
    std::string base = base_of("old");
    legacytest::write_old_set(base, version, sample(), /*damage_slot=*/true);
    ASSERT_FALSE(HasFatalFailure());
    std::map<int, legacytest::Bytes> before;
    for (int n = 1; n <= 5; ++n) before[n] = testsupport::read_bytes(base + ".d0" + std::to_string(n));
    {
      // The reason for the failure is read from the shared block, so the lock is held until it has
      // been checked.
      std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
      EXPECT_EQ(OFSGetFile(base.c_str(), 0), nullptr);
      EXPECT_EQ(block().status, 42u);  // the slot records could not be rewritten
    }
    // A slot request on the same set ends in 26, while opening it directly gave 42.
    EXPECT_EQ(legacytest::get_value("old", "beam", "Width").status, 26u);
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(testsupport::read_bytes(base + ".d0" + std::to_string(n)), before[n]) << n;
    EXPECT_EQ(legacytest::read_control(base).version, version);
  }
}

TEST_F(LegacyTest, AnUnknownVersionIsRefused) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  restart();
  auto control = testsupport::read_bytes(base_of("proj") + ".d05");
  // The two bytes now read 1 and 0, which makes version 1, none of those that open above.
  control[24] = 1;
  control[25] = 0;
  testsupport::write_bytes(base_of("proj") + ".d05", control);
  std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
  EXPECT_EQ(OFSGetFile(base_of("proj").c_str(), 0), nullptr);
  EXPECT_EQ(block().status, 25u);
}
