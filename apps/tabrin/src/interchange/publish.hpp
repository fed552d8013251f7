// Moving a finished export onto its destination: one atomic rename, then the folder synced.
#pragma once

#include <filesystem>

#include "interchange/sheet.hpp"

namespace tabrin::interchange {

// Renames `temporary` onto `destination` (replacing a file there) and syncs the folder. On a
// failure before the rename the temporary file is removed and the system's message returned;
// once the rename has happened the export counts as published.
Result<void> publish_export(const std::filesystem::path& temporary, const std::filesystem::path& destination);

// Removes a file, ignoring any error.
void remove_file(const std::filesystem::path& path);

}  // namespace tabrin::interchange
