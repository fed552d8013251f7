/*
 * Fills a document with two example sheets, Budget and then Sales, one cell at a time through
 * doc::set_cell_raw and doc::set_cell_format. Cells are named by text refs that are parsed into
 * positions, and a ref that does not parse is skipped as a success. Each sheet writes its values
 * and formulas first and its formats after. Every write goes through TABRIN_CHECK or TABRIN_TRY,
 * so the first failure stops the rest and its error is returned. Formulas are stored as raw text
 * beginning with "=".
 */
#include "app/sample_workbook.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "doc/writer.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::app {

namespace {

// Sets one cell's format with the given detail. An unparsable ref writes nothing and still reports
// success.
common::Result<void> put_format(automerge::Document& doc, std::size_t sheet, std::string_view ref,
                                model::FormatKind kind, std::uint8_t detail) {
  const auto pos = model::parse_cell_ref(ref);
  if (!pos) return {};
  return doc::set_cell_format(doc, sheet, pos->col, pos->row, model::CellFormat{kind, detail});
}

// Every cell of the rectangle from `first` to `last`, rows outer, until one fails.
template <class Each>
common::Result<void> for_each_in(std::string_view first, std::string_view last, Each&& each) {
  // If either corner fails to parse, nothing is visited and the result is success. A first corner
  // below or to the right of the last makes the loops run zero times.
  const auto a = model::parse_cell_ref(first);
  const auto b = model::parse_cell_ref(last);
  if (!a || !b) return {};
  for (std::uint32_t row = a->row; row <= b->row; ++row)
    for (std::uint32_t col = a->col; col <= b->col; ++col) TABRIN_CHECK(each(model::cell_ref_text(col, row)));
  return {};
}

// Takes the one-based row number that the formulas in the same row use and passes row - 1 to
// cell_ref_text. Values fill columns from index 0 across, and the first failed write ends the row.
common::Result<void> put_row(automerge::Document& doc, std::size_t sheet, std::uint32_t row,
                             std::initializer_list<std::string> values) {
  std::uint32_t col = 0;
  for (const auto& value : values) {
    TABRIN_CHECK(sample_put_cell(doc, sheet, model::cell_ref_text(col, row - 1), value));
    ++col;
  }
  return {};
}

common::Result<void> write_budget(automerge::Document& doc, std::size_t s) {
  using model::FormatKind;
  TABRIN_CHECK(put_row(doc, s, 1, {"Category", "Jan", "Feb", "Mar", "Q1 Total", "Average", "Updated"}));
  struct Line {
    const char* name;
    int jan, feb, mar;
  };
  constexpr std::array<Line, 5> lines{{{"Rent", 1200, 1200, 1200},
                                       {"Groceries", 420, 460, 510},
                                       {"Utilities", 180, 165, 200},
                                       {"Transport", 90, 110, 95},
                                       {"Entertainment", 150, 200, 175}}};
  // The row feeds both the write and its formulas: Rent at row 2 gets =SUM(B2:D2). The five lines
  // fill rows 2 to 6, which the Total row's ranges cover.
  std::uint32_t row = 2;
  for (const auto& line : lines) {
    TABRIN_CHECK(
        put_row(doc, s, row,
                {line.name, std::to_string(line.jan), std::to_string(line.feb), std::to_string(line.mar),
                 fmt::format("=SUM(B{0}:D{0})", row), fmt::format("=AVERAGE(B{0}:D{0})", row)}));
    // Only the first line gets an Updated value, in G2; it is formatted as a date below.
    if (row == 2) TABRIN_CHECK(sample_put_cell(doc, s, "G2", "2024-01-15"));
    ++row;
  }
  // Row 7 sums each column, and F7 averages the three monthly totals; row 8 stays empty.
  TABRIN_CHECK(put_row(
      doc, s, 7, {"Total", "=SUM(B2:B6)", "=SUM(C2:C6)", "=SUM(D2:D6)", "=SUM(E2:E6)", "=AVERAGE(B7:D7)"}));
  TABRIN_CHECK(put_row(doc, s, 9, {"Monthly budget", "2600"}));
  // B7 is January's total, 1200+420+180+90+150 = 2040. Against 2600 in B9 that gives "OK" here and
  // 560 in B11.
  TABRIN_CHECK(put_row(doc, s, 10, {"Over budget?", "=IF(B7>B9,\"OVER\",\"OK\")"}));
  TABRIN_CHECK(put_row(doc, s, 11, {"Headroom", "=B9-B7"}));
  TABRIN_CHECK(put_row(doc, s, 12, {"Tax set-aside", "0.18"}));

  // Formats come after all values, using detail 0 for these currency cells.
  TABRIN_CHECK(for_each_in("B2", "E7", [&](const std::string& ref) {
    return sample_format_cell_plain(doc, s, ref, FormatKind::Currency);
  }));
  TABRIN_CHECK(for_each_in("F2", "F7", [&](const std::string& ref) {
    return sample_format_cell_plain(doc, s, ref, FormatKind::Number);
  }));
  // Shown as a percent, so the stored 0.18 reads as 18%.
  TABRIN_CHECK(sample_format_cell_plain(doc, s, "B12", FormatKind::Percent));
  TABRIN_CHECK(sample_format_cell_plain(doc, s, "B9", FormatKind::Currency));
  TABRIN_CHECK(sample_format_cell_plain(doc, s, "B11", FormatKind::Currency));
  TABRIN_CHECK(sample_format_cell_plain(doc, s, "G2", FormatKind::Date));
  return {};
}

common::Result<void> write_sales(automerge::Document& doc, std::size_t s) {
  using model::FormatKind;
  TABRIN_CHECK(put_row(doc, s, 1, {"Region", "Q1", "Q2", "Q3", "Q4", "Year", "Growth"}));
  struct Line {
    const char* name;
    int q1, q2, q3, q4;
  };
  constexpr std::array<Line, 4> lines{{{"North", 12000, 13500, 14200, 15800},
                                       {"South", 9800, 10200, 9900, 11500},
                                       {"East", 15200, 16100, 17400, 18900},
                                       {"West", 8400, 9100, 9700, 10800}}};
  // Year sums Q1 to Q4, and Growth compares Q4 with Q1. For North that is (15800-12000)/12000,
  // about 0.317.
  std::uint32_t row = 2;
  for (const auto& line : lines) {
    TABRIN_CHECK(put_row(doc, s, row,
                         {line.name, std::to_string(line.q1), std::to_string(line.q2),
                          std::to_string(line.q3), std::to_string(line.q4),
                          fmt::format("=SUM(B{0}:E{0})", row), fmt::format("=(E{0}-B{0})/B{0}", row)}));
    ++row;
  }
  // Row 6 holds six values, A to F. G6 gets no value but still receives the percent format below.
  TABRIN_CHECK(put_row(doc, s, 6,
                       {"Total", "=SUM(B2:B5)", "=SUM(C2:C5)", "=SUM(D2:D5)", "=SUM(E2:E5)", "=SUM(F2:F5)"}));

  // Detail 1 of a currency is EUR.
  TABRIN_CHECK(for_each_in("B2", "F6", [&](const std::string& ref) {
    return sample_format_cell(doc, s, ref, FormatKind::Currency);
  }));
  TABRIN_CHECK(for_each_in("G2", "G6", [&](const std::string& ref) {
    return sample_format_cell_plain(doc, s, ref, FormatKind::Percent);
  }));
  return {};
}

}  // namespace

