// File sets: the member files byte for byte, numbering, close and reopen,
// damaged member files.
#include <sys/stat.h>

#include "legacy_fixture.h"

using legacytest::LegacyTest;
namespace fs = std::filesystem;

namespace {

// The store is given bare names and these tests read its files by absolute path; both mean the
// scratch directory the test runs in.
std::string base_of(const char* name) { return (fs::current_path() / name).string(); }

}  // namespace

TEST_F(LegacyTest, NewSetHasTheControlHeaderOnly) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  restart();
  legacytest::Control c = legacytest::read_control(base_of("proj"));
  // 36 bytes are 24 zeros plus version, last number and free count of 4 bytes each; the stack of
  // freed numbers would start at offset 36 and is still empty.
  ASSERT_EQ(c.bytes.size(), 36u);
  EXPECT_EQ(std::vector<unsigned char>(c.bytes.begin(), c.bytes.begin() + 24), std::vector<unsigned char>(24, 0));
  EXPECT_EQ(c.version, 7840u);
  EXPECT_EQ(c.last, 0u);
  EXPECT_EQ(c.free, 0u);
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(fs::exists(base_of("proj") + ".d0" + std::to_string(n)));
}

TEST_F(LegacyTest, RecordsAndKeysReadBackByteForByte) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "beam", "steel\nmember"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "Alpha", ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_c_old("proj", "beam", "Width", "\"wide\""), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "beam", "length", 2.5), 1);
  ASSERT_EQ(l_obj_add_slot_value_x_old("proj", "beam", "parts", "\"a\"\nb\n\""), 1);
  ASSERT_EQ(l_obj_create_slot_old("proj", "Alpha", "empty"), 1);
  restart();

  std::string base = base_of("proj");
  auto objects = legacytest::live_objects(base);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].number, 1u);
  EXPECT_EQ(objects[0].name, "beam");
  EXPECT_EQ(objects[0].type, "steel\nmember");
  // 134 bytes up to the type, then its 12 characters and a NUL make 147; an empty type leaves 135.
  EXPECT_EQ(objects[0].length, 135u + 12u);
  EXPECT_EQ(objects[1].number, 2u);
  EXPECT_EQ(objects[1].length, 135u);

  auto slots = legacytest::live_slots(base);
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_EQ(slots[0].name, "Width");
  EXPECT_EQ(slots[0].kind, 'c');
  EXPECT_EQ(slots[0].value, "wide");
  EXPECT_EQ(slots[0].terminator, '"');  // the closing quote of a quoted text
  // 22 bytes before the name, Width and its NUL, then wide and one terminator: 22 + 6 + 5 = 33.
  EXPECT_EQ(slots[0].length, 23u + 5u + 5u);
  EXPECT_EQ(slots[1].kind, 'f');
  EXPECT_EQ(slots[1].number, 2.5);
  // The number sits in the first 8 bytes of the record, so nothing follows the name and its NUL:
  // 29 bytes.
  EXPECT_EQ(slots[1].length, 23u + 6u);
  EXPECT_EQ(slots[2].kind, 'x');
  EXPECT_EQ(slots[2].value, "a\nb\n");  // quotes stripped per element; a lone quote is empty
  EXPECT_EQ(slots[2].terminator, 0);
  EXPECT_EQ(slots[3].owner, 2u);
  // A slot created without a value is of kind c and its record ends after the name and its NUL,
  // with no value or terminator.
  EXPECT_EQ(slots[3].kind, 'c');
  EXPECT_EQ(slots[3].length, 23u + 5u);

  // Object keys: the 128-byte name, in byte order ("Alpha" before "beam").
  auto object_keys = legacytest::read_index_keys(base + ".d03");
  ASSERT_EQ(object_keys.size(), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(object_keys[0].data()), "Alpha");
  EXPECT_STREQ(reinterpret_cast<const char*>(object_keys[1].data()), "beam");
  EXPECT_EQ(object_keys[0].size(), 132u);
  // Slot keys: owner, then 32 name bytes compared ignoring case.
  auto slot_keys = legacytest::read_index_keys(base + ".d04");
  ASSERT_EQ(slot_keys.size(), 4u);
  // read_data_file gives each record the offset of its 3-byte head, which is what the last 4 bytes
  // of a key hold, so the map leads from key to record.
  std::map<uint32_t, legacytest::SlotRecord> by_offset;
  for (auto& raw : legacytest::read_data_file(base + ".d02"))
    by_offset.emplace(raw.offset, legacytest::decode_slot(raw.data));
  std::vector<std::string> order;
  for (auto& k : slot_keys) {
    ASSERT_EQ(k.size(), 40u);
    std::string name(reinterpret_cast<const char*>(k.data() + 4),
                     strnlen(reinterpret_cast<const char*>(k.data() + 4), 32));
    order.push_back(std::to_string(legacytest::u32(k, 0)) + ":" + name);
    // The key's record offset names the record holding those segments.
    auto record = by_offset.find(legacytest::u32(k, 36));
    ASSERT_NE(record, by_offset.end());
    EXPECT_EQ(record->second.owner, legacytest::u32(k, 0));
    EXPECT_EQ(record->second.name, name);
  }
  // Owner 1 comes before owner 2, and ignoring case puts Width last; by plain bytes its capital W
  // would sort before length.
  EXPECT_EQ(order, (std::vector<std::string>{"1:length", "1:parts", "1:Width", "2:empty"}));
}

