#include "actions/selection_actions.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "actions/specs.hpp"
#include "formula/references.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::actions {
namespace {

using vorn_actions::ActionSpec;

constexpr std::uint32_t kLastRow = 1'048'575;  // the grid's last row index

struct Source {
  std::string raw;
  model::CellFormat fmt;
};

// A fixed-payload document action: encoded now when its payload is small, otherwise encoded when
// it is run from what `make` captured. Either way the client runs the same bytes.
ActionSpec selection_action_spec(std::string id, std::string label, std::size_t entries,
                                 std::function<TabrinAction()> make) {
  if (entries > kEagerPayloadEntries) {
    return deferred_action_spec(std::move(id), std::move(label), std::move(make));
  }
  // An action holding text that is not UTF-8 (only possible with corrupt input) is published
  // with the "{}" payload, which the decoder refuses, rather than stopping the program.
  return document_action_spec(std::move(id), std::move(label), make());
}

// Offered like the action it stands for, but its payload is a refusal with `message`: whoever
// runs it is told why, and nothing the size of the selection is ever made.
ActionSpec refused_action_spec(std::string id, std::string label, std::string_view message) {
  ActionSpec spec = fixed_payload_spec(std::move(id), std::move(label), refusal_payload(message));
  spec.payload_kind = std::string(kActionKind);
  spec.settings[0] = 1;  // marked like every document action
  return spec;
}

std::uint64_t area(const CellRect& r) {
  return (std::uint64_t{r.c1} - r.c0 + 1) * (std::uint64_t{r.r1} - r.r0 + 1);
}

// Fill down copies the first row of a selection into the rows below it; fill right copies the
// first column into the columns to its right. Along the fill run the lines that receive copies;
// across it, one source cell a line.
enum class Fill { down, right };

struct FillLines {
  std::uint32_t along0, along1, across0, across1;
};

FillLines fill_lines(const CellRect& b, Fill fill) {
  return fill == Fill::down ? FillLines{b.r0, b.r1, b.c0, b.c1} : FillLines{b.c0, b.c1, b.r0, b.r1};
}

std::size_t fill_entries(const CellRect& b, Fill fill) {
  const FillLines l = fill_lines(b, fill);
  return l.along0 < l.along1 ? (std::size_t{l.across1} - l.across0 + 1) * (l.along1 - l.along0) : 0;
}

std::vector<CellInput> fill_cells(const CellRect& b, Fill fill, const std::vector<Source>& sources) {
  const FillLines l = fill_lines(b, fill);
  std::vector<CellInput> out;
  if (l.along0 >= l.along1) return out;
  out.reserve(fill_entries(b, fill));
  for (std::uint32_t x = l.across0;; ++x) {
    const Source& s = sources[x - l.across0];
    for (std::uint32_t a = l.along0 + 1;; ++a) {
      const std::int64_t step = std::int64_t{a} - l.along0;
      if (fill == Fill::down) {
        out.push_back({x, a, formula::offset_references(s.raw, 0, step), s.fmt});
      } else {
        out.push_back({a, x, formula::offset_references(s.raw, step, 0), s.fmt});
      }
      if (a == l.along1) break;
    }
    if (x == l.across1) break;
  }
  return out;
}

}  // namespace

std::string range_label(const CellRect& b) {
  if (b.c0 == b.c1 && b.r0 == b.r1) return model::cell_ref_text(b.c0, b.r0);
  return model::cell_ref_text(b.c0, b.r0) + ":" + model::cell_ref_text(b.c1, b.r1);
}

