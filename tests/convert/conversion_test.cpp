// Conversion of legacy object files into container files, on real file sets
// made through the legacy store's exports.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "legacy/legacy_fixture.h"
#include "objstore/conversion.h"
#include "objstore/legacy_store.h"
#include "support/test_support.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gathers the library's messages, so a test can check that a good set is converted
// silently and a bad one is named. The helpers build a known plant through the legacy store and
// compare a container with it, which lets the tests differ only in how they convert.
class ConversionTest : public testsupport::InScratchDir {
 protected:
  void SetUp() override {
    // Drops object maps loaded before, since several tests use the same file names.
    ftRelease();
    m_set_message_handler(&ConversionTest::collect, &messages_);
  }
  void TearDown() override {
    ftRelease();
    // The handler's context points at messages_, which dies with the fixture, so it must be taken
    // out here.
    m_set_message_handler(nullptr, nullptr);
  }
  // A static member, because the handler is a plain function; the vector comes back through the
  // context pointer.
  static void collect(const char* message, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(message);
  }

  // A legacy set `base` holding a small plant: Machine (a number, a text and
  // a list slot), Pump of type Machine with a text slot, Spare without slots.
  static void make_plant(const std::string& base) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(l_obj_initialize_old(), 1);
    ASSERT_EQ(l_obj_create_old(base.c_str()), 1);
    const char* b = base.c_str();
    ASSERT_EQ(l_obj_create_object_old(b, "Machine", ""), 1);
    ASSERT_EQ(l_obj_add_slot_value_n_old(b, "Machine", "Power", 7.5), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old(b, "Machine", "Maker", "Acme"), 1);
    // Adds and then replaces, so the converted set has to show the later text, "Acme Works", and
    // not "Acme".
    ASSERT_EQ(l_obj_replace_slot_value_c_old(b, "Machine", "Maker", "Acme Works"), 1);
    ASSERT_EQ(l_obj_add_slot_value_x_old(b, "Machine", "Parts", "shaft\nseal"), 1);
    // A second add to a list slot appends: expect_plant looks for "shaft\nseal\nbearing".
    ASSERT_EQ(l_obj_add_slot_value_x_old(b, "Machine", "Parts", "bearing"), 1);
    ASSERT_EQ(l_obj_create_object_old(b, "Pump", "Machine"), 1);
    ASSERT_EQ(l_obj_add_slot_value_c_old(b, "Pump", "Fluid", "water"), 1);
    ASSERT_EQ(l_obj_create_object_old(b, "Spare", ""), 1);
    // The legacy store is ended before a conversion reads the files.
    ASSERT_EQ(l_obj_terminate_old(), 1);
  }

  // Looks for the five members .d01 to .d05 and stops at the first one missing. A false result
  // therefore proves only that one is gone, which is why tests of deletion also look at single
  // members.
  static bool legacy_files_exist(const fs::path& base) {
    for (int n = 1; n <= 5; ++n) {
      if (!fs::exists(base.string() + ".d0" + std::to_string(n))) return false;
    }
    return true;
  }

  // Checks that object file `name` (loaded from `container`) holds the plant.
  static void expect_plant(const fs::path& container, const char* name) {
    // Without the release the map could come from memory, and the container on disk would go
    // untested.
    ftRelease();
    fs::path here = fs::current_path();
    // The map is asked for by its bare name, so the container's directory has to be the current
    // one. It is put back before the first ASSERT, which could otherwise return with the directory
    // changed.
    fs::current_path(container.parent_path());
    FTObjectMap* objects = ftGetObjectMap(name);
    fs::current_path(here);
    ASSERT_NE(objects, nullptr) << container;
    EXPECT_EQ(objects->size(), 3u);

    auto object = [&](const char* o) -> FTObject* {
      auto it = objects->find(o);
      return it == objects->end() ? nullptr : it->second;
    };
    FTObject* machine = object("Machine");
    FTObject* pump = object("Pump");
    FTObject* spare = object("Spare");
    ASSERT_TRUE(machine && pump && spare);
    // An object made with an empty type must come back with an empty text, not with null.
    ASSERT_NE(machine->GetType(), nullptr);
    EXPECT_STREQ(machine->GetType(), "");
    EXPECT_STREQ(pump->GetType(), "Machine");
    EXPECT_EQ(spare->GetSlotMap()->size(), 0u);

    // Written as "Power" and looked up as "power": slot names are found regardless of case.
    FTSlot* power = ftGetSlot(machine->GetSlotMap(), "power");
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->GetKind(), 'f');
    EXPECT_EQ(power->GetNumber(), 7.5);
    FTSlot* maker = ftGetSlot(machine->GetSlotMap(), "Maker");
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(maker->GetKind(), 'c');
    EXPECT_STREQ(maker->GetText(), "Acme Works");
    // A text slot must not gain a number on the way through the conversion.
    EXPECT_FALSE(maker->HasNumber());
    FTSlot* parts = ftGetSlot(machine->GetSlotMap(), "Parts");
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->GetKind(), 'x');
    EXPECT_STREQ(parts->GetText(), "shaft\nseal\nbearing");
    FTSlot* fluid = ftGetSlot(pump->GetSlotMap(), "Fluid");
    ASSERT_NE(fluid, nullptr);
    EXPECT_STREQ(fluid->GetText(), "water");
    EXPECT_EQ(pump->GetSlotMap()->size(), 1u);
  }

  // Messages in order of arrival; a test that needs a fresh start clears them itself.
  std::vector<std::string> messages_;
};

