// Pure pieces of the commit: the active sheet's caches from what the document holds (raw inputs,
// explicit and display formats), the sheet record's cell entries, and the status line's texts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cached_state.hpp"
#include "doc/records.hpp"
#include "formula/value_map.hpp"
#include "grid/grid_view.hpp"
#include "model/cell_format.hpp"

namespace tabrin::app {

formula::RawInputs raw_inputs_of(const doc::SheetData& data);
grid::CellFormats explicit_formats_of(const doc::SheetData& data);

// Each cell's explicit format; a formula cell without one gets the format its formula implies.
grid::CellFormats display_formats(const formula::RawInputs& inputs, const grid::CellFormats& explicit_formats);
// The display format of one cell, as display_formats gives it.
std::optional<model::CellFormat> display_format_at(const formula::RawInputs& inputs,
                                                   const grid::CellFormats& explicit_formats, model::CellPos pos);

// One entry per cell with input, its value shown in its display format; sorted by row, then column.
std::vector<CellEntry> cell_entries(const formula::RawInputs& inputs, const formula::ValueMap& values,
                                    const grid::CellFormats& display);

// "Sum {}    Avg {}    Count {}" over the numbers among the cells, when there are at least two.
// Sum and average take the cursor cell's format when it is number, currency or percent.
std::optional<std::string> selection_summary(const formula::ValueMap& values, std::span<const model::CellPos> cells,
                                             model::CellFormat cursor_format);

// The same summary over every cell of the ranges, each counted once (ranges in order, rows top to
// bottom, columns left to right, a cell an earlier range covers skipped), found from the stored
// values alone: a selection of the whole sheet costs what the sheet holds, not its area.
std::optional<std::string> selection_summary(const formula::ValueMap& values, std::span<const grid::CellRect> ranges,
                                             model::CellFormat cursor_format);

// The status pill's line from the status text, the summary and the cursor cell's format.
std::optional<std::string> compose_status_line(std::string_view status, const std::optional<std::string>& summary,
                                               model::CellFormat cursor_format);

}  // namespace tabrin::app
