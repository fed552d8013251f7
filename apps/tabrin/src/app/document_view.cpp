// The document view's commit: the sheet names, colours, settings and sheet records reread when
// the document's heads moved, the active sheet installed in the grid when it or the heads moved,
// and the quick path that patches both after a cell edit the window made itself.
#include "app/document_view.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <span>

#include "actions/action.hpp"
#include "app/sheet_view.hpp"
#include "doc/layout.hpp"
#include "doc/reader.hpp"
#include "doc/store.hpp"
#include "formula/dependents.hpp"
#include "formula/evaluator.hpp"
#include "grid/grid_view.hpp"
#include "model/value_display.hpp"

namespace tabrin::app {

namespace {

// The active sheet read and recalculated, ready to install.
struct PreparedSheet {
  formula::RawInputs inputs;
  grid::CellFormats explicit_formats;
  grid::CellFormats display;
  formula::ValueMap values;
};

PreparedSheet prepare_sheet(const doc::SheetData& data) {
  PreparedSheet sheet;
  sheet.inputs = raw_inputs_of(data);
  sheet.explicit_formats = explicit_formats_of(data);
  sheet.values = formula::recalculate(sheet.inputs);
  sheet.display = display_formats(sheet.inputs, sheet.explicit_formats);
  return sheet;
}

std::size_t clamp_index(std::size_t index, std::size_t count) { return count == 0 ? 0 : std::min(index, count - 1); }

// The workbook's own settings, read without creating the settings map: the view never writes the
// document (a write here would also move the heads and make the next frame commit again).
model::WorkbookSettings read_workbook_settings(automerge::Document& doc) {
  using automerge::ObjId;
  using automerge::ObjType;
  const auto wb = doc::store::object_of(doc::store::current(doc, ObjId::root(), doc::key::workbook), ObjType::map);
  if (!wb || !doc::store::object_of(doc::store::current(doc, *wb, doc::key::settings), ObjType::map)) return {};
  return doc::doc_settings(doc);
}

bool row_major_before(model::CellPos a, model::CellPos b) { return a.row != b.row ? a.row < b.row : a.col < b.col; }

// The sheet record's entries after an edit that can have changed what only the cells at
// `candidates` show (sorted by row, then column, without repeats). `touched` gets the candidates
// whose entry changed, appeared or went, in the same order.
std::vector<CellEntry> patched_entries(std::vector<CellEntry> entries, std::span<const model::CellPos> candidates,
                                       const formula::RawInputs& inputs, const formula::ValueMap& values,
                                       const grid::CellFormats& display, std::vector<model::CellPos>& touched) {
  const auto at_or_after = [](const CellEntry& e, model::CellPos p) { return row_major_before({e.col, e.row}, p); };
  touched.clear();
  // Entries that appear or go, merged in below; changed ones are replaced where they are.
  std::vector<std::pair<model::CellPos, std::optional<CellEntry>>> moves;
  auto from = entries.begin();
  for (const auto pos : candidates) {
    from = std::lower_bound(from, entries.end(), pos, at_or_after);
    const bool has = from != entries.end() && from->col == pos.col && from->row == pos.row;
    const auto raw = inputs.find(pos);
    const auto value = values.find(pos);
    if (raw == inputs.end() || value == values.end()) {
      if (has) {
        moves.emplace_back(pos, std::nullopt);
        touched.push_back(pos);
      }
      continue;
    }
    const auto format = display.find(pos);
    CellEntry entry{pos.col, pos.row, raw->second,
                    model::format_value(value->second,
                                        format == display.end() ? model::CellFormat::general() : format->second)};
    if (has && *from == entry) continue;
    touched.push_back(pos);
    if (has) {
      *from = std::move(entry);
    } else {
      moves.emplace_back(pos, std::move(entry));
    }
  }
  if (moves.empty()) return entries;
  std::vector<CellEntry> merged;
  merged.reserve(entries.size() + moves.size());
  auto old = entries.begin();
  for (auto& [pos, entry] : moves) {
    for (; old != entries.end() && row_major_before({old->col, old->row}, pos); ++old) merged.push_back(std::move(*old));
    if (old != entries.end() && old->col == pos.col && old->row == pos.row) ++old;  // gone
    if (entry) merged.push_back(std::move(*entry));
  }
  for (; old != entries.end(); ++old) merged.push_back(std::move(*old));
  return merged;
}

// The union of two sorted lists of cells.
std::vector<model::CellPos> merged_cells(std::span<const model::CellPos> a, std::span<const model::CellPos> b) {
  std::vector<model::CellPos> out;
  out.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), row_major_before);
  return out;
}

}  // namespace

