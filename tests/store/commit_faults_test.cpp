// Commits under a failing disk: each system call of a commit fails in turn.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "store/store_fixture.h"
#include "tulvex32/fault_injection.h"

namespace {

using storetest::StoreTest;

constexpr int kCallKinds = 5;

// Fails the nth call of one kind (never, for nth 0) and counts every call.
struct FailNth {
  ft_system_call call;
  int nth;
  int seen[kCallKinds] = {};
};

int fail_nth(ft_system_call call, void* context) {
  auto* f = static_cast<FailNth*>(context);
  ++f->seen[call];
  return call == f->call && f->seen[call] == f->nth ? EIO : 0;
}

// Sets the hook for the life of the object.
class Faults {
 public:
  explicit Faults(FailNth& f) { ft_set_system_call_hook(&fail_nth, &f); }
  ~Faults() { ft_set_system_call_hook(nullptr, nullptr); }
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;
};

// What the disk holds, read whole by a container of its own: the number of
// c:o:v; 0 when there is no file; -1 when it cannot be read.
double on_disk() {
  if (!std::filesystem::exists("c.wfz")) return 0;
  FTZipFile probe("c.wfz");
  if (!probe.Read(true) || probe.GetFileMap() == nullptr) return -1;
  FTObjectMap* objects = probe.GetFileMap()->Find("c");
  if (objects == nullptr) return -1;
  auto object = objects->find("o");
  if (object == objects->end() || object->second == nullptr) return -1;
  FTSlot* slot = ftGetSlot(object->second->slots, "v");
  return slot != nullptr ? slot->GetNumber() : -1;
}

std::vector<std::string> files_here() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  return names;
}

struct Commit {
  const char* what;
  int (*call)();
};

const Commit kFileCommit = {"l_obj_file_commit", [] { return l_obj_file_commit("c"); }};
const Commit kCommitAll = {"l_obj_commit", [] { return l_obj_commit(0); }};

struct Change {
  const char* what;
  void (*apply)();
  double new_value;  // on disk once the change is committed; 0: no file
  std::vector<Commit> commits;
};

// A deleted object file has no container to name, so only l_obj_commit
// writes its removal.
const Change kChanges[] = {
    {"rewrite", [] { _zq_ld_12("c", "o", "v", 2); }, 2, {kFileCommit, kCommitAll}},
    {"removal", [] { _zq_ld_26("c"); }, 0, {kCommitAll}},
};

// A committed container c holding c:o:v = 1, then changed.
void start(const Change& change) {
  ftRelease();
  std::filesystem::remove("c.wfz");
  ASSERT_EQ(_zq_ld_22("c"), 1);
  ASSERT_EQ(_zq_ld_20("c", "o", ""), 1);
  ASSERT_EQ(_zq_ld_12("c", "o", "v", 1), 1);
  ASSERT_EQ(l_obj_file_commit("c"), 1);
  ASSERT_EQ(on_disk(), 1);
  change.apply();
}

TEST_F(StoreTest, EveryFailingCallOfACommitKeepsOneWholeFileAndIsReported) {
  for (const Change& change : kChanges) {
    // The calls of one clean commit of this change.
    FailNth count{FT_CALL_WRITE, 0};
    start(change);
    {
      Faults faults(count);
      ASSERT_EQ(l_obj_commit(0), 1);
    }
    // A rewrite makes every kind of call; a removal only flushes the
    // directory.
    for (int kind = 0; kind < kCallKinds; ++kind) {
      EXPECT_EQ(count.seen[kind] >= 1, change.new_value != 0 || kind == FT_CALL_DIRECTORY_FLUSH) << kind;
    }

    for (const Commit& commit : change.commits) {
      for (int kind = 0; kind < kCallKinds; ++kind) {
        for (int nth = 1; nth <= count.seen[kind]; ++nth) {
          SCOPED_TRACE(std::string(change.what) + ", " + commit.what + ", call kind " + std::to_string(kind) +
                       ", occurrence " + std::to_string(nth));
          start(change);
          FTZipFile* zip = ftGetZipFileList(ftGetDirectoryList()->begin()->first.c_str())->at("c");
          const int read_count = zip->GetReadflag();
          messages_.clear();
          FailNth fail{static_cast<ft_system_call>(kind), nth};
          int result;
          {
            Faults faults(fail);
            result = commit.call();
          }
          EXPECT_EQ(result, 0);
          EXPECT_EQ(messages_.size(), 1u);
          EXPECT_EQ(zip->GetDirtyflag(), 1);  // written again by the next commit
          EXPECT_EQ(zip->GetReadflag(), read_count);
          // Before the rename the old file stays; after it the new one is
          // whole, but not known to be durable, so the commit said 0.
          const bool renamed = kind == FT_CALL_DIRECTORY_FLUSH;
          EXPECT_EQ(on_disk(), renamed ? change.new_value : 1);
          const std::vector<std::string> expected =
              renamed && change.new_value == 0 ? std::vector<std::string>{} : std::vector<std::string>{"c.wfz"};
          EXPECT_EQ(files_here(), expected);  // no temporary file left

          EXPECT_EQ(commit.call(), 1);
          EXPECT_EQ(zip->GetDirtyflag(), 0);
          EXPECT_EQ(on_disk(), change.new_value);
        }
      }
    }
  }
}

}  // namespace