TEST_F(ConversionTest, OneFileCopiesObjectsTypesAndSlotsAndKeepsOrDeletesTheSet) {
  fs::create_directory("lib");
  make_plant("lib/plant");
  fs::path dir = fs::absolute("lib");

  // The second argument decides the fate of the legacy files: 0 keeps them, 1 deletes them.
  ftConvertOneDOFile("lib/plant.wfz", 0);
  EXPECT_EQ(fs::current_path(), dir);  // left at the directory of the file
  EXPECT_TRUE(legacy_files_exist(dir / "plant"));
  expect_plant(dir / "plant.wfz", "plant");

  // The first container is removed, so the one checked below must come from the second call.
  fs::remove(dir / "plant.wfz");
  // The path is absolute because the first call left the process inside lib, where "lib/plant.wfz"
  // would mean lib/lib/plant.wfz.
  ftConvertOneDOFile((dir / "plant.wfz").c_str(), 1);
  EXPECT_FALSE(fs::exists(dir / "plant.d01"));
  EXPECT_FALSE(fs::exists(dir / "plant.d05"));
  expect_plant(dir / "plant.wfz", "plant");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ConversionTest, LibraryDirectoryConvertsEverySetAndDeletesItsFiles) {
  fs::create_directory("lib");
  make_plant("lib/A");
  make_plant("lib/B");
  fs::path here = fs::current_path();

  ftConvertLibraryDirectory("lib");  // relative to the caller's directory
  // Unlike the conversion of one file, this one returns to the caller's directory, and the
  // relative paths below depend on that.
  EXPECT_EQ(fs::current_path(), here);
  EXPECT_FALSE(legacy_files_exist("lib/A"));
  EXPECT_FALSE(fs::exists("lib/A.d02"));
  EXPECT_FALSE(fs::exists("lib/B.d04"));
  // The marker belongs to project conversions; a library must not get one.
  EXPECT_FALSE(fs::exists("lib/_$project.wfz"));
  expect_plant(here / "lib/A.wfz", "A");
  expect_plant(here / "lib/B.wfz", "B");
}

TEST_F(ConversionTest, ProjectDirectoryKeepsTheSetsAndWritesTheMarker) {
  fs::create_directory("proj");
  make_plant("proj/A");
  fs::path here = fs::current_path();

  ftConvertProjectDirectory("proj");
  EXPECT_EQ(fs::current_path(), here);
  EXPECT_TRUE(legacy_files_exist("proj/A"));
  EXPECT_EQ(testsupport::read_text("proj/_$project.wfz"), "<root><convertdo>true</convertdo></root>");
  expect_plant(here / "proj/A.wfz", "A");
  // The legacy store is left initialised.
  EXPECT_EQ(l_obj_exists_old((here / "proj/A").c_str(), "Pump"), 1);
  // The conversion left the store initialised, so the test has to end it.
  l_obj_terminate_old();
}

