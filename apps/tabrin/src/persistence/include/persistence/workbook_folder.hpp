// The workbook's folder, open by descriptor for the workers: the folder the window's lock holds
// (and the folders below it that the lock could not make), or, for a window that holds none, the
// folder its path names now. Every name in it is then reached relative to that descriptor, so a
// save lands in the folder the window holds wherever it was moved, and fails instead of writing
// into another folder when it was deleted.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.hpp"
#include "persistence/workbook_lock.hpp"

namespace tabrin::persistence {

// An open folder and where it was when it was opened (for messages only).
class Folder {
 public:
  Folder(int fd, std::filesystem::path shown) : fd_(fd), shown_(std::move(shown)) {}
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  int fd() const { return fd_; }
  const std::filesystem::path& shown() const { return shown_; }

 private:
  int fd_ = -1;
  std::filesystem::path shown_;
};

// Whether the open folder was deleted (no name leads to it any longer): nothing written into it
// can ever be found again.
bool deleted(const Folder& folder);
// The failure of a save into a deleted folder.
common::Error deleted_error(const Folder& folder);

// The folder of the workbook at `workbook`: through `lock` when the window holds one (its folder
// must not have been deleted; the folders below it are made when `create`), else by the path (its
// folder and those above made when `create`). Without `create`, a folder that does not exist fails
// with ENOENT's message and `missing` set.
struct FolderFailure {
  common::Error error;
  bool missing = false;
};
std::expected<Folder, FolderFailure> open_workbook_folder(const WorkbookLock* lock,
                                                          const std::filesystem::path& workbook, bool create);

// The file a write to `name` in `folder` replaces: `name` itself, or the end of the chain of
// symbolic links that starts there (a relative link is read from the folder that holds it, an
// absolute one by its path). The folder is given up to the result.
struct Destination {
  Folder folder;
  std::string name;
};
common::Result<Destination> resolve_destination_in(Folder folder, std::string name);

// Whether no workbook file is at `workbook` now, looked up as the workers reach it (through `lock`
// when given; links followed). A folder that cannot be opened counts as missing too; any other
// failure to look does not.
bool workbook_file_missing(const WorkbookLock* lock, const std::filesystem::path& workbook);

}  // namespace tabrin::persistence
