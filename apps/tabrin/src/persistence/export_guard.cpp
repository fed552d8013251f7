#include "persistence/export_guard.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "atomic_file/atomic_file.hpp"

namespace tabrin::persistence {

namespace {

namespace fs = std::filesystem;

// `path` with every link of the part that exists followed, made absolute.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return path.lexically_normal();
  fs::path canonical = fs::weakly_canonical(absolute, error);
  if (error) return absolute.lexically_normal();
  return canonical;
}

bool is_within(const fs::path& path, const fs::path& folder) {
  const auto [in_folder, in_path] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  (void)in_path;
  return in_folder == folder.end();
}

// Whether `path` or a folder above it is the same folder as `folder` (a bind mount or a second
// link the names do not show).
bool below_same_folder(fs::path path, const struct stat& folder) {
  for (;;) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && info.st_dev == folder.st_dev && info.st_ino == folder.st_ino)
      return true;
    if (!path.has_relative_path()) return false;
    path = path.parent_path();
  }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::optional<struct stat> identity(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// A descriptor that is closed on every way out.
struct Held {
  int fd = -1;
  explicit Held(int fd) : fd(fd) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
  void reset(int next) {
    if (fd >= 0) ::close(fd);
    fd = next;
  }
};

std::string own_file(const fs::path& destination) {
  return fmt::format("{} is Tabrin's own workbook file", destination.string());
}
std::string own_folder(const fs::path& destination) {
  return fmt::format("{} is in Tabrin's own workbook folder", destination.string());
}

}  // namespace

common::Result<void> check_export_folder(int folder, const std::string& name, const fs::path& destination,
                                         const fs::path& workbook) {
  const std::optional<struct stat> workbook_folder = identity(workbook.parent_path());
  // A workbook that is a link is saved where it points: that file is the workbook too.
  const std::optional<struct stat> workbook_file = identity(workbook);
  const auto cannot_check = [&](int error) {
    return common::make_error(fmt::format("cannot check {}: {}", destination.string(), std::strerror(error)));
  };

  // The open folder and every folder above it, found from the folder itself (never by name).
  if (workbook_folder) {
    Held current(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (current.fd < 0) return cannot_check(errno);
    for (;;) {
      struct stat here {};
      if (::fstat(current.fd, &here) != 0) return cannot_check(errno);
      if (same_file(here, *workbook_folder)) return common::make_error(own_folder(destination));
      Held parent(::openat(current.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (parent.fd < 0) return cannot_check(errno);
      struct stat above {};
      if (::fstat(parent.fd, &above) != 0) return cannot_check(errno);
      if (same_file(above, here)) break;  // the root
      current.reset(std::exchange(parent.fd, -1));
    }
  }

  // The name itself, and where it leads when it is a link.
  for (const int flags : {AT_SYMLINK_NOFOLLOW, 0}) {
    struct stat there {};
    if (::fstatat(folder, name.c_str(), &there, flags) != 0) continue;
    if (workbook_file && same_file(there, *workbook_file)) return common::make_error(own_file(destination));
    if (workbook_folder && same_file(there, *workbook_folder)) return common::make_error(own_folder(destination));
  }
  return {};
}

common::Result<void> check_export_destination(const fs::path& destination, const fs::path& workbook) {
  // The file the publication renames over; a destination whose links cannot be followed is left
  // to fail where it is written.
  const auto replaced = atomic_file::resolve_destination(destination);
  if (!replaced) return {};
  const fs::path target = resolved(*replaced);
  const fs::path workbook_folder = resolved(workbook.parent_path());
  // A workbook that is a link is saved where it points: that file is the workbook too.
  const auto real = atomic_file::resolve_destination(workbook);
  if (target == workbook_folder / workbook.filename() || (real && target == resolved(*real))) {
    return common::make_error(own_file(destination));
  }
  struct stat folder_info {};
  if (is_within(target, workbook_folder) ||
      (::stat(workbook_folder.c_str(), &folder_info) == 0 && below_same_folder(target, folder_info))) {
    return common::make_error(own_folder(destination));
  }
  return {};
}

}  // namespace tabrin::persistence
