// Exports never touch the workbook's own files. An export publishes by renaming over its
// destination (links followed), so an export aimed at the workbook file would replace the
// workbook with a spreadsheet file, and one aimed elsewhere in the workbook's folder could replace
// what the window keeps there; both are refused before anything is written. The check by name
// refuses early with a clear message; the check of the open folder is the one that holds while
// other programs change links on the way.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.hpp"

namespace tabrin::persistence {

// Refuses an export to `destination` when the file it would replace, after following links (of
// the destination itself and of the folders above it), is the workbook at `workbook`, its folder,
// or anything in or below that folder. The refusal names the destination as given: "{} is
// Tabrin's own workbook file", or "{} is in Tabrin's own workbook folder".
[[nodiscard]] common::Result<void> check_export_destination(const std::filesystem::path& destination,
                                                            const std::filesystem::path& workbook);

// The same refusals for an export whose folder is open: `folder` (a descriptor) is the folder the
// export is written and renamed in, `name` the file it replaces there. Refused when that folder,
// or one above it, is the workbook's folder, or when `name` is (now) the workbook file, a link to
// it, or the workbook's folder. Messages name `destination` as given; a folder whose parents
// cannot be looked at is refused too ("cannot check {}: {}").
[[nodiscard]] common::Result<void> check_export_folder(int folder, const std::string& name,
                                                       const std::filesystem::path& destination,
                                                       const std::filesystem::path& workbook);

}  // namespace tabrin::persistence
