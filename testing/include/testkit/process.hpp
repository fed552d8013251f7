// Child processes for tests: the program under test and its peers (Xvfb, xdotool, xclip, LibreOffice,
// Node), started without a shell, with the environment changed as each test needs.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tabrin::testkit {

// The first executable `name` on PATH (or `name` itself when it holds a slash and is executable).
std::optional<std::filesystem::path> find_program(const std::string& name);

// Where a child's standard stream goes: kInherit keeps the test's own, kDiscard is /dev/null, any
// other value is a descriptor of the test (opened close-on-exec, so that only the child's copy stays).
inline constexpr int kInherit = -1;
inline constexpr int kDiscard = -2;
struct Stdio {
  int in = kInherit;
  int out = kInherit;
  int err = kInherit;
  // Another descriptor handed to the child as its descriptor `extra_as` (Xvfb's -displayfd).
  int extra = kInherit;
  int extra_as = 3;
};

// Starts `args` (args[0] a path, or a name looked up on PATH) with the current environment changed
// by `env`: "NAME=value" sets a variable (replacing the old value), "-NAME" removes it; of several
// changes of one variable the last wins. -1 on failure (including a program that could not be
// executed).
// The child gets `on_parent_death` when the test ends, however it ends (killed by CTest's timeout or
// by hand included), so that no program outlives its test. The kernel sends it when the thread that
// started the child ends: start children from a thread that lives as long as they should.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {}, Stdio stdio = {},
            int on_parent_death = SIGKILL);

// A started child whose standard output and error come back through `out`.
struct Child {
  pid_t pid = -1;
  int out = -1;
};
std::optional<Child> spawn_captured(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// What arrives on `fd` until end of file or until `timeout` passes.
std::string read_until_eof(int fd, std::chrono::milliseconds timeout);
// One line (without its line feed) within `timeout`.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout);

// Whether the child has ended (it is reaped then; `status` receives its wait status).
bool ended(pid_t pid, int* status = nullptr);
// Waits for the child to end within `timeout`, killing it after that. Its exit code, or -signal.
int wait_exit(pid_t pid, std::chrono::milliseconds timeout);
// Ends a child: `signal` first, SIGKILL after `grace`. Whether it ended before the SIGKILL.
bool stop(pid_t pid, int signal, std::chrono::milliseconds grace = std::chrono::seconds(10));

struct RunResult {
  int exit_code = -1000;  // -signal when killed; -1000 when it could not start
  std::string output;     // standard output and error together
  bool ok() const { return exit_code == 0; }
};
// Runs a program to its end (killed after `timeout`), collecting standard output and error.
RunResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Runs a program to its end, its standard error discarded; its standard output, or none when it
// could not start or did not exit with 0.
std::optional<std::string> run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                               std::chrono::milliseconds timeout = std::chrono::seconds(120));

}  // namespace tabrin::testkit
