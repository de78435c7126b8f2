// Two processes using one file set after l_obj_initialize_network_old.
#include <sys/wait.h>
#include <unistd.h>

#include "legacy_fixture.h"

namespace fs = std::filesystem;

namespace {

// The parent creates the set "shared", closes it and forks. Parent and child then open it for
// themselves and run the same work loop, each with its own name prefix and number range. The child
// answers through its exit status. After the wait the parent checks the result twice, first from
// the files by object number and control record, then slot by slot through the l_obj calls.
constexpr int kPerProcess = 60;

// Creates objects with a slot each and numbers them; true when all went well.
bool work(const char* prefix, int first) {
  if (l_obj_initialize_network_old() != 1) return false;
  bool ok = true;
  for (int i = 0; i < kPerProcess && ok; ++i) {
    std::string object = prefix + std::to_string(i);
    ok = l_obj_create_object_old("shared", object.c_str(), "") == 1 &&
         l_obj_add_slot_value_n_old("shared", object.c_str(), "n", first + i) == 1 &&
         l_obj_add_slot_value_c_old("shared", object.c_str(), "owner", prefix) == 1;
    // Every fifth object is deleted again, so numbers go through the stack.
    if (ok && i % 5 == 4) ok = l_obj_delete_object_old("shared", object.c_str()) == 1;
  }
  if (!ok)
    std::fprintf(stderr, "%s: status %d engine %d\n", prefix, l_obj_get_error_number_old(),
                 l_obj_get_error_number2_old());
  l_obj_terminate_old();
  return ok;
}

}  // namespace

TEST(SharedUse, TwoProcessesLoseNothing) {
  testsupport::ScratchDir scratch;
  ASSERT_EQ(l_obj_initialize_old(), 1);
  ASSERT_EQ(l_obj_create_old("shared"), 1);
  l_obj_terminate_old();

  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running destructors, so the scratch directory stays in place for
  // the parent and no test code runs twice.
  if (child == 0) _exit(work("child", 100000) ? 0 : 1);
  // The result is kept and judged after waitpid, so that a failure here does not leave the child
  // behind.
  bool parent_ok = work("parent", 200000);
  int child_status = 0;
  ASSERT_EQ(waitpid(child, &child_status, 0), child);
  EXPECT_TRUE(parent_ok);
  ASSERT_TRUE(WIFEXITED(child_status));
  EXPECT_EQ(WEXITSTATUS(child_status), 0);

  // Every object has its own number and its own slots.
  std::string base = (fs::current_path() / "shared").string();
  auto objects = legacytest::live_objects(base);
  std::map<uint32_t, std::string> by_number;
  for (auto& o : objects) EXPECT_TRUE(by_number.emplace(o.number, o.name).second) << o.name;
  // Of the 60 objects of a process, the 12 with i % 5 == 4 are gone: 2 * (60 - 12) = 96.
  EXPECT_EQ(objects.size(), 2u * (kPerProcess - kPerProcess / 5));
  legacytest::Control control = legacytest::read_control(base);
  EXPECT_EQ(control.version, 7840u);
  // The difference must be 96, however many numbers of deleted objects were used again.
  EXPECT_EQ(control.last - control.free, objects.size() + 0u);

  ASSERT_EQ(l_obj_initialize_old(), 1);
  for (const char* prefix : {"child", "parent"})
    for (int i = 0; i < kPerProcess; ++i) {
      std::string object = prefix + std::to_string(i);
      int first = std::string(prefix) == "child" ? 100000 : 200000;
      auto n = legacytest::get_value("shared", object.c_str(), "n");
      if (i % 5 == 4) {
        EXPECT_EQ(n.status, 1u) << object;
        continue;
      }
      EXPECT_EQ(n.number, first + i) << object;
      EXPECT_EQ(legacytest::get_value("shared", object.c_str(), "owner").text, prefix) << object;
      EXPECT_EQ(legacytest::slots_of("shared", object.c_str()), "n\nowner") << object;
    }
  l_obj_terminate_old();
}