// The active sheet prepared by the workbook reread, handed to the install of the same commit so
// that the sheet is recalculated once.
struct DocumentView::PreparedActive {
  Heads heads;
  std::size_t sheet = 0;
  PreparedSheet prepared;
};

bool DocumentView::commit(automerge::Document& doc, grid::GridView& grid, model::Locale locale) {
  Heads heads = doc.heads();
  if (follow_active_id_ && !active_sheet_id_.empty() && (!commit_key_ || commit_key_->heads != heads)) {
    // The document moved: the sheet shown may have moved with it, or be gone.
    if (const auto found = doc::sheet_index_by_id(doc, active_sheet_id_)) {
      active_sheet_ = *found;
    } else {
      deleted_active_sheet_ =
          active_sheet_ < sheet_names_.size() ? sheet_names_[active_sheet_] : std::string{};
      active_sheet_id_.clear();
    }
  }
  const std::size_t active = clamp_index(active_sheet_, doc::existing_sheet_count(doc));
  if (commit_key_ && commit_key_->sheet == active && commit_key_->heads == heads) {
    // Still the sheet the last install showed (a switch to the sheet already shown lands here).
    active_sheet_ = active;
    follow_active_id_ = !active_sheet_id_.empty();
    return false;
  }
  active_sheet_ = active;
  std::optional<PreparedActive> prepared;
  if (!committed_heads_ || *committed_heads_ != heads) prepared = reread_workbook(doc, heads, locale);
  install_active_sheet(doc, grid, heads, locale, std::move(prepared));
  return true;
}

bool DocumentView::full_commit(automerge::Document& doc, grid::GridView& grid, model::Locale locale) {
  committed_heads_.reset();
  commit_key_.reset();
  return commit(doc, grid, locale);
}

std::optional<DocumentView::PreparedActive> DocumentView::reread_workbook(automerge::Document& doc, const Heads& heads,
                                                                         model::Locale locale) {
  ++commit_counters_.workbook_rereads;
  sheet_names_ = doc::sheet_names(doc);
  tab_colors_ = doc::sheet_colors(doc);
  workbook_settings_ = read_workbook_settings(doc);
  const model::Currency currency = effective_settings(locale).currency;
  std::optional<PreparedActive> active;
  // What the search catalog was last refreshed with, so that only the differences are entered.
  std::vector<SheetRecord> indexed = std::move(sheet_records_);
  sheet_records_.clear();
  const std::size_t count = doc::existing_sheet_count(doc);
  for (std::size_t pos = 0; pos < count; ++pos) {
    auto id = doc::sheet_resource_id(doc, pos);
    if (!id) continue;
    PreparedSheet sheet = prepare_sheet(doc::read_sheet(doc, pos, currency));
    sheet_records_.push_back(SheetRecord{std::move(*id), pos < sheet_names_.size() ? sheet_names_[pos] : "",
                                         cell_entries(sheet.inputs, sheet.values, sheet.display)});
    if (pos == active_sheet_) active = PreparedActive{heads, pos, std::move(sheet)};
  }
  if (catalog_fill_.pending() || catalog_fill_.large(indexed, sheet_records_)) {
    // A workbook just opened or a large import fills the catalog on its own thread, starting from
    // what the catalog holds: the edits still waiting are entered first.
    search_queue_.apply_all(search_);
    catalog_fill_.refresh(search_, std::move(indexed), sheet_records_);
  } else if (!search::refresh_edits(search_queue_, indexed, sheet_records_)) {
    // Two sheets share an identity: only a full rebuild keys them right, after what is waiting.
    search_queue_.apply_all(search_);
    search::rebuild_index(search_, sheet_records_);
  }
  committed_heads_ = heads;
  return active;
}

