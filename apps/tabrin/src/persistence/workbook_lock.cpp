#include "persistence/workbook_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace tabrin::persistence {

namespace {

namespace fs = std::filesystem;
using Kind = WorkbookLock::Failure::Kind;

std::string system_message(int error) {
  return std::generic_category().message(error);
}

WorkbookLock::Failure failure(Kind kind, std::string message) {
  return {kind, std::move(message)};
}

// The workbook's folder and the two above it (in the data directory: "vorn/tabrin", "vorn" and the
// data directory itself), nearest first.
std::vector<fs::path> lock_chain(const fs::path& workbook) {
  std::vector<fs::path> chain;
  fs::path folder = workbook.parent_path();
  for (int level = 0; level < 3 && !folder.empty(); ++level) {
    chain.push_back(folder);
    if (folder == folder.root_path()) break;
    folder = folder.parent_path();
  }
  return chain;
}

// flock without waiting, retried when a signal interrupts it; the errno of a failure, else 0.
int lock_now(int fd, int operation) {
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

std::expected<WorkbookLock, WorkbookLock::Failure> WorkbookLock::acquire(const fs::path& workbook) {
  const std::vector<fs::path> chain = lock_chain(workbook);
  if (chain.empty())
    return std::unexpected(failure(Kind::Failed, fmt::format("{} has no folder", workbook.string())));
  std::error_code create_error;
  fs::create_directories(chain.front(), create_error);

  WorkbookLock lock;
  for (const fs::path& folder : chain) {
    const bool exclusive = lock.fds_.empty();
    // Following links (the data directory may be one); never waiting (a pipe put in its place).
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      const int error = errno;
      // A folder that is missing (and could not be made) passes the exclusive lock up.
      if (error == ENOENT) {
        if (exclusive) continue;
        break;  // gone since the one below it was opened: nothing above it to share
      }
      if (error == ENOTDIR) {
        return std::unexpected(failure(Kind::Failed, fmt::format("{} is not a folder", folder.string())));
      }
      return std::unexpected(failure(
          Kind::Failed, fmt::format("could not open {}: {}", folder.string(), system_message(error))));
    }
    lock.fds_.push_back(fd);
    if (const int error = lock_now(fd, exclusive ? LOCK_EX : LOCK_SH); error != 0) {
      if (error == EWOULDBLOCK) {
        return std::unexpected(
            failure(Kind::Held,
                    fmt::format("another Tabrin window already has the workbook {} open; only one window may "
                                "open it at a time",
                                workbook.string())));
      }
      return std::unexpected(failure(
          Kind::Failed, fmt::format("could not lock {}: {}", folder.string(), system_message(error))));
    }
    if (exclusive) {
      lock.path_ = folder;
      for (const fs::path& name : chain.front().lexically_relative(folder)) {
        if (name != ".") lock.below_.push_back(name.string());
      }
    }
  }
  if (lock.fds_.empty()) {
    const int error = create_error ? create_error.value() : ENOENT;
    return std::unexpected(
        failure(Kind::Unwritable,
                fmt::format("could not create {}: {}", chain.front().string(), system_message(error))));
  }
  return lock;
}

WorkbookLock::WorkbookLock(WorkbookLock&& other) noexcept
    : fds_(std::exchange(other.fds_, {})), path_(std::move(other.path_)), below_(std::move(other.below_)) {}

WorkbookLock& WorkbookLock::operator=(WorkbookLock&& other) noexcept {
  if (this != &other) {
    release();
    fds_ = std::exchange(other.fds_, {});
    path_ = std::move(other.path_);
    below_ = std::move(other.below_);
  }
  return *this;
}

WorkbookLock::~WorkbookLock() {
  release();
}

void WorkbookLock::release() {
  // Closing the only descriptor of each folder releases its lock.
  for (const int fd : fds_) ::close(fd);
  fds_.clear();
}

common::Result<WindowLock> lock_for_window(const std::optional<fs::path>& workbook) {
  if (!workbook) return WindowLock{};
  auto lock = WorkbookLock::acquire(*workbook);
  if (!lock) {
    if (lock.error().kind == Kind::Unwritable) {
      return WindowLock{
          std::nullopt,
          fmt::format("workbook not locked: {}; the workbook cannot be saved there", lock.error().message)};
    }
    return common::make_error(std::move(lock.error().message));
  }
  const fs::path folder = workbook->parent_path();
  std::optional<std::string> warning;
  if (lock->path() != folder) {
    // The folder could not be made; say why (the same error the lock met).
    std::error_code error;
    fs::create_directories(folder, error);
    warning = fmt::format("could not create {}: {}; the workbook cannot be saved there", folder.string(),
                          error ? error.message() : system_message(ENOENT));
  } else if (::access(folder.c_str(), W_OK) != 0) {
    warning = fmt::format("{} cannot be written: {}; the workbook cannot be saved there", folder.string(),
                          system_message(errno));
  }
  return WindowLock{std::move(*lock), std::move(warning)};
}

}  // namespace tabrin::persistence
