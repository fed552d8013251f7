#include "persistence/workbook_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace tabrin::persistence {

namespace {

namespace fs = std::filesystem;
using Kind = WorkbookLock::Failure::Kind;

std::string system_message(int error) { return std::generic_category().message(error); }

bool unwritable(int error) { return error == EACCES || error == EPERM || error == EROFS; }

WorkbookLock::Failure failure(Kind kind, std::string message) { return {kind, std::move(message)}; }

}  // namespace

fs::path lock_path(const fs::path& workbook) {
  auto path = workbook;
  path += ".lock";
  return path;
}

std::expected<WorkbookLock, WorkbookLock::Failure> WorkbookLock::acquire(const fs::path& workbook) {
  const fs::path path = lock_path(workbook);
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) {
    return std::unexpected(failure(unwritable(error.value()) ? Kind::Unwritable : Kind::Failed,
                                   fmt::format("could not create {}: {}", path.parent_path().string(), error.message())));
  }
  // Never a link (it could point anywhere) and never waiting (a pipe put there).
  constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
  if (fd < 0 && unwritable(errno)) {
    // A lock file this user may not write (or on a read-only file system) still locks when read.
    const int create_error = errno;
    fd = ::open(path.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == ENOENT) {
      return std::unexpected(
          failure(Kind::Unwritable, fmt::format("could not create {}: {}", path.string(), system_message(create_error))));
    }
  }
  if (fd < 0) {
    return std::unexpected(failure(Kind::Failed, fmt::format("could not open {}: {}", path.string(), system_message(errno))));
  }
  WorkbookLock lock(fd, path);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return std::unexpected(failure(Kind::Failed, fmt::format("could not open {}: {}", path.string(), system_message(errno))));
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(failure(Kind::Failed, fmt::format("{} is not a regular file", path.string())));
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      return std::unexpected(failure(
          Kind::Held, fmt::format("another Tabrin window already has the workbook {} open; only one window may "
                                  "open it at a time",
                                  workbook.string())));
    }
    return std::unexpected(failure(Kind::Failed, fmt::format("could not lock {}: {}", path.string(), system_message(errno))));
  }
  return lock;
}

WorkbookLock::WorkbookLock(WorkbookLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

WorkbookLock& WorkbookLock::operator=(WorkbookLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

WorkbookLock::~WorkbookLock() {
  // Closing the only descriptor of the lock file releases the lock; the file stays for the next
  // window (removing it could let two windows lock two different files of the same name).
  if (fd_ >= 0) ::close(fd_);
}

common::Result<WindowLock> lock_for_window(const std::optional<fs::path>& workbook) {
  if (!workbook) return WindowLock{};
  auto lock = WorkbookLock::acquire(*workbook);
  if (lock) return WindowLock{std::move(*lock), std::nullopt};
  if (lock.error().kind == Kind::Unwritable) {
    return WindowLock{std::nullopt, fmt::format("{}; the workbook cannot be saved there", lock.error().message)};
  }
  return common::make_error(std::move(lock.error().message));
}

}  // namespace tabrin::persistence
