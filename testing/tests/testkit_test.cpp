// The toolkit's own promises: waits end on the condition, folders go away whatever a test did to
// them, children see the environment they were given and end with the test that started them, a
// missing peer fails under CI=true, and parallel X servers never share a display.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

#include "testkit/peers.hpp"
#include "testkit/process.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/wait.hpp"
#include "testkit/x_display.hpp"

namespace tabrin::testkit {
namespace {

namespace fs = std::filesystem;

TEST(WaitUntil, EndsWhenTheConditionHoldsAndReportsAMiss) {
  int asked = 0;
  EXPECT_TRUE(wait_until([&] { return ++asked == 5; }, std::chrono::seconds(60)));
  EXPECT_EQ(asked, 5);

  // A condition another thread makes true.
  std::atomic<bool> set{false};
  std::thread setter([&] { set = true; });
  EXPECT_TRUE(wait_until([&] { return set.load(); }, std::chrono::seconds(60)));
  setter.join();

  // Never true: false, after asking at least twice (once more at the deadline).
  asked = 0;
  EXPECT_FALSE(wait_until([&] { return ++asked < 0; }, std::chrono::milliseconds(30)));
  EXPECT_GE(asked, 2);
}

TEST(TempDir, IsPrivateAndGoesWithEverythingInIt) {
  fs::path kept;
  {
    TempDir dir("tabrin-testkit");
    kept = dir.path();
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
    const fs::path locked = dir.make("a/b");
    std::ofstream(locked / "f") << "x";
    fs::permissions(dir / "a", fs::perms::none);  // a test that made a folder unreadable
    EXPECT_TRUE(fs::exists(kept));
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(Process, TheChildSeesTheEnvironmentItWasGiven) {
  ::setenv("TABRIN_TESTKIT_KEPT", "old", 1);
  ::setenv("TABRIN_TESTKIT_GONE", "here", 1);
  const auto out = run({"sh", "-c", "echo \"$TABRIN_TESTKIT_KEPT/${TABRIN_TESTKIT_GONE-unset}/$TABRIN_TESTKIT_NEW\""},
                       {"TABRIN_TESTKIT_KEPT=new", "-TABRIN_TESTKIT_GONE", "TABRIN_TESTKIT_NEW=1"});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "new/unset/1\n");
  // A test's own setting on top of its fixture's: the last change of a variable wins, and the
  // child's environment holds it once (a program that reads the first one sees it too).
  const auto later = run({"env"}, {"TABRIN_TESTKIT_NEW=fixture", "-TABRIN_TESTKIT_GONE", "TABRIN_TESTKIT_NEW=test",
                                   "TABRIN_TESTKIT_GONE=back"});
  ASSERT_TRUE(later);
  std::vector<std::string> ours;
  std::istringstream lines(*later);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("TABRIN_TESTKIT_")) ours.push_back(line);
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, (std::vector<std::string>{"TABRIN_TESTKIT_GONE=back", "TABRIN_TESTKIT_KEPT=old",
                                            "TABRIN_TESTKIT_NEW=test"}));
  ::unsetenv("TABRIN_TESTKIT_KEPT");
  ::unsetenv("TABRIN_TESTKIT_GONE");
}

TEST(Process, ExitCodesSignalsAndOutput) {
  const struct {
    std::string script;
    int code;
    std::string output;
  } cases[] = {
      {"echo out; echo err >&2; exit 3", 3, "out\nerr\n"},
      {"kill -TERM $$", -SIGTERM, ""},
      {"exit 0", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const RunResult r = run_program({"sh", "-c", c.script});
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.output, c.output);
  }
  EXPECT_FALSE(run({"sh", "-c", "exit 1"}));
  EXPECT_EQ(spawn({"tabrin-testkit-no-such-program"}), -1);
  // Found, but the system cannot execute it: a failure to start, not an exit code later.
  TempDir dir("tabrin-testkit");
  const fs::path broken = dir.path() / "broken";
  std::ofstream(broken) << "#!/tabrin-testkit-no-such-interpreter\n";
  fs::permissions(broken, fs::perms::owner_all);
  EXPECT_EQ(spawn({broken.string()}), -1);
  // A child reaped while waiting for it to end still tells how it ended, to every later ask.
  const pid_t failing = spawn({"sh", "-c", "exit 3"});
  ASSERT_GT(failing, 0);
  ASSERT_TRUE(wait_until([&] { return ended(failing); }, std::chrono::seconds(60)));
  int status = 0;
  EXPECT_TRUE(ended(failing, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_EQ(wait_exit(failing, std::chrono::seconds(60)), 3);
  // A child that does not end in time is killed.
  const pid_t sleeper = spawn({"sh", "-c", "exec tail -f /dev/null"});
  ASSERT_GT(sleeper, 0);
  EXPECT_EQ(wait_exit(sleeper, std::chrono::milliseconds(50)), -SIGKILL);
}

// Whether process `pid` still runs. An orphan's zombie counts as ended: whoever adopted it (the
// container's first process, say) may never reap it.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= line.size()) return false;
  const char state = line[name_end + 2];
  return state != 'Z' && state != 'X';
}

// Runs spawn_parent with `args`, kills it (SIGKILL: it has no say) once it has named what it
// started, and expects that to end as well.
void expect_started_program_ends_with_its_parent(std::vector<std::string> args) {
  args.insert(args.begin(), SPAWN_PARENT_PATH);
  const auto parent = spawn_captured(args);
  ASSERT_TRUE(parent);
  const auto line = read_line(parent->out, std::chrono::seconds(60));
  ::close(parent->out);
  ASSERT_TRUE(line) << "spawn_parent named no process";
  pid_t child = 0;
  const auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), child);
  ASSERT_TRUE(error == std::errc() && end == line->data() + line->size() && child > 0) << *line;
  EXPECT_TRUE(running(child));

