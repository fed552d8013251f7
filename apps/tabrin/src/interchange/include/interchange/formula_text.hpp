// Formula texts crossing the file boundary: the texts XLSX and ODS files store become the
// program's A1 formulas on import, and the program's formulas become the texts each format
// expects on export.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tabrin::interchange {

enum class FormulaSyntax : std::uint8_t {
  Xlsx,  // "," between arguments, Sheet!A1 qualifiers
  Ods,   // ";" between arguments, [Sheet.A1] references
};

// A stored formula in the program's syntax, beginning with "=": white space trimmed, one of the
// prefixes "of:", "oooc:", "msoxl:" and one "=" removed, bracketed references unwrapped, the
// "_xlfn.", "_xlws." and "COM.MICROSOFT." function prefixes dropped and, for ODS, ";" turned into
// "," outside string literals. A reference qualified with another sheet's name becomes "#REF!"; a
// qualifier naming `own_sheet` (compared case-insensitively) is dropped.
std::string normalize_formula(std::string_view text, FormulaSyntax syntax = FormulaSyntax::Ods,
                              std::optional<std::string_view> own_sheet = std::nullopt);

// The formula of a cell that moves from (col0 + c, row0 + r) to (c, r) because the rows above and
// the columns left of its sheet's used area are not imported: references move the same way, and
// references wholly inside the dropped area become "#REF!" (ranges lose the dropped part).
std::string shift_formula_to_origin(std::string_view formula, std::uint32_t col0, std::uint32_t row0);

// The formula with its references to other sheets moved as shift_formula_to_origin moves a
// sheet's own: `origin_of` gives, for a sheet name as the file spells it, where that sheet's
// imported area started (none or (0, 0): it did not move).
std::string shift_other_sheets_to_origin(
    std::string_view formula,
    const std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>(std::string_view sheet)>& origin_of);

// A program formula ("=..." ) as the XLSX writer takes it: the functions that XLSX files spell
// with the "_xlfn." prefix get it.
std::string xlsx_formula(std::string_view formula);

// A program formula as an ODS table:formula value (before attribute escaping): "of:=" and the
// formula with [.A1] / [.A1:.B2] references, ";" between arguments and the "COM.MICROSOFT."
// prefix on the functions that need it.
std::string ods_formula(std::string_view formula);

}  // namespace tabrin::interchange
