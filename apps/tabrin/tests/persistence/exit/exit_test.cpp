// The program may exit while a save, a load and a recalculation run on their threads: nothing they
// use may be destroyed under them. The child starts all three and returns from main; under the
// sanitizers any use of a destroyed static shows as a report and a failed exit.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testkit/process.hpp"
#include "testkit/wait.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ChildRun {
  int status = -1;
  bool hung = false;
  std::string out, err;
};

ChildRun run_child(const fs::path& folder, int delay_ms) {
  const fs::path program = fs::path(TABRIN_BINARY_DIR) / "bin" / "persistence_exit_child";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const auto out = folder / "stdout", err = folder / "stderr";
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program_text = program.string(), folder_text = folder.string(), delay = std::to_string(delay_ms);
  char* argv[] = {program_text.data(), folder_text.data(), delay.data(), nullptr};
  pid_t pid = -1;
  ChildRun run;
  if (::posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv, environ) == 0) {
    // A report from a thread while the main thread exits can deadlock inside the sanitizer.
    if (!tabrin::testkit::wait_until([&] { return tabrin::testkit::ended(pid, &run.status); }, std::chrono::seconds(120))) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &run.status, 0);
      run.hung = true;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = read_text(out);
  run.err = read_text(err);
  return run;
}

TEST(Exit, WhileASaveALoadAndARecalculationRunIsClean) {
  char pattern[] = "/tmp/tabrin-exit-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  bool saw_save = false, saw_load = false, saw_recalc = false;
  for (const int delay_ms : {0, 0, 1, 3, 10, 30, 100}) {
    SCOPED_TRACE("exit after " + std::to_string(delay_ms) + " ms");
    const ChildRun run = run_child(folder, delay_ms);
    ASSERT_FALSE(run.hung) << "the child hung at exit and was killed\n" << run.err;
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(run.out.starts_with("running at exit:")) << run.out;
    saw_save |= run.out.find(" save") != std::string::npos;
    saw_load |= run.out.find(" load") != std::string::npos;
    saw_recalc |= run.out.find(" recalc") != std::string::npos;
  }
  // Otherwise the runs above proved nothing.
  EXPECT_TRUE(saw_save && saw_load && saw_recalc) << saw_save << saw_load << saw_recalc;
  fs::remove_all(folder);
}

}  // namespace
