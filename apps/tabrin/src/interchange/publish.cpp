#include "interchange/publish.hpp"

#include <cstring>
#include <system_error>

#include "atomic_file/atomic_file.hpp"
#include "interchange/job.hpp"

namespace tabrin::interchange {

void remove_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

Result<void> publish_export(const std::filesystem::path& temporary, const std::filesystem::path& destination) {
  if (auto folder = destination_folder(destination); !folder) {
    remove_file(temporary);
    return std::unexpected(folder.error());
  }
  // The destination is looked at again: it may have become something other than a regular file
  // since the job reserved the temporary file beside it.
  auto placed = atomic_file::place(temporary, destination);
  if (!placed) {
    const atomic_file::Failure& failure = placed.error();
    return common::make_error(failure.code != 0 ? std::string(std::strerror(failure.code)) : failure.message);
  }
  // The file is in place: a folder that cannot be synced only weakens durability after a crash,
  // and the published export is not reported as failed.
  const auto folder = placed->parent_path();
  (void)atomic_file::sync_directory(folder.empty() ? std::filesystem::path(".") : folder);
  return {};
}

}  // namespace tabrin::interchange