TEST_F(LegacyTest, FreedNumbersAreReusedFromTheStack) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(l_obj_create_object_old("proj", name, ""), 1);
  EXPECT_EQ(l_obj_delete_object_old("proj", "b"), 0);  // no slots: 3, deleted all the same
  EXPECT_EQ(status(), 3);
  // Deleting b freed number 2, so d gets 2 instead of 4 and the last number stays 3.
  ASSERT_EQ(l_obj_create_object_old("proj", "d", ""), 1);
  restart();
  std::string base = base_of("proj");
  legacytest::Control c = legacytest::read_control(base);
  EXPECT_EQ(c.last, 3u);
  EXPECT_EQ(c.free, 0u);
  // Taking the number lowered the free count to 0 but did not shorten the file: 36 bytes plus one
  // entry of 4.
  ASSERT_EQ(c.bytes.size(), 40u);
  EXPECT_EQ(legacytest::u32(c.bytes, 36), 2u);  // the stale entry stays
  std::map<std::string, uint32_t> numbers;
  for (auto& o : legacytest::live_objects(base)) numbers[o.name] = o.number;
  EXPECT_EQ(numbers, (std::map<std::string, uint32_t>{{"a", 1}, {"c", 3}, {"d", 2}}));
  // Compaction at close removed the deleted record.
  EXPECT_EQ(legacytest::read_data_file(base + ".d01").size(), 3u);
}

TEST_F(LegacyTest, AnUnreadableFreedNumberGivesANewNumber) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "a", ""), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "b", ""), 1);
  l_obj_delete_object_old("proj", "a");
  // The entry at offset 36 is cut off while the store has the set open, so number 1 is lost and c
  // must get 3, one past the last number.
  testsupport::shrink_file(base_of("proj") + ".d05", 36);  // the stacked number is gone
  ASSERT_EQ(l_obj_create_object_old("proj", "c", ""), 1);
  // Slots find their object by its number, so values under c and b would mix if both had been
  // given the same one.
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "c", "n", 3), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "b", "n", 2), 1);
  restart();
  std::map<std::string, uint32_t> numbers;
  for (auto& o : legacytest::live_objects(base_of("proj"))) numbers[o.name] = o.number;
  EXPECT_EQ(numbers, (std::map<std::string, uint32_t>{{"b", 2}, {"c", 3}}));
  EXPECT_EQ(legacytest::get_value("proj", "c", "n").number, 3);
  EXPECT_EQ(legacytest::get_value("proj", "b", "n").number, 2);
}

TEST_F(LegacyTest, ASetEmptiedByDeletionsOpensAgain) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "a", ""), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "a", "n", 1), 1);
  // Returns 1 here because the object had a slot; one without slots gives 0 and status 3.
  ASSERT_EQ(l_obj_delete_object_old("proj", "a"), 1);
  restart();
  // Compaction at close leaves a data file without records, and the set must open again from
  // indexes without keys.
  EXPECT_EQ(legacytest::read_data_file(base_of("proj") + ".d01").size(), 0u);
  ASSERT_TRUE(fs::exists(base_of("proj") + ".d03"));
  ASSERT_TRUE(fs::exists(base_of("proj") + ".d04"));
  ASSERT_EQ(l_obj_create_object_old("proj", "b", ""), 1);
  EXPECT_EQ(legacytest::get_value("proj", "a", "n").status, 1u);
  char list[64];
  ASSERT_EQ(l_obj_get_objects_old("proj", list, sizeof list), 1);
  EXPECT_STREQ(list, "b");
}