void DocumentView::install_active_sheet(automerge::Document& doc, grid::GridView& grid, const Heads& heads,
                                        model::Locale locale, std::optional<PreparedActive> prepared) {
  ++commit_counters_.sheet_installs;
  PreparedSheet sheet = prepared && prepared->heads == heads && prepared->sheet == active_sheet_
                            ? std::move(prepared->prepared)
                            : prepare_sheet(doc::read_sheet(doc, active_sheet_, effective_settings(locale).currency));
  charts_ = doc::read_charts(doc, active_sheet_);
  comments_ = doc::read_comments(doc, active_sheet_);
  commit_key_ = CommitKey{heads, active_sheet_};
  active_sheet_id_ = doc::sheet_resource_id(doc, active_sheet_).value_or(std::string{});
  follow_active_id_ = true;
  active_cache_ = ActiveSheetCache{heads, active_sheet_, std::move(sheet.explicit_formats), nullptr};
  grid.install_sheet(std::move(sheet.inputs), std::move(sheet.display), std::move(sheet.values));
}

bool DocumentView::commit_quick_edit(automerge::Document& doc, grid::GridView& grid, model::Locale locale,
                                     const Heads& heads_before, const actions::TabrinAction& action) {
  // The cell edits of the action, in the order the handler applies them.
  std::string_view target;
  std::vector<actions::CellWrite> single;
  std::span<const actions::CellWrite> writes;
  std::vector<actions::FormatWrite> single_format;
  std::span<const actions::FormatWrite> format_writes;
  if (const auto* a = action.get_if<actions::TabrinAction::SetCells>()) {
    target = a->sheet_id;
    writes = a->cells;
  } else if (const auto* a = action.get_if<actions::TabrinAction::SetCell>()) {
    target = a->sheet_id;
    single.push_back(actions::CellWrite{a->col, a->row, a->raw, a->fmt});
    writes = single;
  } else if (const auto* a = action.get_if<actions::TabrinAction::SetFormats>()) {
    target = a->sheet_id;
    format_writes = a->cells;
  } else if (const auto* a = action.get_if<actions::TabrinAction::SetFormat>()) {
    target = a->sheet_id;
    single_format.push_back(actions::FormatWrite{a->col, a->row, a->fmt});
    format_writes = single_format;
  } else {
    return false;
  }
  // Only when the caches show exactly the document from before the edit, so that the edit is the
  // one change between them, and the edit is on the sheet shown.
  if (!commit_key_ || !committed_heads_ || !active_cache_) return false;
  if (commit_key_->heads != heads_before || *committed_heads_ != heads_before || active_cache_->heads != heads_before)
    return false;
  if (commit_key_->sheet != active_sheet_ || active_cache_->sheet != active_sheet_) return false;
  const auto sheet_id = doc::sheet_resource_id(doc, active_sheet_);
  if (!sheet_id || *sheet_id != target) return false;
  auto record = std::find_if(sheet_records_.begin(), sheet_records_.end(),
                             [&](const SheetRecord& r) { return r.id == *sheet_id; });
  if (record == sheet_records_.end()) return false;
  Heads heads = doc.heads();

  ++commit_counters_.quick_commits;
  const model::Currency currency = effective_settings(locale).currency;
  formula::RawInputs inputs = std::move(grid.inputs);
  grid::CellFormats explicit_formats = std::move(active_cache_->explicit_formats);
  bool formats_changed = false;
  std::vector<model::CellPos> written;
  written.reserve(writes.size() + format_writes.size());
  // As the document stores a format (canonical text) and reads it back.
  const auto set_format = [&](model::CellPos pos, const std::string& text) {
    const auto stored = model::CellFormat::to_text(model::CellFormat::parse(text));
    const auto format = model::CellFormat::parse_with_currency(stored, currency);
    if (format == model::CellFormat::general()) {
      explicit_formats.erase(pos);
    } else {
      explicit_formats.insert_or_assign(pos, format);
    }
    formats_changed = true;
  };
  for (const auto& write : writes) {
    const model::CellPos pos{write.col, write.row};
    if (write.raw.empty()) {
      inputs.erase(pos);
    } else {
      inputs.insert_or_assign(pos, write.raw);
    }
    if (write.fmt) set_format(pos, *write.fmt);
    written.push_back(pos);
  }
  for (const auto& write : format_writes) {
    set_format(model::CellPos{write.col, write.row}, write.fmt);
    written.push_back(model::CellPos{write.col, write.row});
  }
  std::sort(written.begin(), written.end(), row_major_before);
  written.erase(std::unique(written.begin(), written.end()), written.end());
  // Only the written cells and the formulas that read them are evaluated again.
  std::shared_ptr<formula::Dependents> dependents = std::move(active_cache_->dependents);
  if (dependents) {
    dependents->update(inputs, written);
  } else {
    dependents = std::make_shared<formula::Dependents>(inputs);
  }
  const std::vector<model::CellPos> affected = dependents->affected(written);
  formula::ValueMap values = formula::recalculate_affected(inputs, grid.values, affected);
  // Display formats of the written cells; after new formats also of the formulas that read them
  // (a formula's implied format follows the explicit formats it reads).
  const std::vector<model::CellPos> reformatted =
      formats_changed ? merged_cells(written, dependents->readers(written)) : written;
  grid::CellFormats display = std::move(grid.formats);
  for (const auto pos : reformatted) {
    if (auto format = display_format_at(inputs, explicit_formats, pos)) {
      display.insert_or_assign(pos, *format);
    } else {
      display.erase(pos);
    }
  }
  record->cells = patched_entries(std::move(record->cells), merged_cells(affected, reformatted), inputs, values,
                                  display, touched_cells_);
  // While a fill runs the catalog is left alone (and noted behind); the fill's end catches up.
  if (!search_.fill->defer()) search::cell_edits(search_queue_, *record, touched_cells_);
  committed_heads_ = heads;
  commit_key_ = CommitKey{heads, active_sheet_};
  active_cache_ = ActiveSheetCache{heads, active_sheet_, std::move(explicit_formats), std::move(dependents)};
  grid.update_cells(std::move(inputs), std::move(display), std::move(values), touched_cells_);
  return true;
}

