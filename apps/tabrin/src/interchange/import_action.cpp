/*
 * Turns imported sheets into one import action: each stored cell that has text becomes a cell
 * write of its formula (else its text), with a format only when it is not general. Cell counts are
 * summed per sheet and checked against max_import_cells after each sheet, so an oversized import
 * stops before later sheets are copied. The action builder's own count is checked again
 * afterwards.
 */
#include "interchange/import_action.hpp"

#include <limits>

#include <fmt/format.h>

#include "model/typed_input.hpp"

namespace tabrin::interchange {

Result<ImportAction> build_import_action(const std::vector<InterchangeSheet>& sheets,
                                         model::Currency default_currency) {
  std::vector<actions::InterchangeSheetInput> inputs;
  inputs.reserve(sheets.size());
  std::uint64_t total = 0;
  for (const auto& sheet : sheets) {
    actions::InterchangeSheetInput input{sheet.name, {}};
    input.cells.reserve(sheet.stored_cells().size());
    for (const auto& [at, cell] : sheet.stored_cells()) {
      if (!cell.text) continue;
      // A cell without text is skipped even if it has a formula; a cell with both is written as
      // its formula.
      const std::string_view raw = cell.formula ? *cell.formula : *cell.text;
      model::CellFormat format = cell.format;
      if (format == model::CellFormat::general()) {
        // Typed-input interpretation marks what a number was typed as (currency, percent, date,
        // ...); a plain text it would mark as text, which an imported text does not need.
        format = model::interpret_input(raw, default_currency).format;
        if (format == model::CellFormat::text()) format = model::CellFormat::general();
      }
      std::optional<model::CellFormat> fmt;
      // A general format is passed as no format at all.
      if (format != model::CellFormat::general()) fmt = format;
      input.cells.push_back({at.col, at.row, std::string(raw), fmt});
    }
    const std::uint64_t n = input.cells.size();
    // Saturating add: a wrap past the maximum could otherwise slip under the limit check.
    total = total > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max() : total + n;
    if (total > max_import_cells) return common::make_error(too_many_cells_message());
    inputs.push_back(std::move(input));
  }
  std::uint64_t counted = 0;
  auto action = actions::TabrinAction::import_sheets(std::move(inputs), counted);
  // import_sheets reports its own count through `counted`, and that count must also stay within
  // the limit.
  if (counted > max_import_cells) {
    return common::make_error(fmt::format("more than {} populated cells", max_import_cells));
  }
  return ImportAction{std::move(action), total};
}

}  // namespace tabrin::interchange
