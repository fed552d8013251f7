#include "persistence/workbook_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tabrin::persistence {

namespace {

namespace fs = std::filesystem;

// Links followed before giving up, as the kernel does for a path.
constexpr int kMaxLinks = 40;

std::string system_message(int error) { return std::generic_category().message(error); }

std::unexpected<FolderFailure> folder_failure(int error) {
  return std::unexpected(FolderFailure{common::Error{system_message(error)}, error == ENOENT});
}

int open_folder_at(int at, const char* name) {
  // Links are followed, as the lock follows them.
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// Opens `name` below `parent`, making it first when `create`.
std::expected<Folder, FolderFailure> child_folder(const Folder& parent, const std::string& name, bool create) {
  const auto failed = [&](int error) -> std::unexpected<FolderFailure> {
    // A folder deleted meanwhile takes no new name.
    if (error == ENOENT && deleted(parent)) return std::unexpected(FolderFailure{deleted_error(parent), true});
    return folder_failure(error);
  };
  if (create && ::mkdirat(parent.fd(), name.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
  const int fd = open_folder_at(parent.fd(), name.c_str());
  if (fd < 0) return failed(errno);
  return Folder(fd, parent.shown() / name);
}

}  // namespace

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), shown_(std::move(other.shown_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    shown_ = std::move(other.shown_);
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

bool deleted(const Folder& folder) {
  struct stat info {};
  return ::fstat(folder.fd(), &info) == 0 && info.st_nlink == 0;
}

common::Error deleted_error(const Folder& folder) {
  return common::Error{fmt::format("{} was deleted while Tabrin had it open", folder.shown().string())};
}

std::expected<Folder, FolderFailure> open_workbook_folder(const WorkbookLock* lock, const fs::path& workbook,
                                                          bool create) {
  if (lock == nullptr) {
    const fs::path parent = workbook.has_parent_path() ? workbook.parent_path() : fs::path(".");
    if (create) {
      std::error_code error;
      fs::create_directories(parent, error);
      if (error) return std::unexpected(FolderFailure{common::Error{error.message()}, false});
    }
    const int fd = open_folder_at(AT_FDCWD, parent.c_str());
    if (fd < 0) return folder_failure(errno);
    return Folder(fd, parent);
  }
  // A descriptor of its own, so that its holder may close it whenever; the lock stays, as it
  // belongs to the open folder, which the lock's own descriptor keeps open.
  const int fd = ::fcntl(lock->folder_fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return folder_failure(errno);
  Folder folder(fd, lock->path());
  if (deleted(folder)) return std::unexpected(FolderFailure{deleted_error(folder), !create});
  for (const std::string& name : lock->below()) {
    auto child = child_folder(folder, name, create);
    if (!child) return std::unexpected(std::move(child.error()));
    folder = std::move(*child);
  }
  return folder;
}

common::Result<Destination> resolve_destination_in(Folder folder, std::string name) {
  const fs::path first = folder.shown() / name;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Destination{std::move(folder), std::move(name)};  // the write creates it
      return common::make_error(system_message(errno));
    }
    if (!S_ISLNK(info.st_mode)) return Destination{std::move(folder), std::move(name)};
    std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t n = ::readlinkat(folder.fd(), name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return common::make_error(system_message(errno));
    // A link that grew since it was looked at is read again next round with the size it has then.
    if (static_cast<std::size_t>(n) == buffer.size()) continue;
    const fs::path target(std::string(buffer.data(), static_cast<std::size_t>(n)));
    if (!target.has_filename()) {
      return common::make_error(fmt::format("could not replace {}: not a regular file", first.string()));
    }
    const fs::path parent = target.parent_path();
    if (!parent.empty()) {
      // An absolute parent is opened by its path (openat ignores the folder then).
      const int fd = open_folder_at(folder.fd(), parent.c_str());
      if (fd < 0) return common::make_error(system_message(errno));
      folder = Folder(fd, parent.is_absolute() ? parent : folder.shown() / parent);
    }
    name = target.filename().string();
  }
  return common::make_error(system_message(ELOOP));
}

bool workbook_file_missing(const WorkbookLock* lock, const fs::path& workbook) {
  auto folder = open_workbook_folder(lock, workbook, /*create=*/false);
  if (!folder) return folder.error().missing;
  struct stat info {};
  return ::fstatat(folder->fd(), workbook.filename().c_str(), &info, 0) != 0 && errno == ENOENT;
}

}  // namespace tabrin::persistence
