#include "persistence/export_guard.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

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

}  // namespace

common::Result<void> check_export_destination(const fs::path& destination, const fs::path& workbook) {
  // The file the publication renames over; a destination whose links cannot be followed is left
  // to fail where it is written.
  const auto replaced = atomic_file::resolve_destination(destination);
  if (!replaced) return {};
  const fs::path target = resolved(*replaced);
  const fs::path own_folder = resolved(workbook.parent_path());
  // A workbook that is a link is saved where it points: that file is the workbook too.
  const auto real = atomic_file::resolve_destination(workbook);
  if (target == own_folder / workbook.filename() || (real && target == resolved(*real))) {
    return common::make_error(fmt::format("{} is Tabrin's own workbook file", destination.string()));
  }
  struct stat folder_info {};
  if (is_within(target, own_folder) ||
      (::stat(own_folder.c_str(), &folder_info) == 0 && below_same_folder(target, folder_info))) {
    return common::make_error(fmt::format("{} is in Tabrin's own workbook folder", destination.string()));
  }
  return {};
}

}  // namespace tabrin::persistence
