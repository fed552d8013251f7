// One writer per workbook file. Two windows on the same workbook would each save their own
// document over the other's, so a window holds an exclusive lock on the workbook's folder itself
// for as long as it runs. The lock is the kernel's (flock) on the opened folder: it ends with its
// process, however that ends, so no stale lock is ever left behind; there is no lock file that
// could be deleted or replaced under a running window; and a folder opened for reading locks also
// when it cannot be written (a read-only file system included). The descriptors are closed on
// exec, so programs the window starts do not keep the lock.
//
// A folder that does not exist and cannot be made (its parent is read-only) holds no workbook yet,
// but a window started now would save there once it can: such a window locks the nearest folder
// above it instead. So that the two kinds of window exclude each other, every window also holds a
// shared lock on the folders above the one it locks, up to the data directory (two levels above the
// workbook's folder).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace tabrin::persistence {

class WorkbookLock {
 public:
  // Why the lock was not taken.
  struct Failure {
    enum class Kind {
      Held,        // another process holds it
      Unwritable,  // no folder to lock exists and none can be made (so nothing can be saved there)
      Failed,      // anything else
    };
    Kind kind = Kind::Failed;
    std::string message;
  };

  // Takes the lock of the workbook at `workbook`: its folder, created (with the folders above it)
  // when missing, is locked exclusively; failing that, the nearest existing folder up to two levels
  // above. Never waits.
  [[nodiscard]] static std::expected<WorkbookLock, Failure> acquire(const std::filesystem::path& workbook);

  WorkbookLock(WorkbookLock&& other) noexcept;
  WorkbookLock& operator=(WorkbookLock&& other) noexcept;
  WorkbookLock(const WorkbookLock&) = delete;
  WorkbookLock& operator=(const WorkbookLock&) = delete;
  // Releases the lock.
  ~WorkbookLock();

  // The folder locked exclusively: the workbook's folder, or the nearest one above it (where it
  // was when it was locked: it may be moved or deleted since).
  const std::filesystem::path& path() const { return path_; }
  // That folder, open for as long as the lock lives. The workbook is read and saved through it,
  // never through path(): a folder moved while the window runs goes on receiving its saves, and a
  // folder that another window made at the old place since is never written.
  int folder_fd() const { return fds_.front(); }
  // The folders from path() down to the workbook's folder, when the lock is held above it: the
  // names a save makes below folder_fd() first. Empty when path() is the workbook's folder.
  const std::vector<std::string>& below() const { return below_; }

 private:
  WorkbookLock() = default;
  void release();
  std::vector<int> fds_;  // the exclusive lock's folder first, then the shared ones above it
  std::filesystem::path path_;
  std::vector<std::string> below_;
};

// What a window does about the lock at start. With no data directory there is no workbook to
// protect: no lock, and the window runs (it cannot save either). A workbook folder that cannot be
// made or written runs locked, with a warning that the workbook cannot be saved there; where no
// folder at all can be locked, it runs unlocked with that warning. A lock held by another window,
// or any other failure, refuses the start with the message to print.
struct WindowLock {
  std::optional<WorkbookLock> lock;
  std::optional<std::string> warning;
};
[[nodiscard]] common::Result<WindowLock> lock_for_window(
    const std::optional<std::filesystem::path>& workbook);

}  // namespace tabrin::persistence
