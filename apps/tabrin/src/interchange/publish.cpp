#include "interchange/publish.hpp"

#include <cstdio>
#include <system_error>

#include "atomic_file/atomic_file.hpp"
#include "interchange/job.hpp"

namespace tabrin::interchange {

void remove_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

Result<void> publish_export(const std::filesystem::path& temporary, const std::filesystem::path& destination) {
  auto folder = destination_folder(destination);
  if (!folder) {
    remove_file(temporary);
    return std::unexpected(folder.error());
  }
  std::error_code ec;
  std::filesystem::rename(temporary, destination, ec);
  if (ec) {
    remove_file(temporary);
    return std::unexpected(ec.message());
  }
  // The file is in place: a folder that cannot be synced only weakens durability after a crash,
  // and the published export is not reported as failed.
  (void)atomic_file::sync_directory(*folder);
  return {};
}

}  // namespace tabrin::interchange