TEST_F(ConversionTest, DirectoryWithoutLegacyFilesIsLeftAlone) {
  fs::create_directory("empty");
  testsupport::write_text("empty/notes.txt", "x");
  fs::path here = fs::current_path();
  ftConvertProjectDirectory("empty");
  ftConvertLibraryDirectory("empty");
  EXPECT_EQ(fs::current_path(), here);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("empty")) names.push_back(entry.path().filename());
  // Comparing the whole listing shows that neither a container nor a marker was written.
  EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
}

TEST_F(ConversionTest, SetsThatCannotBeReadAreReportedAndKept) {
  fs::create_directory("lib");
  make_plant("lib/good");
  make_plant("lib/badversion");
  make_plant("lib/badindex");
  make_plant("lib/missing");
  // A control header of an unknown version, an object index of garbage, a
  // missing member file.
  auto header = testsupport::read_bytes("lib/badversion.d05");
  header[24] = 1;
  header[25] = 0;
  testsupport::write_bytes("lib/badversion.d05", header);
  auto index = testsupport::read_bytes("lib/badindex.d03");
  // Repeatable garbage of the same length: the products wrap at 256, so the bytes begin 7, 138,
  // 13.
  for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<unsigned char>(i * 131 + 7);
  testsupport::write_bytes("lib/badindex.d03", index);
  fs::remove("lib/missing.d04");
  // Kept to show later that a failed conversion leaves the set's other members unchanged too.
  auto before = testsupport::read_bytes("lib/badindex.d01");

  ftConvertLibraryDirectory("lib");
  // The bad sets in the same directory must not stop the good one from being converted and
  // deleted.
  expect_plant(fs::absolute("lib/good.wfz"), "good");
  EXPECT_FALSE(fs::exists("lib/good.d01"));
  // The set "missing" is left out, because legacy_files_exist would be false for it without its
  // .d04; it is checked separately below.
  for (const char* bad : {"badversion", "badindex"}) {
    EXPECT_TRUE(legacy_files_exist(fs::path("lib") / bad)) << bad;
    EXPECT_FALSE(fs::exists(std::string("lib/") + bad + ".wfz")) << bad;
    bool named = false;
    // It is enough that one message contains the name; neither its wording nor its position is
    // fixed.
    for (const auto& m : messages_) named = named || m.find(bad) != std::string::npos;
    EXPECT_TRUE(named) << bad;
  }
  EXPECT_EQ(testsupport::read_bytes("lib/badindex.d01"), before);
  EXPECT_TRUE(fs::exists("lib/missing.d01"));
  EXPECT_FALSE(fs::exists("lib/missing.wfz"));

  // Every set failed or was converted: a project conversion of the rest
  // marks nothing.
  messages_.clear();
  // The good set's files are gone by now, so this call meets only sets that fail.
  ftConvertProjectDirectory("lib");
  EXPECT_FALSE(fs::exists("lib/_$project.wfz"));
  EXPECT_FALSE(messages_.empty());
  l_obj_terminate_old();
}

TEST_F(ConversionTest, SecondConversionWritesWhatTheSetHoldsNow) {
  make_plant("plant");
  // Writes a container with Power 7.5 and Spare in it, and keeps the set so that it can be
  // changed.
  ftConvertOneDOFile("plant.wfz", 0);
  ASSERT_EQ(l_obj_initialize_old(), 1);
  ASSERT_EQ(l_obj_replace_slot_value_n_old("plant", "Machine", "Power", 9.25), 1);
  l_obj_delete_object_old("plant", "Spare");  // status 3: it had no slots, and is gone
  ASSERT_EQ(l_obj_exists_old("plant", "Spare"), 0);
  ASSERT_EQ(l_obj_terminate_old(), 1);

  // The container from the first call is still there. It has to be replaced rather than merged
  // into, or Spare would survive.
  ftConvertOneDOFile("plant.wfz", 0);
  ftRelease();
  FTObjectMap* objects = ftGetObjectMap("plant");
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(objects->count("Spare"), 0u);
  FTSlot* power = ftGetSlot(objects->at("Machine")->GetSlotMap(), "Power");
  ASSERT_NE(power, nullptr);
  // Exact comparison is sound, since 9.25 has an exact binary form.
  EXPECT_EQ(power->GetNumber(), 9.25);
}

