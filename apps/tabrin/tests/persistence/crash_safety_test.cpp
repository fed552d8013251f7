// A child saves a growing workbook in a loop and is killed with SIGKILL at random moments. After
// every kill the file must load and hold one of the states that were saved: keys 0..n-1, key k
// holding "value-k". The temporary files the killed saves leave are gone after one more save.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "automerge/document.hpp"
#include "persistence/jobs.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Starts the child with stdout on a pipe and waits for its "ready" line; returns its pid.
pid_t start_child(const fs::path& program, const fs::path& workbook) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program_text = program.string(), workbook_text = workbook.string();
  char* argv[] = {program_text.data(), workbook_text.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) pid = -1;
  char buffer[6] = {};
  std::size_t got = 0;
  while (pid > 0 && got < sizeof buffer) {
    const ssize_t n = ::read(out[0], buffer + got, sizeof buffer - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(out[0]);
  return got == sizeof buffer ? pid : -1;
}

// The number of keys of a valid saved state, or -1 when the file is not one.
long saved_state_size(const fs::path& workbook) {
  std::ifstream in(workbook, std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  auto document = automerge::Document::load(bytes);
  if (!document) return -1;
  auto keys = document->length(automerge::ObjId::root());
  if (!keys) return -1;
  for (std::size_t k = 0; k < *keys; ++k) {
    auto value = document->get(automerge::ObjId::root(), std::to_string(k));
    if (!value || !*value || !(*value)->as_string() || *(*value)->as_string() != "value-" + std::to_string(k)) {
      return -1;
    }
  }
  return static_cast<long>(*keys);
}

TEST(CrashSafety, KilledSavesAlwaysLeaveALoadableSavedState) {
  const fs::path program = fs::path(TABRIN_BINARY_DIR) / "bin" / "persistence_crash_child";
  char pattern[] = "/tmp/tabrin-crash-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path workbook = dir / "workbook.automerge";
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> delay_us(0, 100000);
  long previous = 0;
  int kills = 0;
  for (int round = 0; round < 200; ++round) {
    const pid_t pid = start_child(program, workbook);
    ASSERT_GT(pid, 0) << "child did not start in round " << round;
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own in round " << round << " with " << status;
    ++kills;
    if (!fs::exists(workbook)) continue;  // killed before its first save ever finished
    const long size = saved_state_size(workbook);
    ASSERT_GE(size, 0) << "unloadable or torn workbook after kill " << round;
    ASSERT_GE(size, previous) << "the file went back to an older state";
    previous = size;
  }
  EXPECT_EQ(kills, 200);
  EXPECT_GT(previous, 0) << "no save ever completed";

  // The kills leave temporary files of processes that no longer run; one more save clears them.
  std::size_t temporaries = 0;
  for (const auto& entry : fs::directory_iterator(dir)) temporaries += entry.path().extension() == ".tmp";
  RecordProperty("temporaries_left_by_kills", static_cast<int>(temporaries));
  {
    std::ifstream in(workbook, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    auto document = automerge::Document::load(bytes);
    ASSERT_TRUE(document.has_value());
    auto [sender, receiver] = worker::make_channel<tabrin::persistence::PersistenceResult>();
    tabrin::persistence::run_save_job(
        {document->fork(), workbook, document->heads(), 1, std::move(sender), false, {}});
    auto result = receiver.try_receive();
    auto* message = std::get_if<tabrin::persistence::PersistenceResult>(&result);
    ASSERT_NE(message, nullptr);
    ASSERT_FALSE(std::get<tabrin::persistence::SaveOutcome>(message->outcome).error);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"workbook.automerge"}) << "a temporary file was left behind";
  EXPECT_EQ(saved_state_size(workbook), previous);
  fs::remove_all(dir);
}

}  // namespace
