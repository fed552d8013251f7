// Exports never touch the workbook's own files. An export publishes by renaming over its
// destination (links followed), so an export aimed at the workbook file would replace the
// workbook with a spreadsheet file, and one aimed elsewhere in the workbook's folder could replace
// what the window keeps there; both are refused before anything is written.
#pragma once

#include <filesystem>

#include "common/error.hpp"

namespace tabrin::persistence {

// Refuses an export to `destination` when the file it would replace, after following links (of
// the destination itself and of the folders above it), is the workbook at `workbook`, its folder,
// or anything in or below that folder. The refusal names the destination as given: "{} is
// Tabrin's own workbook file", or "{} is in Tabrin's own workbook folder".
[[nodiscard]] common::Result<void> check_export_destination(const std::filesystem::path& destination,
                                                            const std::filesystem::path& workbook);

}  // namespace tabrin::persistence
