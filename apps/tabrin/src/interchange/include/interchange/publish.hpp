// Moving a finished export onto its destination: one atomic rename inside the folder the export was
// written in, then the folder synced. Only a regular file is replaced; a destination that was a
// symbolic link when the export began had its link followed then (the link stays a link).
#pragma once

#include <filesystem>

#include "atomic_file/atomic_file.hpp"
#include "interchange/sheet.hpp"

namespace tabrin::interchange {

// Renames the finished temporary `file` onto its destination's name in the folder it was made in,
// and syncs that folder. `guard` is asked first; then a destination that is not a regular file
// (now: a folder, a device, a pipe, a link put there since) is refused. On a failure the temporary
// file is removed and the system's message (or the refusal) returned; once the rename has happened
// the export counts as published.
[[nodiscard]] Result<void> publish_export(atomic_file::Reservation& file,
                                          const atomic_file::FolderCheck& guard = {});

// Removes a file, ignoring any error.
void remove_file(const std::filesystem::path& path);

}  // namespace tabrin::interchange
