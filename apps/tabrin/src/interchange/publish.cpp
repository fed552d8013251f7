#include "interchange/publish.hpp"

#include <system_error>

namespace tabrin::interchange {

void remove_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

Result<void> publish_export(atomic_file::Reservation& file, const atomic_file::FolderCheck& guard) {
  // The destination is looked at again inside the folder the file was made in: it may have become
  // something other than a regular file (a link included) since the job reserved the file.
  if (auto placed = file.place(guard); !placed) {
    const atomic_file::Failure& failure = placed.error();
    return common::make_error(failure.code != 0 ? std::generic_category().message(failure.code) : failure.message);
  }
  // The file is in place: a folder that cannot be synced only weakens durability after a crash,
  // and the published export is not reported as failed.
  (void)file.sync_folder();
  return {};
}

}  // namespace tabrin::interchange