namespace {

// Closed intervals [first, last] of columns or rows.
using Span = std::pair<std::uint32_t, std::uint32_t>;

// The row bands of the ranges: between two consecutive distinct row edges every range either
// covers all rows of a band or none.
std::vector<std::uint64_t> row_edges(const std::vector<CellRect>& ranges) {
  std::vector<std::uint64_t> edges;
  edges.reserve(ranges.size() * 2);
  for (const auto& r : ranges) {
    edges.push_back(r.r0);
    edges.push_back(std::uint64_t{r.r1} + 1);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

// The column spans of `r` in the band starting at `row` that none of `earlier` covers, in order.
std::vector<Span> uncovered_columns(const CellRect& r, std::uint64_t row, std::span<const CellRect> earlier) {
  std::vector<Span> covered;
  for (const auto& e : earlier) {
    if (row < e.r0 || row > e.r1 || e.c1 < r.c0 || e.c0 > r.c1) continue;
    covered.emplace_back(std::max(e.c0, r.c0), std::min(e.c1, r.c1));
  }
  std::sort(covered.begin(), covered.end());
  std::vector<Span> out;
  std::uint64_t next = r.c0;  // first column not yet accounted for
  for (const auto& [first, last] : covered) {
    if (first > next) out.emplace_back(static_cast<std::uint32_t>(next), first - 1);
    next = std::max<std::uint64_t>(next, std::uint64_t{last} + 1);
  }
  if (next <= r.c1) out.emplace_back(static_cast<std::uint32_t>(next), r.c1);
  return out;
}

// Calls visit(first_row, end_row, columns) for each band of rows [first_row, end_row) of each range
// with the column spans of that range in the band that no earlier range covers, so that every
// selected cell is visited once.
template <class Visit>
void for_each_uncovered_band(const std::vector<CellRect>& ranges, Visit&& visit) {
  const auto edges = row_edges(ranges);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const CellRect& r = ranges[i];
    const std::span<const CellRect> earlier(ranges.data(), i);
    auto band = std::upper_bound(edges.begin(), edges.end(), std::uint64_t{r.r0}) - 1;
    for (; band + 1 != edges.end() && *band <= r.r1; ++band) visit(*band, *(band + 1), uncovered_columns(r, *band, earlier));
  }
}

}  // namespace

std::vector<model::CellPos> selected_cells(const std::vector<CellRect>& ranges) {
  std::vector<model::CellPos> out;
  out.reserve(static_cast<std::size_t>(std::min(covered_cells(ranges), kSelectionCellLimit)));
  for_each_uncovered_band(ranges, [&](std::uint64_t first_row, std::uint64_t end_row, const std::vector<Span>& columns) {
    for (std::uint64_t row = first_row; row < end_row; ++row) {
      for (const auto& [first, last] : columns) {
        for (std::uint64_t col = first; col <= last; ++col)
          out.push_back({static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row)});
      }
    }
  });
  return out;
}

std::uint64_t covered_cells(const std::vector<CellRect>& ranges) {
  std::uint64_t total = 0;
  for_each_uncovered_band(ranges, [&](std::uint64_t first_row, std::uint64_t end_row, const std::vector<Span>& columns) {
    std::uint64_t width = 0;
    for (const auto& [first, last] : columns) width += std::uint64_t{last} - first + 1;
    total += width * (end_row - first_row);
  });
  return total;
}

std::optional<std::uint32_t> autosum_top_row(
    model::CellPos cursor, const std::function<std::string(std::uint32_t, std::uint32_t)>& cell_raw) {
  if (cursor.row == 0 || !cell_raw) return std::nullopt;
  std::optional<std::uint32_t> top;
  for (std::uint32_t row = cursor.row;;) {
    --row;
    const std::string raw = cell_raw(cursor.col, row);
    const bool belongs =
        !raw.empty() && (raw.front() == '=' ||
                         model::parse_decimal(model::trim_unicode_space(raw)).has_value());
    if (!belongs) break;
    top = row;
    if (row == 0) break;
  }
  return top;
}

