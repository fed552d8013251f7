// Copy, cut and paste of grid cells through the runtime's clipboard: the system clipboard in a
// window, the process-local one in screenshot mode.
#include "app/clipboard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "app/tabrin_app.hpp"
#include "doc/predicates.hpp"
#include "doc/reader.hpp"
#include "doc/validate.hpp"
#include "formula/references.hpp"
#include "model/cell_ref.hpp"
#include "model/number_format.hpp"
#include "model/numeric.hpp"
#include "model/typed_input.hpp"
#include "model/value_display.hpp"
#include "vorn_ui/text_selection.hpp"

namespace tabrin::app {

namespace {

using model::saturating_add;

std::uint64_t area(const grid::CellRect& r) {
  return (static_cast<std::uint64_t>(r.c1) - r.c0 + 1) * (static_cast<std::uint64_t>(r.r1) - r.r0 + 1);
}

enum class MoveOutcome { refused, block_only, done };

// A cut pasted on another sheet: the block written on the sheet pasted on, then its old place
// cleared on its own sheet, as one step of the user. Both are checked before either is
// dispatched, so a refusal leaves both sheets as they were; and the block is written first, so
// that nothing is lost should the clear still be refused (`block_only`, with the refusal shown).
MoveOutcome dispatch_move(TabrinApp& app, automerge::Document& doc, const actions::TabrinAction& write,
                          const actions::TabrinAction& clear) {
  for (const auto* action : {&write, &clear}) {
    if (auto valid = doc::validate_action(doc, *action); !valid) {
      app.set_status(valid.error().display());
      return MoveOutcome::refused;
    }
  }
  if (!app.dispatch(doc, write)) return MoveOutcome::refused;
  return app.dispatch(doc, clear) ? MoveOutcome::done : MoveOutcome::block_only;
}

}  // namespace

std::string too_many_changes_message(std::string_view what, std::uint64_t cells) {
  return fmt::format("{} covers {} cells; at most {} can change at once", what,
                     model::format_fixed(static_cast<double>(cells), 0),
                     model::format_fixed(static_cast<double>(doc::max_cells_per_action), 0));
}

std::string clipboard_field(std::string_view shown) {
  std::string out(shown);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

std::optional<PastePlan> snapshot_paste_plan(const ClipboardRecord& record, const grid::CellRect& selection,
                                             bool same_sheet) {
  const std::size_t h = record.cells.size();
  const std::size_t w = h == 0 ? 0 : record.cells.front().size();
  if (h == 0 || w == 0) return std::nullopt;
  const std::uint64_t width = static_cast<std::uint64_t>(selection.c1) - selection.c0 + 1;
  const std::uint64_t height = static_cast<std::uint64_t>(selection.r1) - selection.r0 + 1;
  std::uint64_t across = 1, down = 1;
  if (!record.cut) {
    if (w < width && width % w == 0) across = width / w;
    if (h < height && height % h == 0) down = height / h;
  }
  std::uint64_t block = 0;
  for (const auto& row : record.cells) block += row.size();
  if (block * across * down > kClipboardCellLimit) return std::nullopt;

  PastePlan plan;
  const std::uint32_t c0 = selection.c0, r0 = selection.r0;
  if (record.cut) {
    // The cut block leaves its old place. On its own sheet, every old cell the block does not
    // land on is cleared, so that a move onto an overlapping place names no cell twice; on
    // another sheet the block lands on other cells, and all of its old place is cleared there.
    const grid::CellRect target{c0, r0, saturating_add(c0, w - 1), saturating_add(r0, h - 1)};
    auto& clears = same_sheet ? plan.cells : plan.clears;
    for (std::size_t j = 0; j < h; ++j) {
      for (std::size_t k = 0; k < record.cells[j].size(); ++k) {
        const std::uint32_t col = saturating_add(record.origin_col, k), row = saturating_add(record.origin_row, j);
        if (same_sheet && target.contains(col, row)) continue;
        clears.push_back(actions::CellInput{col, row, "", model::CellFormat::general()});
      }
    }
  }
  for (std::uint64_t rr = 0; rr < down; ++rr) {
    for (std::uint64_t rc = 0; rc < across; ++rc) {
      const std::uint32_t base_col = saturating_add(c0, rc * w), base_row = saturating_add(r0, rr * h);
      for (std::size_t j = 0; j < h; ++j) {
        for (std::size_t k = 0; k < record.cells[j].size(); ++k) {
          const auto& [raw, format] = record.cells[j][k];
          const std::uint32_t col = saturating_add(base_col, k), row = saturating_add(base_row, j);
          std::string text = record.cut ? raw
                                        : formula::offset_references(
                                              raw, static_cast<std::int64_t>(base_col) - record.origin_col,
                                              static_cast<std::int64_t>(base_row) - record.origin_row);
          plan.cells.push_back(actions::CellInput{col, row, std::move(text), format});
          plan.last = model::CellPos{col, row};
        }
      }
    }
  }
  return plan;
}

std::vector<std::vector<std::string>> clipboard_text_fields(std::string_view text) {
  std::string body;
  body.reserve(text.size());
  for (char c : text)
    if (c != '\r') body.push_back(c);
  if (!body.empty() && body.back() == '\n') body.pop_back();
  std::vector<std::vector<std::string>> lines;
  if (body.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = body.find('\n', start);
    const std::string_view line =
        std::string_view(body).substr(start, end == std::string::npos ? end : end - start);
    std::vector<std::string> fields;
    std::size_t f = 0;
    while (true) {
      const std::size_t tab = line.find('\t', f);
      fields.emplace_back(line.substr(f, tab == std::string_view::npos ? tab : tab - f));
      if (tab == std::string_view::npos) break;
      f = tab + 1;
    }
    lines.push_back(std::move(fields));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

void TabrinApp::copy_selection(bool cut) {
  const grid::CellRect b = grid_.selection_bounds();
  const std::string_view verb = cut ? "Cut" : "Copied";
  repaint_ = true;
  if (area(b) > kClipboardCellLimit) {
    set_status(fmt::format("Selection is too large to {}", cut ? "cut" : "copy"));
    return;
  }
  ClipboardRecord record;
  std::string text;
  for (std::uint32_t r = b.r0;; ++r) {
    auto& row = record.cells.emplace_back();
    for (std::uint32_t c = b.c0;; ++c) {
      row.emplace_back(grid_.cell_raw(c, r), grid_.cell_format(c, r));
      if (c != b.c0) text.push_back('\t');
      text += clipboard_field(model::format_value(grid_.cell_value(c, r), grid_.cell_format(c, r)));
      if (c == b.c1) break;
    }
    if (r == b.r1) break;
    text.push_back('\n');
  }
  vorn_ui::text_selection::clipboard_copy(text);
  record.text = std::move(text);
  record.origin_col = b.c0;
  record.origin_row = b.r0;
  record.cut = cut;
  record.sheet_id = sheet_id_at(active_sheet());
  clipboard_ = std::move(record);
  set_status(grid_.extra_ranges.empty()
                ? fmt::format("{} {}", verb, grid_.selection_label())
                : fmt::format("{} bounding range {}", verb, model::cell_ref_text(b.c0, b.r0)));
}

void TabrinApp::paste(automerge::Document& doc) {
  const grid::CellRect b = grid_.selection_bounds();
  const std::optional<std::string> text = vorn_ui::text_selection::clipboard_paste();
  repaint_ = true;
  if (!clipboard_ && !text) {
    set_status("Clipboard is empty");
    return;
  }
  const std::string sheet_id = doc::sheet_resource_id(doc, active_sheet()).value_or(std::string{});
  if (clipboard_ && (!text || *text == clipboard_->text)) {
    // A cut from another sheet clears its old place on that sheet, found by identity. When that
    // sheet is gone there is nothing left to clear, and the block pastes as a copy.
    std::optional<std::size_t> source;
    if (clipboard_->cut && clipboard_->sheet_id != sheet_id) {
      source = doc::sheet_index_by_id(doc, clipboard_->sheet_id);
      if (!source) clipboard_->cut = false;
    }
    const auto plan = snapshot_paste_plan(*clipboard_, b, !source);
    if (!plan) {
      if (!clipboard_->cells.empty() && !clipboard_->cells.front().empty())
        set_status("Selection is too large to paste into");
      return;
    }
    // One action may write only so many cells; say so rather than send what would be refused.
    if (const std::size_t most = std::max(plan->cells.size(), plan->clears.size());
        most > doc::max_cells_per_action) {
      set_status(too_many_changes_message("Paste", most));
      return;
    }
    const auto write = actions::TabrinAction::set_cells(active_sheet(), sheet_id, std::move(plan->cells));
    MoveOutcome outcome = MoveOutcome::refused;
    if (source) {
      const auto clear = actions::TabrinAction::set_cells(*source, clipboard_->sheet_id, std::move(plan->clears));
      outcome = dispatch_move(*this, doc, write, clear);
    } else if (dispatch(doc, write)) {
      outcome = MoveOutcome::done;
    }
    // A cut pastes once; a refused one stays on the clipboard so that nothing of it is lost.
    if (outcome != MoveOutcome::refused && clipboard_->cut) clipboard_.reset();
    grid_.select_range(b.c0, b.r0, plan->last.col, plan->last.row);
    commit(doc);
    if (outcome == MoveOutcome::done) set_status(fmt::format("Pasted into {}", grid_.selection_label()));
    return;
  }
  const auto lines = clipboard_text_fields(*text);
  if (lines.empty()) {
    set_status("Clipboard is empty");
    return;
  }
  std::uint64_t count = 0;
  for (const auto& line : lines) count += line.size();
  if (count > kClipboardCellLimit) {
    set_status("Selection is too large to paste into");
    return;
  }
  if (count > doc::max_cells_per_action) {
    set_status(too_many_changes_message("Paste", count));
    return;
  }
  const model::Currency currency = effective_currency();
  std::vector<actions::CellInput> cells;
  model::CellPos last{b.c0, b.r0};
  for (std::size_t j = 0; j < lines.size(); ++j) {
    for (std::size_t k = 0; k < lines[j].size(); ++k) {
      const std::uint32_t col = saturating_add(b.c0, k), row = saturating_add(b.r0, j);
      if (lines[j][k].empty()) {
        cells.push_back(actions::CellInput{col, row, "", model::CellFormat::general()});
      } else {
        auto typed = model::interpret_input(lines[j][k], currency);
        cells.push_back(actions::CellInput{col, row, std::move(typed.raw), typed.format});
      }
      last = model::CellPos{col, row};
    }
  }
  const bool applied =
      dispatch(doc, actions::TabrinAction::set_cells(active_sheet(), sheet_id, std::move(cells)));
  grid_.select_range(b.c0, b.r0, last.col, last.row);
  commit(doc);
  if (applied) set_status(fmt::format("Pasted into {}", grid_.selection_label()));
}

}  // namespace tabrin::app