TEST_F(ConversionTest, EmptySetGivesAnEmptyObjectFile) {
  ASSERT_EQ(l_obj_initialize_old(), 1);
  ASSERT_EQ(l_obj_create_old("blank"), 1);
  ASSERT_EQ(l_obj_terminate_old(), 1);
  ftConvertOneDOFile("blank.wfz", 1);
  EXPECT_FALSE(fs::exists("blank.d01"));
  ftRelease();
  FTObjectMap* objects = ftGetObjectMap("blank");
  // An empty container must load as a map without objects, which differs from null, the sign of a
  // failed load.
  ASSERT_NE(objects, nullptr);
  EXPECT_TRUE(objects->empty());
}

// Sets written by another writer in each version the library reads, with
// texts that transposition would scramble if it were skipped or done twice.
TEST_F(ConversionTest, SetsOfEveryVersionConvertExactly) {
  // Covers a number, a text and a list, a type of two lines, and an object without slots.
  const std::vector<legacytest::OldObject> objects = {
      {1, "Machine", "", {{"Power", 'f', "", 7.5}, {"Maker", 'c', "Acme Works", 0}, {"Parts", 'x', "shaft\nseal", 0}}},
      {2, "Pump", "Machine", {{"Fluid", 'c', "water", 0}, {"Stages", 'f', "", 3}}},
      {3, "Valve", "Pump\nMachine", {}},
  };
  // Each version gets a set name of its own, such as v7840, so one round cannot read another's
  // container.
  for (uint32_t version : {7840u, 7839u, 13909u}) {
    SCOPED_TRACE(version);
    std::string name = "v" + std::to_string(version);
    legacytest::write_old_set(name, version, objects);
    ftConvertOneDOFile((name + ".wfz").c_str(), 1);
    EXPECT_FALSE(fs::exists(name + ".d01"));
    // The messages are not cleared between rounds, so one from any version fails the test.
    EXPECT_TRUE(messages_.empty());
    ftRelease();
    FTObjectMap* converted = ftGetObjectMap(name.c_str());
    ASSERT_NE(converted, nullptr);
    ASSERT_EQ(converted->size(), objects.size());
    for (const auto& expected : objects) {
      SCOPED_TRACE(expected.name);
      ASSERT_EQ(converted->count(expected.name.c_str()), 1u);
      FTObject* object = converted->at(expected.name.c_str());
      EXPECT_STREQ(object->GetType(), expected.type.c_str());
      // Equal counts rule out extra slots, which the loop over the expected ones would not notice.
      ASSERT_EQ(object->GetSlotMap()->size(), expected.slots.size());
      for (const auto& slot : expected.slots) {
        FTSlot* got = ftGetSlot(object->GetSlotMap(), slot.name.c_str());
        ASSERT_NE(got, nullptr) << slot.name;
        EXPECT_EQ(got->GetKind(), slot.kind);
        // The kind chooses the member to compare: numbers carry no text here, and texts must carry
        // no number.
        if (slot.kind == 'f') {
          EXPECT_EQ(got->GetNumber(), slot.number);
        } else {
          EXPECT_STREQ(got->GetText(), slot.value.c_str());
          EXPECT_FALSE(got->HasNumber());
        }
      }
    }
  }
}

// A slot record that cannot be read ends the conversion of its set: the set
// is reported and kept, and no container is written.
TEST_F(ConversionTest, ASlotThatCannotBeReadKeepsTheSet) {
  legacytest::write_old_set("damaged", 7840, {{1, "A", "", {{"Good", 'c', "yes", 0}, {"Bad", 'c', "no", 0}}}},
                            /*damage_slot=*/true);
  auto before = testsupport::read_bytes("damaged.d02");
  // The call asks for deletion, yet the failure has to override that and keep the files.
  ftConvertOneDOFile("damaged.wfz", 1);
  EXPECT_TRUE(legacy_files_exist("damaged"));
  EXPECT_EQ(testsupport::read_bytes("damaged.d02"), before);
  EXPECT_FALSE(fs::exists("damaged.wfz"));
  // An ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(messages_.empty());
  EXPECT_NE(messages_.back().find("damaged"), std::string::npos);
}

}  // namespace
