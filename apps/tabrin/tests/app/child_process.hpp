// Child processes for the tests that run the real program and its peers (Xvfb, xdotool, xclip,
// LibreOffice): started without a shell, with the environment changed as each test needs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tabrin::app::testing {

// Where a child's standard stream goes: kInherit keeps the test's own, kDiscard is /dev/null, any
// other value is a descriptor of the test (opened close-on-exec, so that only the child's copy stays).
inline constexpr int kInherit = -1;
inline constexpr int kDiscard = -2;
struct Stdio {
  int in = kInherit;
  int out = kInherit;
  int err = kInherit;
};

// The first executable `name` on PATH.
std::optional<std::filesystem::path> find_program(const std::string& name);

// Starts `args` (args[0] a path) with the current environment changed by `extra`: "NAME=value" sets
// a variable, "-NAME" removes it. -1 on failure.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}, Stdio stdio = {});

// Runs a program to its end (its standard error discarded); its standard output, or none when it
// could not start or did not exit with 0.
std::optional<std::string> run(const std::vector<std::string>& args, const std::vector<std::string>& extra = {});

// Ends a child: `signal` first, SIGKILL after `grace`. Whether it ended before the SIGKILL.
bool stop(pid_t pid, int signal, std::chrono::milliseconds grace = std::chrono::seconds(10));

// An Xvfb server of 1400 × 900 on a display number it picks itself; none when Xvfb is missing or
// did not start within 15 seconds.
struct VirtualDisplay {
  pid_t pid = -1;
  std::string name;  // ":N"
  static std::optional<VirtualDisplay> start();
};

}  // namespace tabrin::app::testing