SelectionActions build_selection_actions(const SelectionInput& in) {
  SelectionActions out;
  out.sheet_names = in.sheet_names;
  out.sheets = in.sheets;
  const std::uint64_t sheet = in.active_sheet;
  const std::string& id = in.sheet_id;
  const CellRect b = in.bounds;
  auto& list = out.actions;

  list.push_back(selection_action_spec(
      "insert-column-chart", "Create column chart from selection", 1,
      [a = TabrinAction::new_chart(sheet, id, "Selection chart", false, b.c0, b.r0, b.c1, b.r1)] {
        return a;
      }));
  list.push_back(selection_action_spec(
      "insert-line-chart", "Create line chart from selection", 1,
      [a = TabrinAction::new_chart(sheet, id, "Selection chart", true, b.c0, b.r0, b.c1, b.r1)] {
        return a;
      }));
  list.push_back(selection_action_spec(
      "comment-selection", "Comment on selection", 1,
      [a = TabrinAction::put_comment(sheet, id, b.c0, b.r0, b.c1, b.r1, "You", "New comment")] {
        return a;
      }));
  // The sums go in the row under the selection; a selection down to the last row has none.
  if (b.r1 >= kLastRow) {
    list.push_back(refused_action_spec("sum-selection", "Sum selection",
                                       "There is no row below the selection for its sum"));
  } else {
    list.push_back(
        selection_action_spec("sum-selection", "Sum selection", std::size_t{b.c1} - b.c0 + 1, [sheet, id, b] {
          std::vector<CellInput> cells;
          for (std::uint32_t c = b.c0;; ++c) {
            cells.push_back(sum_cell_write(c, b.r0, b.r1, b.r1 + 1));
            if (c == b.c1) break;
          }
          return TabrinAction::set_cells(sheet, id, std::move(cells));
        }));
  }
  const model::CellPos cur = in.cursor;
  list.push_back(document_action_spec("insert-row-active", "Insert row above",
                                      TabrinAction::InsertRow{sheet, id, cur.row}));
  list.push_back(document_action_spec("delete-row-active", "Delete row",
                                      TabrinAction::DeleteRow{sheet, id, cur.row})
                     .destructive());
  list.push_back(document_action_spec("insert-column-active", "Insert column left",
                                      TabrinAction::InsertColumn{sheet, id, cur.col}));
  list.push_back(document_action_spec("delete-column-active", "Delete column",
                                      TabrinAction::DeleteColumn{sheet, id, cur.col})
                     .destructive());

  const std::uint64_t selected = covered_cells(in.ranges);
  const auto format_action = [&](std::string action_id, std::string label, model::CellFormat fmt) {
    if (selected > kSelectionCellLimit) {
      return refused_action_spec(std::move(action_id), std::move(label), "Selection is too large to format");
    }
    return selection_action_spec(
        std::move(action_id), std::move(label), static_cast<std::size_t>(selected),
        [sheet, id, ranges = in.ranges, fmt] {
          std::vector<FormatInput> cells;
          for (const auto& p : selected_cells(ranges)) cells.push_back({p.col, p.row, fmt});
          return TabrinAction::set_formats(sheet, id, cells);
        });
  };
  list.push_back(format_action("format-currency", "Format as currency",
                               model::CellFormat::currency(in.currency)));
  list.push_back(format_action("format-percent", "Format as percent", model::CellFormat::percent()));
  list.push_back(format_action("clear-format", "Clear formatting", model::CellFormat::general()));

  // The fills capture their source cells now, so that running them later writes what the
  // sources held when the list was made.
  const auto source = [&](std::uint32_t c, std::uint32_t r) {
    return Source{in.cell_raw ? in.cell_raw(c, r) : std::string(),
                  in.cell_format ? in.cell_format(c, r) : model::CellFormat::general()};
  };
  const bool fill_too_large = area(b) > kSelectionCellLimit;
  const auto fill_action = [&](Fill fill, std::string action_id, std::string label) {
    if (fill_too_large) {
      return refused_action_spec(std::move(action_id), std::move(label), "Selection is too large to fill");
    }
    std::vector<Source> sources;
    const FillLines l = fill_lines(b, fill);
    if (l.along0 < l.along1) {
      for (std::uint32_t x = l.across0;; ++x) {
        sources.push_back(fill == Fill::down ? source(x, b.r0) : source(b.c0, x));
        if (x == l.across1) break;
      }
    }
    return selection_action_spec(std::move(action_id), std::move(label), fill_entries(b, fill),
                                 [sheet, id, b, fill, sources = std::move(sources)] {
                                   return TabrinAction::set_cells(sheet, id, fill_cells(b, fill, sources));
                                 });
  };
  list.push_back(fill_action(Fill::down, "fill-down", "Fill down"));
  list.push_back(fill_action(Fill::right, "fill-right", "Fill right"));

  if (auto top = autosum_top_row(cur, in.cell_raw)) {
    const CellInput sum = sum_cell_write(cur.col, *top, cur.row - 1, cur.row);
    list.push_back(document_action_spec("autosum-active", "AutoSum column",
                                        TabrinAction::set_cell(sheet, id, cur.col, cur.row, sum.raw,
                                                               std::nullopt)));
  }

  list.push_back(text_argument_spec("go-to-cell", "Go to cell…", "Cell reference", "e.g. B12",
                                    go_to_cell_operation(), std::string(kOperationKind),
                                    OperationKind::View));
  list.push_back(operation_action_spec("toggle-formula-view",
                                       in.formula_view ? "Hide formulas" : "Show formulas",
                                       OperationKind::View, TabrinOperation::ToggleFormulaView{}));

  if (in.active_sheet < out.sheets.size()) {
    RangeActions range;
    range.sheet_id = id;
    range.label = range_label(b);
    for (const auto& spec : list) {
      if (spec.id != "go-to-cell" && spec.id != "toggle-formula-view") range.actions.push_back(spec);
    }
    out.range = std::move(range);
  }
  return out;
}

}  // namespace tabrin::actions
