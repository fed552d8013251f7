// Sheet names as the workbook keeps them apart: two names that differ only in letter case or in
// white space at their ends name the same sheet (a formula, the palette and the exports could not
// tell them apart), so a workbook holds each name once. These pick the names new, copied and
// imported sheets get.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tabrin::model {

// The form two sheet names are compared in: trimmed of Unicode white space, case-folded.
std::string sheet_name_key(std::string_view name);
bool same_sheet_name(std::string_view a, std::string_view b);
// Whether one of `names` is the same sheet name as `name`.
bool sheet_name_used(std::span<const std::string> names, std::string_view name);

// The name of a new blank sheet: "Sheet{n}" for the first n from the number of sheets plus one
// that none of `names` uses.
std::string first_free_sheet_name(std::span<const std::string> names);

// `name` when none of `names` uses it; otherwise `name` followed by " (2)", " (3)" and so on, the
// first that is free, with `name` shortened (by whole characters) so that the result keeps to
// `max_chars` characters.
std::string unused_sheet_name(std::span<const std::string> names, std::string_view name,
                              std::size_t max_chars);

// The name of a copy of the sheet named `source`: "{source} copy", with `source` shortened so that
// a copy of a long name still keeps to `max_chars`, made unused as above.
std::string sheet_copy_name(std::span<const std::string> names, std::string_view source,
                            std::size_t max_chars);

}  // namespace tabrin::model
