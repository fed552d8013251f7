/*
 * Infers a display format for a formula's result from the formats of the cells it reads.
 * `expr_format_hint` walks the formula's postfix steps with a stack of hints. Cell references push
 * their cell's hint, binary operators fold the top two through `combine_format_hints`, and calls
 * go to `function_format_hint`. For the functions listed in `takes_common_hint`, that pools the
 * argument hints in a `CommonHint`, with ranges expanded by `argument_format_hint`.
 * `infer_format_hint` parses the body through the `FormulaCache` and maps the final hint back to a
 * `CellFormat`, or to nothing.
 */
#include "formula/format_hint.hpp"

#include <algorithm>

namespace tabrin::formula {

namespace {

using Kind = FormatHint::Kind;

// The running common hint of the aggregate-like functions; `unset` until the first hint.
struct CommonHint {
  bool unset = true;
  FormatHint hint;

  // A None hint is replaced by the next hint added, and a None added later leaves a set hint
  // alone. For example, Currency(1), None, Currency(1) gives Currency(1), while Currency(1) then
  // Percent gives mixed.
  void add(const FormatHint& h) {
    if (unset || hint.kind == Kind::None) {
      unset = false;
      hint = h;
    } else if (!(h == hint) && h.kind != Kind::None) {
      hint = FormatHint::mixed();
    }
  }
};

bool takes_common_hint(std::string_view name) {
  static constexpr std::string_view names[] = {"SUM",   "AVERAGE",   "MIN",       "MAX", "MEDIAN",
                                               "PRODUCT", "ROUND",   "ROUNDUP",   "ROUNDDOWN",
                                               "ABS",   "FLOOR",     "CEILING",   "INT"};
  for (const std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

FormatHint cell_hint(const FormatMap& formats, std::uint32_t col, std::uint32_t row) {
  // A cell with no entry in `formats` contributes none.
  const auto it = formats.find(model::CellPos{col, row});
  return it == formats.end() ? FormatHint::none() : FormatHint::from_format(it->second);
}

}  // namespace

// Percent keeps no detail, and any format kind not listed gives none.
FormatHint FormatHint::from_format(model::CellFormat format) {
  switch (format.kind) {
    case model::FormatKind::Currency: return {Kind::Currency, format.detail};
    case model::FormatKind::Percent: return {Kind::Percent, 0};
    case model::FormatKind::Date: return {Kind::Date, format.detail};
    case model::FormatKind::Time: return {Kind::Time, format.detail};
    default: return none();
  }
}

// Detail counts only for Currency, Date and Time; hints of any other kind are equal by kind alone.
bool operator==(const FormatHint& a, const FormatHint& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Currency:
    case Kind::Date:
    case Kind::Time: return a.detail == b.detail;
    default: return true;
  }
}

// Equal hints survive addition and subtraction. A None side yields the other side, and unequal
// non-None sides give mixed. For example, Currency + Currency stays Currency, Date - Date gives
// none, Currency / Currency gives none, and Currency * Currency gives mixed, because
// multiplication always merges.
FormatHint combine_format_hints(BinaryOp op, FormatHint a, FormatHint b) {
  const auto merge = [&] {
    if (a.kind == Kind::None) return b;
    if (b.kind == Kind::None) return a;
    return FormatHint::mixed();
  };
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Subtract:
      if (a == b) {
        // A difference of two dates is a number of days.
        if (op == BinaryOp::Subtract && a.kind == Kind::Date) return FormatHint::none();
        return a;
      }
      return merge();
    case BinaryOp::Divide:
      if (a == b) return FormatHint::none();
      return merge();
    case BinaryOp::Multiply:
    case BinaryOp::Power: return merge();
    default: return FormatHint::none();  // "&" and the comparisons
  }
}

// Runs over the node's postfix code with a stack of hints, so deep operator trees never recurse.
// Calls recurse into their arguments, at most the call nesting a formula may have.
FormatHint expr_format_hint(const Expr& expr, const FormatMap& formats) {
  std::vector<FormatHint> stack;
  for (const Expr& step : expr.code()) {
    const Expr* node = &step;
    switch (node->kind) {
      case ExprKind::CellRef: stack.push_back(cell_hint(formats, node->c0, node->r0)); break;
      // The operand's hint is already on top of the stack and stays there.
      case ExprKind::Unary: break;  // the operand's hint
      case ExprKind::Binary: {
        const FormatHint right = stack.back();
        stack.pop_back();
        // Postfix order pushes the left operand first, so the right one is popped off the top.
        stack.back() = combine_format_hints(node->op, stack.back(), right);
        break;
      }
      case ExprKind::Call: stack.push_back(function_format_hint(node->name(), node->args(), formats)); break;
      default: stack.push_back(FormatHint::none()); break;  // literals and a range alone
    }
  }
  // An empty step list gives none.
  return stack.empty() ? FormatHint::none() : stack.back();
}

std::vector<FormatHint> argument_format_hint(const Expr& arg, const FormatMap& formats) {
  // Anything but a range yields exactly one hint, that of the whole expression.
  if (arg.kind != ExprKind::Range) return {expr_format_hint(arg, formats)};
  const Rect rect = *reference_rect(arg);
  std::vector<std::pair<std::uint64_t, FormatHint>> found;  // (row-major position, hint)
  const auto consider = [&](std::uint32_t col, std::uint32_t row, model::CellFormat format) {
    const FormatHint h = FormatHint::from_format(format);
    if (h.kind != Kind::None) {
      // The row-major offset within the rectangle is computed in 64 bits. For example, in C2:E4
      // (width 3), cell D3 gives 1 * 3 + 1 = 4.
      found.emplace_back((std::uint64_t{row} - rect.r0) * rect.width() + (col - rect.c0), h);
    }
  };
  // Probes each cell of the rectangle when it has no more cells than there are formats; otherwise
  // scans the format map. The loops stop on reaching c1 and r1 rather than testing past them, so a
  // rectangle ending at the largest coordinate cannot wrap.
  if (rect.area() <= formats.size()) {
    for (std::uint32_t row = rect.r0;; ++row) {
      for (std::uint32_t col = rect.c0;; ++col) {
        if (const auto it = formats.find(model::CellPos{col, row}); it != formats.end()) consider(col, row, it->second);
        if (col == rect.c1) break;
      }
      if (row == rect.r1) break;
    }
  } else {
    // A large rectangle: look only at the cells that have a format.
    for (const auto& [pos, format] : formats) {
      if (pos.col >= rect.c0 && pos.col <= rect.c1 && pos.row >= rect.r0 && pos.row <= rect.r1) {
        consider(pos.col, pos.row, format);
      }
    }
    // The map scan yields cells in the map's order, so the hints are sorted into the row-major
    // order that the probing branch produces directly.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::vector<FormatHint> hints;
  hints.reserve(found.size());
  for (const auto& [position, hint] : found) hints.push_back(hint);
  return hints;
}

FormatHint function_format_hint(std::string_view name, std::span<const Expr* const> args,
                                const FormatMap& formats) {
  // These give their hint whatever their arguments are.
  if (name == "DATE" || name == "TODAY" || name == "NOW") return {Kind::Date, 0};
  if (name == "TIME") return {Kind::Time, 0};
  if (!takes_common_hint(name)) return FormatHint::none();
  CommonHint common;
  for (const Expr* arg : args) {
    for (const FormatHint& h : argument_format_hint(*arg, formats)) common.add(h);
  }
  // Unset only when no argument produced a hint, e.g. SUM over a range with no formatted cells.
  return common.unset ? FormatHint::none() : common.hint;
}

std::optional<model::CellFormat> infer_format_hint(std::string_view body, const FormatMap& formats,
                                                   FormulaCache& cache) {
  const auto parsed = cache.get(body);
  // A body that fails to parse gets no format.
  if (!parsed) return std::nullopt;
  const FormatHint hint = expr_format_hint((*parsed)->root(), formats);
  switch (hint.kind) {
    case Kind::Currency: {
      // A currency byte that does not name a known currency falls back to USD.
      const auto currency = model::Currency::from_byte(hint.detail);
      return model::CellFormat::currency(currency.value_or(model::Currency(model::Currency::USD)));
    }
    case Kind::Percent: return model::CellFormat::percent();
    case Kind::Date: return model::CellFormat{model::FormatKind::Date, hint.detail};
    case Kind::Time: return model::CellFormat{model::FormatKind::Time, hint.detail};
    default: return std::nullopt;
  }
}

}  // namespace tabrin::formula
