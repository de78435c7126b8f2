// The dispatcher: command codes, path resolution, the callbacks, error texts,
// commands not available yet, and the mutex around each export.
#include <thread>

#include "legacy_fixture.h"
#include "tulvex32/services.h"

using legacytest::LegacyTest;
namespace fs = std::filesystem;

// The codes 0 and 33 are tried because they lie just outside the table on either side.
TEST_F(LegacyTest, CommandsOutsideTheTableGive11WithoutEngineCalls) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  for (uint32_t command : {0u, 33u}) {
    // The request block is shared, so the lock is held from filling it until its results have been
    // checked.
    std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
    block().command = command;
    // The value -5 is planted so that the 0 found afterwards proves that the submit reset it.
    block().engine_status = -5;
    EXPECT_EQ(legacy::obj_submit("proj"), 0);
    EXPECT_EQ(block().status, 11u);
    EXPECT_EQ(block().engine_status, 0);
  }
  // The text import and listing run on the work descriptor.
  testsupport::write_text("objects.txt", "object : a\n");
  EXPECT_EQ(l_obj_read_objects_old("proj", "objects.txt"), 1);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(l_obj_read_objects_old("proj", "missing.txt"), 0);
  // No set named "nothing" exists, and the listing reports this as status 21.
  EXPECT_EQ(l_obj_write_objects_old("nothing", "out.txt", ""), 0);
  EXPECT_EQ(status(), 21);
  EXPECT_EQ(l_obj_write_objects_old("proj", "out.txt", ""), 1);
}

// A name with neither a dot nor a slash is joined to the working directory. "proj.old", "sub/proj"
// and "/x/proj" each have one of them and come back as written.
TEST_F(LegacyTest, BareNamesResolveInTheWorkingDirectory) {
  char out[512];
  ASSERT_TRUE(legacy::obj_resolve_path("proj", out));
  EXPECT_EQ(std::string(out), (fs::current_path() / "proj").string());
  for (const char* unchanged : {"proj.old", "sub/proj", "/x/proj"}) {
    ASSERT_TRUE(legacy::obj_resolve_path(unchanged, out));
    EXPECT_STREQ(out, unchanged);
  }
  // An empty name is refused, and so is one of 600 characters, which cannot fit the 512 of the
  // buffer.
  EXPECT_FALSE(legacy::obj_resolve_path("", out));
  EXPECT_FALSE(legacy::obj_resolve_path(std::string(600, 'p').c_str(), out));
  // The set a bare name makes lives in the working directory.
  fs::create_directory("sub");
  ASSERT_EQ(l_obj_create_old("sub/proj"), 1);
  EXPECT_TRUE(fs::exists("sub/proj.d05"));
  EXPECT_FALSE(fs::exists("proj.d05"));
}

TEST_F(LegacyTest, CallbacksKeepTheExportsCommand) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "a", ""), 1);
  // The lock stays held while exports are called further down. That works because the mutex is
  // recursive and the calls come from the same thread.
  std::lock_guard<std::recursive_mutex> lock(legacy::request_mutex());
  // The block is filled by hand as if a request were under way. Closing the files must leave
  // command, status and object name as they were, or the running export would go on with wrong
  // data.
  block().command = 8;
  std::strcpy(block().object_name, "a");
  OFSCloseAllFiles(0);
  EXPECT_EQ(block().command, 8u);
  EXPECT_EQ(block().status, 0u);
  EXPECT_STREQ(block().object_name, "a");
  // A create-slot request on a missing object touches the set all the same.
  ASSERT_EQ(l_obj_create_slot_old("proj", "missing", "s"), 0);
  EXPECT_EQ(status(), 1);
  char path[512];
  // The open file is looked up by its full path, so the bare name has to be resolved first.
  ASSERT_TRUE(legacy::obj_resolve_path("proj", path));
  EXPECT_EQ(OFSGetFile(path, 0)->touched, 1);
}

