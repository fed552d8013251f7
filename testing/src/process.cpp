#include "testkit/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "testkit/wait.hpp"

extern char** environ;

namespace tabrin::testkit {
namespace {

// The part of "NAME=value" (or "-NAME") that names the variable.
std::string variable_of(const std::string& entry) {
  if (!entry.empty() && entry.front() == '-') return entry.substr(1);
  return entry.substr(0, entry.find('='));
}

// In the child between fork and exec: only async-signal-safe calls, nothing that allocates.
// Makes `from` the child's descriptor `to` (without close-on-exec); whether that worked.
bool redirect(int from, int to) {
  if (from == kDiscard) {
    const int fd = ::open("/dev/null", to == 0 ? O_RDONLY : O_WRONLY);
    if (fd < 0) return false;
    if (fd == to) return true;
    const bool ok = ::dup2(fd, to) == to;
    ::close(fd);
    return ok;
  }
  if (from < 0) return true;
  if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;  // dup2 onto itself would keep close-on-exec
  return ::dup2(from, to) == to;
}

// The child's side of spawn(): ties its life to the parent's, sets up its descriptors and executes
// the program. On failure the errno goes back through `report` (close-on-exec, so a successful
// exec closes it and the parent reads end of file).
[[noreturn]] void become_child(const char* path, char* const* argv, char* const* envp, const Stdio& stdio,
                               int on_parent_death, pid_t parent, int report) {
  // The report's descriptor may be one the child is about to receive its streams on.
  if (report <= 2 || report == stdio.extra_as) report = ::fcntl(report, F_DUPFD_CLOEXEC, std::max(3, stdio.extra_as + 1));
  int error = 0;
  if (::prctl(PR_SET_PDEATHSIG, on_parent_death) != 0) error = errno;
  // The parent may have ended before the line above: then no signal will come, so end now.
  if (error == 0 && ::getppid() != parent) ::_exit(127);
  if (error == 0 && !(redirect(stdio.in, 0) && redirect(stdio.out, 1) && redirect(stdio.err, 2) &&
                      (stdio.extra < 0 || redirect(stdio.extra, stdio.extra_as))))
    error = errno;
  if (error == 0) {
    ::execve(path, argv, envp);
    error = errno;
  }
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// The wait status of every child reaped so far, so that a child reaped by one call (waiting for a
// window or its end, say) still reports how it ended to a later one. A new child with a reused
// process id clears its entry.
std::mutex reaped_mutex;
std::map<pid_t, int> reaped;

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1000;
}

// A descriptor that becomes readable when the child ends (none on kernels without pidfd_open).
int pidfd_of(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return std::filesystem::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / name;
      std::error_code ec;
      if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec)) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, Stdio stdio,
            int on_parent_death) {
  if (args.empty()) return -1;
  const auto program = find_program(args[0]);
  if (!program) return -1;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& x : env) replaced |= variable_of(entry) == variable_of(x);
    if (!replaced) env_strings.push_back(entry);
  }
  // A later change of the same variable wins (a test's own on top of its fixture's).
  for (std::size_t i = 0; i < env.size(); ++i) {
    const std::string& x = env[i];
    bool changed_later = false;
    for (std::size_t j = i + 1; j < env.size(); ++j) changed_later |= variable_of(env[j]) == variable_of(x);
    if (!changed_later && !x.empty() && x.front() != '-') env_strings.push_back(x);
  }
  std::vector<char*> argv, envp;
  const std::string path = program->string();
  argv.push_back(const_cast<char*>(path.c_str()));
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // fork and exec instead of posix_spawn: the child has to set its parent-death signal itself.
  // Everything it needs is made above, so that it only makes system calls between the two.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) become_child(argv[0], argv.data(), envp.data(), stdio, on_parent_death, parent, report[1]);
  ::close(report[1]);
  if (pid > 0) {
    std::lock_guard lock(reaped_mutex);
    reaped.erase(pid);
  }
  if (pid < 0) {
    ::close(report[0]);
    return -1;
  }
  // End of file: the program runs. An errno: it never started, and the child is reaped here.
  int error = 0;
  ssize_t n;
  do n = ::read(report[0], &error, sizeof error);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == 0) return pid;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

std::optional<Child> spawn_captured(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = spawn(args, env, {.out = fds[1], .err = fds[1]});
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  return Child{pid, fds[0]};
}

std::string read_until_eof(int fd, std::chrono::milliseconds timeout) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char c;
    if (::read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return out;
    out.push_back(c);
  }
}

bool ended(pid_t pid, int* status) {
  int s = 0;
  const pid_t r = ::waitpid(pid, &s, WNOHANG);
  std::lock_guard lock(reaped_mutex);
  if (r == pid) reaped[pid] = s;
  else if (r < 0) {
    // Reaped before (by a wait that did not ask for the status): the status it had then.
    const auto found = reaped.find(pid);
    s = found != reaped.end() ? found->second : 0;
  }
  if (r != 0 && status) *status = s;
  return r == pid || r < 0;
}

int wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  if (pid <= 0) return -1000;
  int status = 0;
  // Sleep on the child's own descriptor where the kernel has one; ask again and again otherwise.
  const int pidfd = pidfd_of(pid);
  bool done = false;
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      if (::poll(&p, 1, static_cast<int>(left.count())) > 0) done = ended(pid, &status);
      else done = ended(pid, &status);
    }
    ::close(pidfd);
  } else {
    done = wait_until([&] { return ended(pid, &status); }, timeout, std::chrono::milliseconds(20));
  }
  if (!done) {
    ::kill(pid, SIGKILL);
    if (::waitpid(pid, &status, 0) == pid) {
      std::lock_guard lock(reaped_mutex);
      reaped[pid] = status;
    }
  }
  return exit_code_of(status);
}

bool stop(pid_t pid, int signal, std::chrono::milliseconds grace) {
  if (pid <= 0) return true;
  if (ended(pid)) return true;
  ::kill(pid, signal);
  const int code = wait_exit(pid, grace);
  return code != -SIGKILL || signal == SIGKILL;
}

RunResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      std::chrono::milliseconds timeout) {
  const auto child = spawn_captured(args, env);
  if (!child) return RunResult{-1000, "could not start " + (args.empty() ? std::string() : args[0])};
  const auto started = std::chrono::steady_clock::now();
  std::string out = read_until_eof(child->out, timeout);
  ::close(child->out);
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return RunResult{wait_exit(child->pid, std::max(timeout - spent, std::chrono::milliseconds(1000))), std::move(out)};
}

std::optional<std::string> run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                               std::chrono::milliseconds timeout) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = spawn(args, env, {.out = out[1], .err = kDiscard});
  ::close(out[1]);
  std::string text = read_until_eof(out[0], timeout);
  ::close(out[0]);
  if (pid < 0) return std::nullopt;
  if (wait_exit(pid, std::chrono::milliseconds(10000)) != 0) return std::nullopt;
  return text;
}

}  // namespace tabrin::testkit