  ASSERT_EQ(::kill(parent->pid, SIGKILL), 0);
  EXPECT_EQ(wait_exit(parent->pid, std::chrono::seconds(60)), -SIGKILL);
  EXPECT_TRUE(wait_until([&] { return !running(child); }, std::chrono::seconds(60)))
      << "process " << child << " outlived the process that started it";
  if (running(child)) ::kill(child, SIGKILL);
}

TEST(Process, AStartedProgramEndsWithTheProcessThatStartedIt) {
  const struct {
    const char* what;
    std::vector<std::string> command;
  } cases[] = {
      // Programs that do not end by themselves when their output goes (as tail -f would).
      {"a program", {"sleep", "1000"}},
      {"through a shell's exec", {"sh", "-c", "exec sleep 1000"}},
      // Ignored signals stay ignored across exec; the default signal cannot be ignored.
      {"a program that ignores SIGTERM", {"sh", "-c", "trap '' TERM; exec sleep 1000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"child"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    expect_started_program_ends_with_its_parent(args);
  }
}

TEST(XServer, EndsWithTheProcessThatStartedIt) {
  TABRIN_NEED_PEER(missing_program("Xvfb"));
  expect_started_program_ends_with_its_parent({"xvfb"});
}

TEST(Peers, AMissingPeerSkipsOutsideCiAndFailsUnderIt) {
  const char* before = std::getenv("CI");
  const std::string saved = before ? before : "";
  const struct {
    const char* ci;
    bool fails;
  } cases[] = {{nullptr, false}, {"true", true}, {"TRUE", true}, {"1", true}, {"false", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ci ? c.ci : "(unset)");
    if (c.ci) ::setenv("CI", c.ci, 1);
    else ::unsetenv("CI");
    EXPECT_EQ(missing_peer_fails(), c.fails);
    // need_peer, the same decision for CTest's own commands.
    const RunResult r = run_program({NEED_PEER_PATH, "tabrin-testkit-no-such-peer", "--", "true"});
    EXPECT_EQ(r.exit_code, c.fails ? 1 : 77) << r.output;
    EXPECT_NE(r.output.find("tabrin-testkit-no-such-peer is not installed"), std::string::npos) << r.output;
  }
  if (before) ::setenv("CI", saved.c_str(), 1);
  else ::unsetenv("CI");
  EXPECT_EQ(missing_program("sh"), std::nullopt);
  EXPECT_EQ(run_program({NEED_PEER_PATH, "sh", "--", "sh", "-c", "exit 5"}).exit_code, 5);
}

TEST(XServer, ParallelServersGetTheirOwnDisplays) {
  TABRIN_NEED_PEER(missing_program("Xvfb"));
  std::string why;
  auto a = XServer::start(320, 200, &why);
  ASSERT_TRUE(a) << why;
  auto b = XServer::start(320, 200, &why);
  ASSERT_TRUE(b) << why;
  EXPECT_NE(a->name(), b->name());
  // A display without programs has no windows to find.
  EXPECT_EQ(find_window(a->name(), "Tabrin"), 0u);
  EXPECT_FALSE(grab_window(a->name(), 0x7fffff));
  const pid_t pid = a->pid();
  a.reset();
  EXPECT_NE(::kill(pid, 0), 0) << "the server outlived its object";
}

}  // namespace
}  // namespace tabrin::testkit
