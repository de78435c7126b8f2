/*
 * Starts the tool as a child process with its output caught in temporary files, and writes the
 * sample container that the tests read. run_tool hands back the exit code and both streams as a
 * ToolRun, whose json() parses standard output on demand. The fixture resets the library's state
 * around each test and gathers its messages in messages_. write_plant calls the library in the
 * test process itself, so its data must be committed before the child can read it.
 */
#include "tool_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "objstore/current_store.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"

namespace tooltest {

namespace {

// The child shares the file offset through the duplicated descriptor, so after it writes, the
// position is at the end; without the rewind nothing would be read.
std::string read_all(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

void collect(const char* message, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(message);
}

}  // namespace

// On bad output the test is marked failed but goes on with a JSON null.
nlohmann::json ToolRun::json() const {
  try {
    return nlohmann::json::parse(out);
  } catch (const nlohmann::json::exception& error) {
    ADD_FAILURE() << "output is not JSON (" << error.what() << "):\n" << out;
    return nullptr;
  }
}

ToolRun run_tool(const std::vector<std::string>& arguments) {
  ToolRun run;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) {
    ADD_FAILURE() << "no temporary files";
    return run;
  }
  std::vector<std::string> words{OBJSTORE_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers reach into words, which must not change from here until execv.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(fileno(out), STDOUT_FILENO);
    dup2(fileno(err), STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit skips the exit handlers and destructors copied from the test
    // process.
    _exit(127);
  }
  int status = 0;
  // exit_code keeps its -1 when fork or waitpid fails or a signal ends the child.
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.out = read_all(out);
  run.err = read_all(err);
  std::fclose(out);
  std::fclose(err);
  return run;
}

void ToolTest::SetUp() {
  ftRelease();
  m_set_message_handler(&collect, &messages_);
}

void ToolTest::TearDown() {
  ftRelease();
  // Detaches the handler before messages_, which it points to, is destroyed with the fixture.
  m_set_message_handler(nullptr, nullptr);
}

void ToolTest::write_plant(const std::string& dir) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  ftRelease();
  ASSERT_EQ(_zq_ld_22("plant"), 1);
  ASSERT_EQ(_zq_ld_20("plant", "Machine", ""), 1);
  ASSERT_EQ(_zq_ld_12("plant", "Machine", "Power", 7.5), 1);
  ASSERT_EQ(_zq_ld_13("plant", "Machine", "Maker", "Acme"), 1);
  ASSERT_EQ(_zq_ld_20("plant", "Pump", "Machine"), 1);
  ASSERT_EQ(_zq_ld_12("plant", "Pump", "Flow", 120), 1);
  // Two calls on the same slot build the list "in\nout", one element at a time.
  ASSERT_EQ(_zq_ld_14("plant", "Pump", "Ports", "in"), 1);
  ASSERT_EQ(_zq_ld_14("plant", "Pump", "Ports", "out"), 1);
  ASSERT_EQ(_zq_ld_20("plant", "Valve", "Pump\nMachine"), 1);
  ASSERT_EQ(l_obj_commit(0), 1);
  ftRelease();
  std::filesystem::current_path(previous);
}

}  // namespace tooltest
