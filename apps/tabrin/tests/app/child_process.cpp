/*
 * Starts and manages helper processes for the tests. find_program searches PATH for an executable.
 * spawn launches a process through posix_spawn with the parent's environment edited by extra
 * entries and with optional stdio redirection. run captures a process's stdout and returns it only
 * after a clean zero exit. stop signals a process and waits out a grace period before forcing
 * SIGKILL. VirtualDisplay::start spawns Xvfb and reads the display number it reports through an
 * inherited pipe.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

// The parent's environment, which spawn copies before applying the extra entries.
extern char** environ;

namespace tabrin::app::testing {
namespace {

// The part of "NAME=value" (or "-NAME") that names the variable.
std::string variable_of(const std::string& entry) {
  if (!entry.empty() && entry.front() == '-') return entry.substr(1);
  return entry.substr(0, entry.find('='));
}

// kDiscard opens /dev/null, read-only for stdin and write-only otherwise. Any other negative value
// leaves the stream inherited from the parent.
void redirect(posix_spawn_file_actions_t& actions, int from, int to) {
  if (from == kDiscard) posix_spawn_file_actions_addopen(&actions, to, "/dev/null", to == 0 ? O_RDONLY : O_WRONLY, 0);
  else if (from >= 0) posix_spawn_file_actions_adddup2(&actions, from, to);
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  // When PATH is unset, this fallback list is searched instead.
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    // An empty PATH element yields a relative candidate, which is checked against the current
    // directory.
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra, Stdio stdio) {
  if (args.empty()) return -1;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // A parent entry is dropped when any extra entry names the same variable. For example, extras
    // {"A=1", "-B"} drop the parent's A and B.
    for (const auto& x : extra) replaced |= variable_of(entry) == variable_of(x);
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& x : extra)
    if (x.empty() || x.front() != '-') env_strings.push_back(x);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  redirect(actions, stdio.in, 0);
  redirect(actions, stdio.out, 1);
  redirect(actions, stdio.err, 2);
  pid_t pid = -1;
  // argv[0] is used as a path with no PATH search, so callers pass a full path, for example one
  // from find_program.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::optional<std::string> run(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = spawn(args, extra, {.out = out[1], .err = kDiscard});
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  // The pipe is drained before the spawn result is checked. If spawn failed, the read ends at once
  // because no writer remains.
  if (pid < 0) return std::nullopt;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal or any nonzero exit status yields no text.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// Returns true if the process is already gone, if pid is not positive, or if it exits within the
// grace period, checking every 20 ms. Returns false if it had to be killed.
bool stop(pid_t pid, int signal, std::chrono::milliseconds grace) {
  if (pid <= 0) return true;
  ::kill(pid, signal);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    // Any nonzero result, including -1 for a pid that is not our child, ends the wait.
    if (::waitpid(pid, &status, WNOHANG) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return false;
}

std::optional<VirtualDisplay> VirtualDisplay::start() {
  const auto xvfb = find_program("Xvfb");
  if (!xvfb) return std::nullopt;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  // The server writes its display number to a descriptor it inherits, so that one must stay open
  // across exec: it is the pipe's write end without close-on-exec.
  ::fcntl(fds[1], F_SETFD, 0);
  VirtualDisplay display;
  // A 1400x900 screen with 24-bit colour, not listening on TCP.
  display.pid = spawn({xvfb->string(), "-displayfd", std::to_string(fds[1]), "-screen", "0", "1400x900x24",
                       "-nolisten", "tcp"},
                      {}, {.err = kDiscard});
  ::close(fds[1]);
  // The number arrives once the server accepts connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  char c = 0;
  while (true) {
    // The time left is recomputed for every byte, so the 15-second limit covers the whole number.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  // stop accepts pid -1, so a failed spawn and a silent server share this cleanup.
  if (display.pid < 0 || number.empty()) {
    stop(display.pid, SIGTERM);
    return std::nullopt;
  }
  // For example, a reported "5" becomes the display name ":5".
  display.name = ":" + number;
  return display;
}

}  // namespace tabrin::app::testing
