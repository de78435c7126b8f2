// Object-file names: any bytes but '/' commit and read back exactly; names
// that are paths are refused; a reload finds the container of a name that was
// deleted from it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "store/store_fixture.h"

namespace {

using storetest::StoreTest;
using testsupport::read_bytes;

// Names that together hold every byte 0x01-0xFF but '/', each short enough
// for a file name, and names from older hosts that are not UTF-8.
std::vector<std::string> byte_names() {
  // The first name is split into two literals because the f of "fung" is a hex digit and would be
  // read as part of the \xfc escape.
  std::vector<std::string> names = {"Pr\xfc" "fung", "\x81", "\xc3\xbc", "...", ".hidden", "a\\b", "sp ace"};
  std::string low, high;
  // Splitting the range gives names of 126 and 128 bytes, short enough with the ".wfz" ending for
  // the usual limit of 255 bytes.
  for (int b = 1; b < 128; ++b) {
    if (b != '/') low.push_back(static_cast<char>(b));
  }
  for (int b = 128; b < 256; ++b) high.push_back(static_cast<char>(b));
  names.push_back(low);
  names.push_back(high);
  return names;
}

void fill_named(const std::string& file) {
  ASSERT_EQ(_zq_ld_22(file.c_str()), 1) << file;
  ASSERT_EQ(_zq_ld_20(file.c_str(), "o", ""), 1);
  // The file's own name is stored as the value, so a container read back under the wrong name
  // shows up as a wrong text.
  ASSERT_EQ(_zq_ld_13(file.c_str(), "o", "name", file.c_str()), 1);
}

bool reads_back(const std::string& file) {
  char text[6144] = "";
  return _zq_ld_10(file.c_str(), "o", "name", text, "") == 1 && text == file;
}

TEST_F(StoreTest, EveryByteNameCommitsAndReadsBackExactly) {
  const std::vector<std::string> names = byte_names();
  // All object files are in memory together before the first commit, so names that were mixed up
  // would overwrite each other's value.
  for (const std::string& file : names) fill_named(file);
  for (const std::string& file : names) {
    EXPECT_EQ(l_obj_file_commit(file.c_str()), 1) << file;
    EXPECT_TRUE(std::filesystem::exists(file + ".wfz"));
  }
  ftRelease();
  for (const std::string& file : names) EXPECT_TRUE(reads_back(file)) << file;

  // And in a new process.
  pid_t child = fork();
  if (child == 0) {
    // The child has inherited the loaded containers and must drop them, or it would only repeat
    // the reads from memory.
    ftRelease();
    bool ok = true;
    for (const std::string& file : names) ok = ok && reads_back(file);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(messages_.empty());
}

// Every export that makes or looks up an object file, with the code it gives
// for an object file that is missing.
struct Export {
  const char* what;
  // None of the lambdas in the table captures anything, which is what lets them convert to this
  // plain function pointer.
  int (*call)(const char* file);
  int result;
  // A negative value means that the code is not checked for this export, as for the commit and
  // reload rows.
  int code;
};

const Export kExports[] = {
    {"_zq_ld_22", [](const char* f) { return _zq_ld_22(f); }, 0, 26},
    {"_zq_ld_31", [](const char* f) { return _zq_ld_31(f); }, 0, 26},
    {"_zq_ld_32", [](const char* f) { return _zq_ld_32(f); }, 0, 26},
    {"_zq_ld_57", [](const char* f) { return _zq_ld_57(f); }, 0, 26},
    {"l_obj_file_exists", [](const char* f) { return l_obj_file_exists(f); }, 0, 26},
    {"_zq_ld_26", [](const char* f) { return _zq_ld_26(f); }, 0, 0},
    {"_zq_ld_20", [](const char* f) { return _zq_ld_20(f, "o", ""); }, 0, 9},
    {"_zq_ld_25", [](const char* f) { return _zq_ld_25(f, "o"); }, 0, 26},
    {"_zq_ld_27", [](const char* f) { return _zq_ld_27(f, "o"); }, 0, 1},
    {"_zq_ld_5",
     [](const char* f) {
       char list[6144];
       return _zq_ld_5(f, list, sizeof list);
     },
     0, 1},
    {"_zq_ld_7",
     [](const char* f) {
       char list[6144] = "";
       return _zq_ld_7(f, "o", list);
     },
     0, 26},
    {"_zq_ld_13", [](const char* f) { return _zq_ld_13(f, "o", "s", "t"); }, 0, 1},
    {"_zq_ld_21", [](const char* f) { return _zq_ld_21(f, "o", "s"); }, 0, 1},
    {"_zq_ld_28",
     [](const char* f) {
       char name[128];
       return _zq_ld_28(f, "o", name);
     },
     0, 26},
    {"_zq_ld_8",
     [](const char* f) {
       char text[6144], kind[2];
       double n;
       return _zq_ld_8(f, "o", "s", text, kind, &n, "inherit");
     },
     0, 3},
    {"l_obj_add_object_type", [](const char* f) { return l_obj_add_object_type(f, "o", "t"); }, 0, 26},
    {"_zq_ld_38",
     [](const char* f) {
       _zq_ld_3();
       return _zq_ld_38("f", "o", f, "o");
     },
     0, 9},
    {"_zq_ld_36 into it",
     [](const char* f) {
       _zq_ld_3();
       // The result of the copy is not passed on: the fixed 0 always matches the row, so only the
       // code is really tested here. The row before ends with code 9, so that one must not be left
       // standing.
       _zq_ld_36("f", f);
       return 0;
     },
     0, 0},
    {"l_obj_file_commit", [](const char* f) { return l_obj_file_commit(f); }, 0, -1},
    {"l_obj_file_reload", [](const char* f) { return l_obj_file_reload(f); }, 0, -1},
};

TEST_F(StoreTest, NamesWithADirectoryPartAreRefusedEverywhere) {
  // A container in another directory that a path-like name could reach.
  std::filesystem::create_directories("sub/inner");
  // A name cannot carry a directory, so the container in "sub" is made by changing the working
  // directory and changing back.
  ASSERT_EQ(chdir("sub"), 0);
  _zq_ld_22("victim");
  _zq_ld_20("victim", "o", "");
  ASSERT_EQ(l_obj_file_commit("victim"), 1);
  ASSERT_EQ(chdir(".."), 0);
  // With "victim" dropped from memory, a path that got through could reach it only on disk.
  ftRelease();
  ASSERT_EQ(_zq_ld_22("f"), 1);
  ASSERT_EQ(_zq_ld_20("f", "o", ""), 1);
  // Taken before the refused calls, to prove below that neither the deletes nor the copies among
  // them changed this file.
  const auto victim = read_bytes("sub/victim.wfz");

  // Some of these would lead to a container that exists, such as "sub/victim", others out of the
  // directory or to no file name at all, such as ".." and "/".
  const char* const names[] = {"../up", "sub/victim", "sub/inner/../victim", "./f", "f/", "/f", ".", "..", "/"};
  for (const char* name : names) {
    for (const Export& e : kExports) {
      SCOPED_TRACE(std::string(name) + " " + e.what);
      EXPECT_EQ(e.call(name), e.result);
      if (e.code >= 0) {
        EXPECT_EQ(_zq_ld_55(), e.code);
      }
    }
  }
  // The refused calls must not spoil the store: "f" is still marked and is written normally.
  EXPECT_EQ(l_obj_commit(0), 1);
  EXPECT_FALSE(std::filesystem::exists("../up.wfz"));
  EXPECT_EQ(read_bytes("sub/victim.wfz"), victim);
  std::vector<std::string> containers;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    if (entry.path().filename().string().find(".wfz") != std::string::npos) containers.push_back(entry.path());
  }
  // Directory iteration has no fixed order, so the paths are sorted before they are compared with
  // the exact list.
  std::sort(containers.begin(), containers.end());
  EXPECT_EQ(containers, (std::vector<std::string>{"./f.wfz", "./sub/victim.wfz"}));
  ftRelease();
  EXPECT_EQ(_zq_ld_27("f", "o"), 1);
  EXPECT_EQ(_zq_ld_27("victim", "o"), 0);  // only the working directory is looked at
}

// Opening a FIFO for reading normally waits for a writer, and there is none here. A lookup that
// did so would hang the test instead of failing an expectation.
TEST_F(StoreTest, AFifoNamedLikeAContainerDoesNotBlockALookup) {
  ASSERT_EQ(mkfifo("g.wfz", 0600), 0);
  EXPECT_EQ(_zq_ld_31("g"), 0);
  EXPECT_EQ(_zq_ld_55(), 26);
  EXPECT_EQ(l_obj_file_reload("g"), 0);
  EXPECT_EQ(l_obj_reload(), 1);
}

TEST_F(StoreTest, ReloadBringsBackADeletedObjectFile) {
  ASSERT_EQ(_zq_ld_20("f", "o", ""), 1);
  ASSERT_EQ(_zq_ld_12("f", "o", "n", 4), 1);
  ASSERT_EQ(l_obj_file_commit("f"), 1);

  ASSERT_EQ(_zq_ld_26("f"), 1);
  // The delete has taken effect in memory only; the file on disk is what the reload below draws
  // on.
  EXPECT_EQ(_zq_ld_27("f", "o"), 0);
  EXPECT_EQ(l_obj_file_reload("F"), 1);  // any letter case, as every lookup
  EXPECT_EQ(read_all("o", "n").number, 4);
  EXPECT_EQ(ftOpenZipFile("f")->GetDirtyflag(), 0);

  ASSERT_EQ(_zq_ld_26("f"), 1);
  EXPECT_EQ(l_obj_reload(), 1);
  EXPECT_EQ(read_all("o", "n").number, 4);
  // The reload has also dropped the pending delete. Had it survived, this commit would have
  // removed the file that the next line looks for.
  EXPECT_EQ(l_obj_commit(0), 1);
  EXPECT_TRUE(std::filesystem::exists("f.wfz"));

  // Deleted and committed: the file is gone, and so is what a reload could
  // bring back.
  ASSERT_EQ(_zq_ld_26("f"), 1);
  ASSERT_EQ(l_obj_commit(0), 1);
  EXPECT_FALSE(std::filesystem::exists("f.wfz"));
  EXPECT_EQ(l_obj_file_reload("f"), 0);
  EXPECT_EQ(_zq_ld_31("f"), 0);
}

}  // namespace
