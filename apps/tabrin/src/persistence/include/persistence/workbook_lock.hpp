// One writer per workbook file. Two windows on the same workbook would each save their own
// document over the other's, so a window holds an exclusive lock on a file beside the workbook for
// as long as it runs. The lock is the kernel's (flock): it ends with its process, however that
// ends, so no stale lock is ever left behind, and the descriptor is closed on exec, so programs
// the window starts do not keep it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/error.hpp"

namespace tabrin::persistence {

class WorkbookLock {
 public:
  // Why the lock was not taken.
  struct Failure {
    enum class Kind {
      Held,        // another process holds it
      Unwritable,  // the workbook's folder cannot be created or written (so nothing can be saved there)
      Failed,      // anything else
    };
    Kind kind = Kind::Failed;
    std::string message;
  };

  // Takes the lock of the workbook at `workbook`: the file "{workbook}.lock", created (with its
  // folder) when missing and never removed. Never waits.
  [[nodiscard]] static std::expected<WorkbookLock, Failure> acquire(const std::filesystem::path& workbook);

  WorkbookLock(WorkbookLock&& other) noexcept;
  WorkbookLock& operator=(WorkbookLock&& other) noexcept;
  WorkbookLock(const WorkbookLock&) = delete;
  WorkbookLock& operator=(const WorkbookLock&) = delete;
  // Releases the lock.
  ~WorkbookLock();

  const std::filesystem::path& path() const { return path_; }

 private:
  WorkbookLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// The lock file of the workbook at `workbook`.
std::filesystem::path lock_path(const std::filesystem::path& workbook);

// What a window does about the lock at start. With no data directory there is no workbook to
// protect: no lock, and the window runs (it cannot save either). A workbook folder that cannot be
// written is the same: no lock, a warning. A lock held by another window, or any other failure,
// refuses the start with the message to print.
struct WindowLock {
  std::optional<WorkbookLock> lock;
  std::optional<std::string> warning;
};
[[nodiscard]] common::Result<WindowLock> lock_for_window(
    const std::optional<std::filesystem::path>& workbook);

}  // namespace tabrin::persistence
