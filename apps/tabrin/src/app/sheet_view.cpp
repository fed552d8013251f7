/*
 * Turns a sheet's stored raw inputs and formats into maps keyed by grid position, works out the
 * format each cell is displayed with, and builds the per-cell display entries and the status-line
 * text. An explicit format always wins. A formula cell (raw text starting with '=') that has none
 * gets a format inferred from its formula text with the '=' removed. selection_summary adds up the
 * numeric values under a selection, and compose_status_line merges that summary with the current
 * status message.
 */
#include "app/sheet_view.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "formula/format_hint.hpp"
#include "model/text.hpp"
#include "model/value_display.hpp"

namespace tabrin::app {

// Re-keys every raw input from the document's coordinate to a model::CellPos with the same column
// and row, reserving room for all of them up front.
formula::RawInputs raw_inputs_of(const doc::SheetData& data) {
  formula::RawInputs inputs;
  inputs.reserve(data.raw.size());
  for (const auto& [coord, raw] : data.raw) inputs.emplace(model::CellPos{coord.col, coord.row}, raw);
  return inputs;
}

// Same re-keying as raw_inputs_of, applied to the explicitly set formats.
grid::CellFormats explicit_formats_of(const doc::SheetData& data) {
  grid::CellFormats formats;
  formats.reserve(data.formats.size());
  for (const auto& [coord, format] : data.formats) formats.emplace(model::CellPos{coord.col, coord.row}, format);
  return formats;
}

// An explicit format is returned as is. Otherwise only a non-empty raw input beginning with '='
// gets a hint, for example "=A1*2" asks infer_format_hint about "A1*2". Missing, empty or plain
// inputs give nullopt.
std::optional<model::CellFormat> display_format_at(const formula::RawInputs& inputs,
                                                   const grid::CellFormats& explicit_formats, model::CellPos pos) {
  if (const auto it = explicit_formats.find(pos); it != explicit_formats.end()) return it->second;
  const auto raw = inputs.find(pos);
  if (raw == inputs.end() || raw->second.empty() || raw->second.front() != '=') return std::nullopt;
  return formula::infer_format_hint(std::string_view(raw->second).substr(1), explicit_formats);
}

// Applies the rule of display_format_at to every input at once. Inference is always given the
// explicit formats only, never the hints added earlier in this loop.
grid::CellFormats display_formats(const formula::RawInputs& inputs, const grid::CellFormats& explicit_formats) {
  grid::CellFormats formats = explicit_formats;
  for (const auto& [pos, raw] : inputs) {
    // Explicitly formatted cells are already in the copy; plain values and empty inputs have
    // nothing to infer.
    if (raw.empty() || raw.front() != '=' || explicit_formats.contains(pos)) continue;
    // When no hint is inferred, the cell gets no entry and cell_entries falls back to the general
    // format.
    if (auto hint = formula::infer_format_hint(std::string_view(raw).substr(1), explicit_formats))
      formats.emplace(pos, *hint);
  }
  return formats;
}

// Entries follow the iteration order of values. A value with no raw input behind it is skipped,
// and a cell with no display format is formatted as general.
std::vector<CellEntry> cell_entries(const formula::RawInputs& inputs, const formula::ValueMap& values,
                                    const grid::CellFormats& display) {
  std::vector<CellEntry> entries;
  entries.reserve(inputs.size());
  // The values come in row-major order, one per cell with input.
  for (const auto& [pos, value] : values) {
    const auto raw = inputs.find(pos);
    if (raw == inputs.end()) continue;
    const auto format = display.find(pos);
    entries.push_back(CellEntry{pos.col, pos.row, raw->second,
                                model::format_value(value, format == display.end() ? model::CellFormat::general()
                                                                                   : format->second)});
  }
  return entries;
}

namespace {

// Fewer than two numbers give no summary. The cursor cell's format is kept only when it is number,
// currency or percent; any other kind shows both figures in the plain number format. Example: sum
// 10 over 4 cells gives Avg 2.5.
std::optional<std::string> summary_text(double sum, std::size_t count, model::CellFormat cursor_format) {
  if (count < 2) return std::nullopt;
  using model::FormatKind;
  const bool numeric = cursor_format.kind == FormatKind::Number || cursor_format.kind == FormatKind::Currency ||
                       cursor_format.kind == FormatKind::Percent;
  const model::CellFormat shown = numeric ? cursor_format : model::CellFormat::number();
  return fmt::format("Sum {}    Avg {}    Count {}", model::format_number_as(sum, shown),
                     model::format_number_as(sum / static_cast<double>(count), shown), count);
}

}  // namespace

// Cells with no value or a non-numeric value add nothing to the sum or the count.
std::optional<std::string> selection_summary(const formula::ValueMap& values, std::span<const model::CellPos> cells,
                                             model::CellFormat cursor_format) {
  double sum = 0;
  std::size_t count = 0;
  for (const auto& pos : cells) {
    const auto it = values.find(pos);
    if (it == values.end() || !it->second.is_number()) continue;
    sum += it->second.as_number();
    ++count;
  }
  return summary_text(sum, count, cursor_format);
}

// Expects each range to be normalised (c0 <= c1, r0 <= r1). A cell covered by several ranges is
// counted only in the first range that holds it: for A1:B2 and B2:C3, B2 adds once.
std::optional<std::string> selection_summary(const formula::ValueMap& values, std::span<const grid::CellRect> ranges,
                                             model::CellFormat cursor_format) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const grid::CellRect& r = ranges[i];
    // The values are in row-major order: the range's rows are one run of them.
    auto it = std::lower_bound(values.begin(), values.end(), r.r0,
                               [](const auto& entry, std::uint32_t row) { return entry.first.row < row; });
    // Once a value lies past the range's last row, no later value can belong to it.
    for (; it != values.end() && it->first.row <= r.r1; ++it) {
      const model::CellPos pos = it->first;
      if (pos.col < r.c0 || pos.col > r.c1 || !it->second.is_number()) continue;
      // Checks each earlier range, so the cost grows with the square of the range count.
      const bool earlier = std::any_of(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(i),
                                       [&](const grid::CellRect& e) { return e.contains(pos.col, pos.row); });
      if (earlier) continue;
      sum += it->second.as_number();
      ++count;
    }
  }
  return summary_text(sum, count, cursor_format);
}

// A blank or "Ready" status counts as idle. Then the summary is shown if there is one, otherwise
// the cursor format's label, or nothing when that format is general. Any other status is trimmed,
// and the summary is appended after a separator.
std::optional<std::string> compose_status_line(std::string_view status, const std::optional<std::string>& summary,
                                               model::CellFormat cursor_format) {
  const std::string_view trimmed = model::trim_unicode_space(status);
  if (trimmed.empty() || trimmed == "Ready") {
    if (summary) return summary;
    if (cursor_format == model::CellFormat::general()) return std::nullopt;
    return model::CellFormat::label(cursor_format);
  }
  if (summary) return fmt::format("{}    \xC2\xB7    {}", trimmed, *summary);
  return std::string(trimmed);
}

}  // namespace tabrin::app