TEST_F(LegacyTest, ClosingASetThatWasOnlyReadWritesNothing) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "a", "t"), 1);
  ASSERT_EQ(l_obj_add_slot_value_n_old("proj", "a", "n", 1), 1);
  restart();
  std::map<int, legacytest::Bytes> before;
  for (int n = 1; n <= 5; ++n) before[n] = testsupport::read_bytes(base_of("proj") + ".d0" + std::to_string(n));
  // The first pass lets the read itself open the set, the second opens it for reading beforehand;
  // neither may change a byte.
  for (bool read_only : {false, true}) {
    if (read_only) {
      ASSERT_EQ(l_obj_open_for_read_old("proj"), 1);
    }
    EXPECT_EQ(legacytest::get_value("proj", "a", "n").number, 1);
    // The name type is answered from the object's own type, since no slot of that name was made.
    EXPECT_EQ(legacytest::get_value("proj", "a", "type").text, "t");
    restart();
    for (int n = 1; n <= 5; ++n)
      EXPECT_EQ(testsupport::read_bytes(base_of("proj") + ".d0" + std::to_string(n)), before[n]) << n;
  }
  // Read only: changes are refused by the engine and nothing is written.
  ASSERT_EQ(l_obj_open_for_read_old("proj"), 1);
  EXPECT_EQ(l_obj_add_slot_value_n_old("proj", "a", "m", 2), 0);
  EXPECT_EQ(status(), 5);
  ASSERT_EQ(l_obj_close_old("proj"), 1);
  restart();
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(testsupport::read_bytes(base_of("proj") + ".d0" + std::to_string(n)), before[n]) << n;
}

TEST_F(LegacyTest, OpenAndCloseExportsCheckMemberFilesOnly) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  restart();
  fs::remove(base_of("proj") + ".d04");
  // A planted value tells an untouched status from one that was set: the failed open keeps 77,
  // while the close of a set that was never opened succeeds and sets 0.
  legacy::request_block()->status = 77;
  EXPECT_EQ(l_obj_open_old("proj"), 0);
  EXPECT_EQ(status(), 77);  // left alone
  EXPECT_EQ(l_obj_close_old("never_opened"), 1);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(l_obj_is_open_old("proj"), 0);
  // A request: the open callback fails with 24, the request with 26.
  EXPECT_EQ(l_obj_create_object_old("proj", "a", ""), 0);
  EXPECT_EQ(status(), 26);
  ASSERT_EQ(l_obj_create_old("other"), 1);
  EXPECT_EQ(l_obj_is_open_old("other"), 1);
}

// Damaged member files give a status, never a crash, and lose nothing else.
TEST_F(LegacyTest, DamagedMemberFilesGiveAStatus) {
  struct Case {
    const char* what;
    // The digit n of the .d0n file to damage; the function below gets the full path of that
    // member.
    int member;
    std::function<void(const std::string&)> damage;
  };
  auto garbage = [](const std::string& path) {
    legacytest::Bytes bytes = testsupport::read_bytes(path);
    // The first 4 bytes are kept and the rest follow a fixed pattern, the low byte of i * 37 + 11,
    // so byte 4 becomes 159 on every run.
    for (size_t i = 4; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    testsupport::write_bytes(path, bytes);
  };
  std::vector<Case> cases = {
      {"missing control file", 5, [](const std::string& p) { fs::remove(p); }},
      {"truncated control file", 5, [](const std::string& p) { testsupport::shrink_file(p, 20); }},
      {"truncated object data", 1, [](const std::string& p) { testsupport::shrink_file(p, fs::file_size(p) - 60); }},
      {"truncated slot data", 2, [](const std::string& p) { testsupport::shrink_file(p, 30); }},
      {"garbage object index", 3, garbage},
      {"garbage slot index", 4, garbage},
      {"garbage object data", 1, garbage},
      {"garbage slot data", 2, garbage},
      {"empty slot index", 4, [](const std::string& p) { testsupport::shrink_file(p, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    ASSERT_EQ(l_obj_create_old("proj"), 1);
    for (int i = 0; i < 40; ++i) {
      std::string name = "object" + std::to_string(i);
      ASSERT_EQ(l_obj_create_object_old("proj", name.c_str(), "parent"), 1);
      ASSERT_EQ(l_obj_add_slot_value_c_old("proj", name.c_str(), "colour", "a fairly long text value"), 1);
    }
    restart();
    c.damage(base_of("proj") + ".d0" + std::to_string(c.member));
    // Every kind of request either works or gives a status.
    legacytest::Value v = legacytest::get_value("proj", "object7", "colour", true);
    // What survives depends on the damage, so either outcome passes; what may not happen is a
    // failure with status 0.
    if (!v.ok) {
      EXPECT_NE(v.status, 0u);
    }
    char list[6144];
    if (!l_obj_get_objects_old("proj", list, sizeof list)) {
      EXPECT_NE(status(), 0);
    }
    // The results of this call and the two changes below are not looked at: they have to return,
    // whatever the damage.
    legacytest::slots_of("proj", "object3");
    l_obj_add_slot_value_n_old("proj", "object9", "n", 1);
    l_obj_delete_object_old("proj", "object2");
    char* name = nullptr;
    // On success the name is a heap string that the caller owns and frees.
    if (l_obj_get_first_object_old("proj", &name)) std::free(name);
    // Ending the store closes the damaged set, which must also go without a crash, and the next
    // start must succeed.
    l_obj_terminate_old();
    ASSERT_EQ(l_obj_initialize_old(), 1);
  }
}
