// The display format a formula implies from the formats of the cells it reads, without
// evaluating anything: =A1+B1 over two currency cells shows as currency, =DATE(2024,3,5) as a date.
// An explicit format of the formula's own cell always wins; callers apply this only where a cell
// has none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/cell_index.hpp"
#include "formula/expr.hpp"
#include "formula/formula_cache.hpp"
#include "model/cell_format.hpp"

namespace tabrin::formula {

// Explicit cell formats of one sheet; cells absent have none of their own.
using FormatMap = std::unordered_map<model::CellPos, model::CellFormat, CellPosHash>;

struct FormatHint {
  enum class Kind : std::uint8_t { None = 0, Currency = 1, Percent = 2, Date = 3, Time = 4, Mixed = 5 };
  Kind kind = Kind::None;
  std::uint8_t detail = 0;  // currency, date style or time style

  static FormatHint none() { return {}; }
  static FormatHint mixed() { return {Kind::Mixed, 0}; }
  // Currency, percent, date and time formats give their hint; the others give none.
  static FormatHint from_format(model::CellFormat format);

  // Kinds equal and, for currency, date and time, details too.
  friend bool operator==(const FormatHint& a, const FormatHint& b);
};

// The format implied by a formula body (the text after "="); none when it does not parse or
// implies nothing (or a mix). Parses through `cache`, shared with recalculation.
std::optional<model::CellFormat> infer_format_hint(std::string_view body, const FormatMap& formats,
                                                   FormulaCache& cache = FormulaCache::shared());

FormatHint expr_format_hint(const Expr& expr, const FormatMap& formats);
FormatHint combine_format_hints(BinaryOp op, FormatHint a, FormatHint b);
FormatHint function_format_hint(std::string_view name, std::span<const Expr* const> args,
                                const FormatMap& formats);
// A range gives the hints of its cells with an explicit format (cells without one give none,
// which never changes a common hint); any other argument its own hint.
std::vector<FormatHint> argument_format_hint(const Expr& arg, const FormatMap& formats);

}  // namespace tabrin::formula