// A ref that does not parse writes nothing and counts as success.
common::Result<void> sample_put_cell(automerge::Document& doc, std::size_t sheet, std::string_view ref,
                                     std::string_view raw) {
  const auto pos = model::parse_cell_ref(ref);
  if (!pos) return {};
  return doc::set_cell_raw(doc, sheet, pos->col, pos->row, raw);
}

// Same as sample_format_cell_plain except for detail 1 in place of 0.
common::Result<void> sample_format_cell(automerge::Document& doc, std::size_t sheet, std::string_view ref,
                                        model::FormatKind kind) {
  return put_format(doc, sheet, ref, kind, 1);
}

common::Result<void> sample_format_cell_plain(automerge::Document& doc, std::size_t sheet,
                                              std::string_view ref, model::FormatKind kind) {
  return put_format(doc, sheet, ref, kind, 0);
}

// If Budget fails, the Sales sheet is never added.
common::Result<void> write_sample_workbook(automerge::Document& doc) {
  TABRIN_TRY(const std::size_t budget, doc::add_default_sheet(doc, "Budget"));
  TABRIN_CHECK(write_budget(doc, budget));
  TABRIN_TRY(const std::size_t sales, doc::add_default_sheet(doc, "Sales"));
  return write_sales(doc, sales);
}

}  // namespace tabrin::app
