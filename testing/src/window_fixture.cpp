/*
 * Runs a test's programs on a private Xvfb display, with their own XDG and home folders under a
 * temporary root, and drives their windows through xdotool and the X helpers. SetUp must run
 * first: it stops the test when a peer program or the X server is missing, then makes the folders.
 * start records each child's pid, so TearDown can kill any the test did not finish before the
 * server and folders go. Windows are found by title_ and pid, and the waiting helpers poll until a
 * window appears, takes focus or gets the pointer.
 */
#include "testkit/window_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>

#include <algorithm>

#include "testkit/process.hpp"

namespace tabrin::testkit {

namespace fs = std::filesystem;

void WindowFixture::SetUp() {
  for (const auto& peer : peers_) TABRIN_NEED_PEER(missing_program(peer));
  std::string why;
  x_ = XServer::start(screen_width_, screen_height_, &why);
  TABRIN_NEED_PEER(x_ ? std::nullopt : std::optional<std::string>("no X server could be started: " + why));
  root_ = std::make_unique<TempDir>("tabrin-window");
  for (const char* d : {"data", "config", "home", "run"}) root_->make(d);
  // XDG_RUNTIME_DIR is expected to be owner-only; this call replaces the mode rather than adding
  // to it, so the folder ends up exactly rwx for its owner.
  fs::permissions(runtime_dir(), fs::perms::owner_all);
}

void WindowFixture::TearDown() {
  // Programs are killed before the server and folders go, so none is left drawing on a dead
  // display or writing into a removed folder.
  for (const pid_t pid : programs_) stop(pid, SIGKILL);
  programs_.clear();
  x_.reset();
  root_.reset();
}

std::vector<std::string> WindowFixture::env() const {
  std::vector<std::string> out{"DISPLAY=" + display(),
                               "XDG_DATA_HOME=" + data_home().string(),
                               "XDG_CONFIG_HOME=" + (root() / "config").string(),
                               "XDG_RUNTIME_DIR=" + runtime_dir().string(),
                               "HOME=" + home().string(),
                               "ASAN_OPTIONS=detect_leaks=0"};
  // Fixture-wide extras come after the defaults, and start appends per-call settings after both;
  // the last setting of a variable wins, so a call can override DISPLAY or HOME.
  out.insert(out.end(), extra_env_.begin(), extra_env_.end());
  return out;
}

pid_t WindowFixture::start(const std::vector<std::string>& args, const std::string& log,
                           const std::vector<std::string>& env) {
  auto all = this->env();
  all.insert(all.end(), env.begin(), env.end());
  int fd = kInherit;
  // The log path is relative to the root, and the file is truncated on each start; stdout and
  // stderr share the one descriptor.
  if (!log.empty()) fd = ::open((root() / log).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = spawn(args, all, {.out = fd, .err = fd});
  // The child holds its own copy, so the parent's descriptor can be closed as soon as the spawn is
  // done.
  if (fd >= 0) ::close(fd);
  if (pid > 0) programs_.push_back(pid);
  return pid;
}

int WindowFixture::finish(pid_t pid, int signal, std::chrono::milliseconds grace) {
  // The pid leaves programs_ first, so TearDown never signals a pid that has been reaped and may
  // have been reused.
  programs_.erase(std::remove(programs_.begin(), programs_.end(), pid), programs_.end());
  int status = 0;
  // A child that has already ended gives its exit code, or the negated signal: exit 3 gives 3, and
  // death by SIGTERM gives -15.
  if (ended(pid, &status)) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  ::kill(pid, signal);
  return wait_exit(pid, grace);
}

std::string WindowFixture::log(const std::string& name) const { return read_file(root() / name); }

unsigned long WindowFixture::window(pid_t pid) const { return find_window(display(), title_, pid); }

unsigned long WindowFixture::wait_window(pid_t pid, std::chrono::milliseconds timeout) {
  unsigned long found = 0;
  // The wait also ends early once the process has ended, and then returns 0 rather than waiting
  // out the timeout.
  wait_until([&] { return (found = window(pid)) != 0 || ended(pid) ; }, timeout);
  return found;
}

bool WindowFixture::focus(pid_t pid, std::chrono::milliseconds timeout) {
  // The window is looked up again on each try, every 200 ms, because it may not be mapped yet or
  // may have been replaced.
  return wait_until([&] { return focus_window(display(), window(pid)); }, timeout, std::chrono::milliseconds(200));
}

std::optional<Pixels> WindowFixture::capture(pid_t pid) const {
  const unsigned long w = window(pid);
  if (w == 0) return std::nullopt;
  return grab_window(display(), w);
}

std::optional<std::string> WindowFixture::xdotool_output(std::vector<std::string> args) const {
  args.insert(args.begin(), "xdotool");
  return run(args, env(), std::chrono::seconds(120));
}

bool WindowFixture::xdotool(std::vector<std::string> args) const { return xdotool_output(std::move(args)).has_value(); }

bool WindowFixture::click(pid_t pid, int x, int y, int button) {
  // Only placing the pointer is tried again (the window may be replaced while SDL sets up). The
  // click is sent once: one that failed may still have arrived, and a second on the same spot
  // would be a double click.
  const bool placed = wait_until(
      [&] {
        const unsigned long w = window(pid);
        return w != 0 &&
               xdotool({"mousemove", "--window", std::to_string(w), std::to_string(x), std::to_string(y)});
      },
      std::chrono::seconds(60), std::chrono::milliseconds(200));
  return placed && xdotool({"click", std::to_string(button)});
}

}  // namespace tabrin::testkit