void DocumentView::drain_search_queue(std::chrono::steady_clock::duration budget) {
  const auto start = std::chrono::steady_clock::now();
  // Slices small enough that the budget is kept, large enough that the key set's and the cell
  // map's locks are taken rarely.
  constexpr std::size_t kSlice = 128;
  if (search_.fill->running()) return;  // nothing is queued while a fill runs
  while (!search_queue_.empty()) {
    search_queue_.apply(search_, kSlice);
    if (std::chrono::steady_clock::now() - start >= budget) break;
  }
}

model::EffectiveSettings DocumentView::effective_settings(model::Locale locale) const {
  return model::effective_settings(locale, workbook_settings_);
}

model::CellFormat DocumentView::cursor_cell_format(const grid::GridView& grid) const {
  if (!commit_key_) return model::CellFormat::general();
  const auto it = grid.formats.find(grid.cursor);
  return it == grid.formats.end() ? model::CellFormat::general() : it->second;
}

std::pair<std::optional<std::string>, std::optional<std::string>> DocumentView::neighbour_sheet_ids(
    std::optional<std::size_t> skip, std::size_t index) const {
  std::vector<const std::string*> ids;
  for (std::size_t i = 0; i < sheet_records_.size(); ++i) {
    if (skip && *skip == i) continue;
    ids.push_back(&sheet_records_[i].id);
  }
  std::pair<std::optional<std::string>, std::optional<std::string>> out;
  if (index < ids.size()) out.first = *ids[index];
  if (index > 0 && index - 1 < ids.size()) out.second = *ids[index - 1];
  return out;
}

std::string DocumentView::sheet_id_at(std::size_t index) const {
  return index < sheet_records_.size() ? sheet_records_[index].id : std::string{};
}

bool DocumentView::has_sheet_id(std::string_view id) const {
  return std::any_of(sheet_records_.begin(), sheet_records_.end(), [&](const SheetRecord& r) { return r.id == id; });
}

std::optional<std::string> DocumentView::active_sheet_name() const {
  if (active_sheet_ >= sheet_names_.size()) return std::nullopt;
  return sheet_names_[active_sheet_];
}

}  // namespace tabrin::app
