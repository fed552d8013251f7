// Moving a finished export onto its destination: one atomic rename, then the folder synced. Only a
// regular file is replaced; a symbolic link is followed and its target replaced (the link stays).
#pragma once

#include <filesystem>

#include "interchange/sheet.hpp"

namespace tabrin::interchange {

// Renames `temporary` onto `destination` (replacing a regular file there, or the file a link leads
// to) and syncs the folder. A destination that exists and is not a regular file (a folder, a
// device, a pipe) is refused. On a failure the temporary file is removed and the system's message
// (or the refusal) returned; once the rename has happened the export counts as published.
[[nodiscard]] Result<void> publish_export(const std::filesystem::path& temporary,
                                          const std::filesystem::path& destination);

// Removes a file, ignoring any error.
void remove_file(const std::filesystem::path& path);

}  // namespace tabrin::interchange