TEST_F(LegacyTest, ErrorTexts) {
  char out[64];
  EXPECT_STREQ(obj_err_get_error_text(21, out), "VEM - error 21.");
  // The set does not exist, so this request fails with 26, and the calls below must report the
  // number it left behind.
  EXPECT_EQ(l_obj_create_object_old("nowhere", "a", ""), 0);
  EXPECT_EQ(l_obj_get_error_number_old(), 26);
  EXPECT_STREQ(l_obj_get_error_text_old(out), "VEM - error 26.");
  EXPECT_EQ(l_obj_get_error_number2_old(), 0);
}

TEST_F(LegacyTest, InheritanceModeText) {
  // Case does not matter, but the whole word must match: "inherited" gives 2, as do an empty text
  // and a null pointer.
  for (auto [text, mode] : std::vector<std::pair<const char*, uint32_t>>{
           {"INHERIT", 1}, {"inherit", 1}, {"", 2}, {"inherited", 2}, {nullptr, 2}}) {
    l_obj_set_inheritance_value_old(text);
    EXPECT_EQ(block().inherit_mode, mode);
  }
}

TEST_F(LegacyTest, ThreadsCallingAtOnceDoNotMixTheirArguments) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  constexpr int kThreads = 4, kEach = 60;
  std::vector<std::thread> threads;
  // The threads only count failures, and the total is checked once all have been joined.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it. The counter is captured
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kEach; ++i) {
        std::string object = "t" + std::to_string(t) + "_" + std::to_string(i);
        std::string slot = "slot" + std::to_string(t);
        // If the object cannot be made, the slot is not tried, so each round adds at most one
        // failure.
        if (!l_obj_create_object_old("proj", object.c_str(), "") ||
            !l_obj_add_slot_value_n_old("proj", object.c_str(), slot.c_str(), t * 1000 + i))
          ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Mixed arguments could still give successful calls, so each value is read back. They are all
  // different, for example 2 * 1000 + 5 = 2005 for object t2_5, so a swapped one is noticed.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      std::string object = "t" + std::to_string(t) + "_" + std::to_string(i);
      std::string slot = "slot" + std::to_string(t);
      EXPECT_EQ(legacytest::get_value("proj", object.c_str(), slot.c_str()).number, t * 1000 + i);
    }
}

TEST_F(LegacyTest, ExportsAreTimedUnderTheirLabels) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "a", ""), 1);
  EXPECT_EQ(l_obj_create_object_old("proj", "a", ""), 0);  // failures are timed too
  char* name = nullptr;
  ASSERT_EQ(l_obj_get_first_object_old("proj", &name), 1);
  // The name handed out belongs to the caller, who has to free it.
  std::free(name);
  EXPECT_EQ(l_obj_get_next_object_old("proj", &name), 0);
  EXPECT_EQ(l_obj_open_old("proj"), 1);
  std::map<std::string, long long> calls;
  TimerForEachTotal(
      [](const char* tag, const char* operation, long long count, double, void* context) {
        // The callback captures nothing and gets the map through the context pointer. Totals with
        // other tags are skipped.
        if (std::string(tag) == "lobj") (*static_cast<std::map<std::string, long long>*>(context))[operation] = count;
      },
      &calls);
  // The whole map is compared, so an extra label would fail too. Fetching the first object counts
  // as l_obj_get_objects, while the next-object and open calls add no entry.
  EXPECT_EQ(calls, (std::map<std::string, long long>{
                       {"l_obj_create", 1}, {"l_obj_create_object", 2}, {"l_obj_get_objects", 1}}));
}

TEST_F(LegacyTest, CreatingOverAnOpenSetStartsItEmpty) {
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  ASSERT_EQ(l_obj_create_object_old("proj", "a", ""), 1);
  ASSERT_EQ(l_obj_create_old("proj"), 1);
  char list[64];
  // The object made before the second create is gone: the list call returns 0 with status 1.
  EXPECT_EQ(l_obj_get_objects_old("proj", list, sizeof list), 0);
  EXPECT_EQ(status(), 1);
  restart();
  // The control file is read after a restart, so the last object number must be back at 0 on disk
  // as well.
  EXPECT_EQ(legacytest::read_control((fs::current_path() / "proj").string()).last, 0u);
}
