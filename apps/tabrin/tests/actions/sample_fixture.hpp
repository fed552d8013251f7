// The sample workbook's two sheets as the application caches them, and a selection input over
// them, for the resource tree and selection action tests.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "actions/selection_actions.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::actions::testing {

// Sheet, chart and comment ids shared by the fixture and the tests. kBudgetId is also the id that
// sample_annotations matches on.
inline constexpr std::string_view kBudgetId = "sheet-budget";
inline constexpr std::string_view kSalesId = "sheet-sales";
inline constexpr std::string_view kChartId = "chart-q1";
inline constexpr std::string_view kCommentId = "comment-1";

// Raw inputs of one sheet by A1 text; the view's cell_raw and cell_format read from it.
struct FakeSheet {
  // Keyed by zero-based (col, row) as parse_cell_ref yields it, so the same cell written twice
  // keeps only the last text.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> raw;  // (col, row)
  std::map<std::pair<std::uint32_t, std::uint32_t>, model::CellFormat> fmt;

  // Dereferences the parsed reference, so a1 must be a valid A1 reference. Returning *this lets
  // the put and format calls chain.
  FakeSheet& put(std::string_view a1, std::string text) {
    const auto p = *model::parse_cell_ref(a1);
    raw[{p.col, p.row}] = std::move(text);
    return *this;
  }
  FakeSheet& format(std::string_view a1, model::CellFormat f) {
    const auto p = *model::parse_cell_ref(a1);
    fmt[{p.col, p.row}] = f;
    return *this;
  }
  // A cell never put reads as an empty string, which the selection actions treat as an empty
  // input.
  std::string raw_at(std::uint32_t c, std::uint32_t r) const {
    auto it = raw.find({c, r});
    return it == raw.end() ? std::string() : it->second;
  }
  // A cell with no stored format reads as general.
  model::CellFormat fmt_at(std::uint32_t c, std::uint32_t r) const {
    auto it = fmt.find({c, r});
    return it == fmt.end() ? model::CellFormat::general() : it->second;
  }
};

inline FakeSheet budget_sheet() {
  FakeSheet s;
  const char* head[] = {"Category", "Jan", "Feb", "Mar", "Q1 Total", "Average", "Updated"};
  // Writes the header row 1 across columns A to G; E1 is the "Q1 Total" header.
  for (std::uint32_t c = 0; c < 7; ++c) s.put(model::cell_ref_text(c, 0), head[c]);
  s.put("A2", "Rent").put("B2", "1200").put("C2", "1200").put("D2", "1200");
  s.put("A3", "Groceries").put("B3", "420").put("C3", "460").put("D3", "510");
  s.put("E2", "=SUM(B2:D2)").put("F2", "=AVERAGE(B2:D2)").put("G2", "2024-01-15");
  // B2 is the only cell whose format is not general.
  s.format("B2", model::CellFormat::currency(model::Currency::USD));
  return s;
}

inline SelectionInput selection_over(const FakeSheet& sheet, std::vector<SheetRef> sheets,
                                     std::uint64_t active, CellRect bounds, model::CellPos cursor) {
  SelectionInput in;
  in.active_sheet = active;
  // An active index past the sheet records leaves sheet_id empty.
  in.sheet_id = active < sheets.size() ? sheets[active].id : std::string();
  for (const auto& r : sheets) in.sheet_names.push_back(r.name);
  in.sheets = std::move(sheets);
  in.bounds = bounds;
  // ranges holds just the bounds; tests with several ranges assign in.ranges afterwards.
  in.ranges = {bounds};
  in.cursor = cursor;
  // Both readers capture the sheet by value, so the input does not depend on the caller's
  // FakeSheet staying alive.
  in.cell_raw = [sheet](std::uint32_t c, std::uint32_t r) { return sheet.raw_at(c, r); };
  in.cell_format = [sheet](std::uint32_t c, std::uint32_t r) { return sheet.fmt_at(c, r); };
  return in;
}

inline std::vector<SheetRef> sample_sheets() {
  // Budget is index 0 and Sales is index 1, matching the idx and sheet fields in the expected
  // tree.
  return {{std::string(kBudgetId), "Budget"}, {std::string(kSalesId), "Sales"}};
}

}  // namespace tabrin::actions::testing
