// Commit: the cached view of the document (sheet names, colours, settings, sheet records and the
// active sheet's cells, charts and comments) refreshed when the document's heads or the active
// sheet moved, and the lookups over that cache.
#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <unordered_set>

#include "app/sheet_view.hpp"
#include "app/tabrin_app.hpp"
#include "doc/layout.hpp"
#include "doc/reader.hpp"
#include "doc/store.hpp"
#include "formula/evaluator.hpp"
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

// The sheet record's entries after an edit that changed no format: a cell keeps its shown text
// when it was not written and its value is the one it had; every other cell is shown anew.
// `touched` gets the cells whose entry may differ from before: the written ones (also those
// cleared) and the ones shown anew, sorted by row, then column, without repeats.
std::vector<CellEntry> patched_entries(std::vector<CellEntry> old_entries, const formula::ValueMap& old_values,
                                       const std::vector<actions::CellWrite>& writes,
                                       const formula::RawInputs& inputs, const formula::ValueMap& values,
                                       const grid::CellFormats& display, std::vector<model::CellPos>& touched) {
  std::unordered_set<std::uint64_t> written;
  for (const auto& w : writes) written.insert((std::uint64_t{w.row} << 32) | w.col);
  const auto before = [](std::uint32_t r1, std::uint32_t c1, std::uint32_t r2, std::uint32_t c2) {
    return r1 != r2 ? r1 < r2 : c1 < c2;
  };
  touched.clear();
  for (const auto& w : writes) touched.push_back(model::CellPos{w.col, w.row});
  std::vector<CellEntry> entries;
  entries.reserve(inputs.size());
  auto old_entry = old_entries.begin();
  auto old_value = old_values.begin();
  for (const auto& [pos, value] : values) {
    const auto raw = inputs.find(pos);
    if (raw == inputs.end()) continue;
    while (old_entry != old_entries.end() && before(old_entry->row, old_entry->col, pos.row, pos.col)) ++old_entry;
    while (old_value != old_values.end() && before(old_value->first.row, old_value->first.col, pos.row, pos.col))
      ++old_value;
    const bool same_cell = old_entry != old_entries.end() && old_entry->row == pos.row && old_entry->col == pos.col &&
                           old_value != old_values.end() && old_value->first == pos;
    if (same_cell && !written.contains((std::uint64_t{pos.row} << 32) | pos.col) && old_value->second == value) {
      entries.push_back(std::move(*old_entry));
      continue;
    }
    const auto format = display.find(pos);
    entries.push_back(CellEntry{pos.col, pos.row, raw->second,
                                model::format_value(value, format == display.end() ? model::CellFormat::general()
                                                                                   : format->second)});
    touched.push_back(pos);
  }
  std::sort(touched.begin(), touched.end(), row_major_before);
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  return entries;
}

}  // namespace

// The active sheet prepared by the workbook reread, handed to the install of the same commit so
// that the sheet is recalculated once.
struct TabrinApp::PreparedActive {
  Heads heads;
  std::size_t sheet = 0;
  PreparedSheet prepared;
};

void TabrinApp::commit(automerge::Document& doc) {
  Heads heads = doc.heads();
  const std::size_t active = clamp_index(active_sheet_, doc::existing_sheet_count(doc));
  if (commit_key_ && commit_key_->sheet == active && commit_key_->heads == heads) {
    active_sheet_ = active;
    return;
  }
  active_sheet_ = active;
  std::optional<PreparedActive> prepared;
  if (!committed_heads_ || *committed_heads_ != heads) prepared = reread_workbook(doc, heads);
  install_active_sheet(doc, heads, std::move(prepared));
}

void TabrinApp::full_commit(automerge::Document& doc) {
  committed_heads_.reset();
  commit_key_.reset();
  commit(doc);
}

std::optional<TabrinApp::PreparedActive> TabrinApp::reread_workbook(automerge::Document& doc, const Heads& heads) {
  ++commit_counters_.workbook_rereads;
  sheet_names_ = doc::sheet_names(doc);
  tab_colors_ = doc::sheet_colors(doc);
  workbook_settings_ = read_workbook_settings(doc);
  const model::Currency currency = effective_currency();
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
  // A workbook just opened or a large import fills the catalog on its own thread.
  catalog_fill_.refresh(search_, std::move(indexed), sheet_records_);
  committed_heads_ = heads;
  return active;
}

void TabrinApp::install_active_sheet(automerge::Document& doc, const Heads& heads,
                                     std::optional<PreparedActive> prepared) {
  ++commit_counters_.sheet_installs;
  PreparedSheet sheet = prepared && prepared->heads == heads && prepared->sheet == active_sheet_
                            ? std::move(prepared->prepared)
                            : prepare_sheet(doc::read_sheet(doc, active_sheet_, effective_currency()));
  charts_ = doc::read_charts(doc, active_sheet_);
  comments_ = doc::read_comments(doc, active_sheet_);
  commit_key_ = CommitKey{heads, active_sheet_};
  active_cache_ = ActiveSheetCache{heads, active_sheet_, std::move(sheet.explicit_formats)};
  grid_.install_sheet(std::move(sheet.inputs), std::move(sheet.display), std::move(sheet.values));
  repaint_ = true;
}

bool TabrinApp::commit_cell_writes(automerge::Document& doc, const Heads& heads_before,
                                   const std::vector<actions::CellWrite>& writes) {
  // Only when the caches show exactly the document from before the edit, so that the edit is the
  // one change between them.
  if (!commit_key_ || !committed_heads_ || !active_cache_) return false;
  if (commit_key_->heads != heads_before || *committed_heads_ != heads_before || active_cache_->heads != heads_before)
    return false;
  if (commit_key_->sheet != active_sheet_ || active_cache_->sheet != active_sheet_) return false;
  const auto sheet_id = doc::sheet_resource_id(doc, active_sheet_);
  auto record = std::find_if(sheet_records_.begin(), sheet_records_.end(),
                             [&](const SheetRecord& r) { return sheet_id && r.id == *sheet_id; });
  if (record == sheet_records_.end()) return false;
  Heads heads = doc.heads();

  ++commit_counters_.quick_commits;
  const model::Currency currency = effective_currency();
  formula::RawInputs inputs = std::move(grid_.inputs);
  grid::CellFormats explicit_formats = std::move(active_cache_->explicit_formats);
  bool formats_changed = false;
  for (const auto& write : writes) {
    const model::CellPos pos{write.col, write.row};
    if (write.raw.empty()) {
      inputs.erase(pos);
    } else {
      inputs.insert_or_assign(pos, write.raw);
    }
    if (write.fmt) {
      // As the document stores it (canonical text) and reads it back.
      const auto stored = model::CellFormat::to_text(model::CellFormat::parse(*write.fmt));
      const auto format = model::CellFormat::parse_with_currency(stored, currency);
      if (format == model::CellFormat::general()) {
        explicit_formats.erase(pos);
      } else {
        explicit_formats.insert_or_assign(pos, format);
      }
      formats_changed = true;
    }
  }
  formula::ValueMap values = formula::recalculate(inputs);
  grid::CellFormats display;
  if (formats_changed) {
    // A formula's implied format follows the explicit formats it reads: work them all out again.
    display = display_formats(inputs, explicit_formats);
  } else {
    display = std::move(grid_.formats);
    for (const auto& write : writes) {
      const model::CellPos pos{write.col, write.row};
      if (auto format = display_format_at(inputs, explicit_formats, pos)) {
        display.insert_or_assign(pos, *format);
      } else {
        display.erase(pos);
      }
    }
  }
  if (formats_changed) {
    SheetRecord indexed{record->id, record->name, std::move(record->cells)};
    record->cells = cell_entries(inputs, values, display);
    search::refresh_index(search_, std::span(&indexed, 1), std::span(&*record, 1));
  } else {
    record->cells =
        patched_entries(std::move(record->cells), grid_.values, writes, inputs, values, display, touched_cells_);
    search::refresh_cells(search_, *record, touched_cells_);
  }
  committed_heads_ = heads;
  commit_key_ = CommitKey{heads, active_sheet_};
  active_cache_ = ActiveSheetCache{heads, active_sheet_, std::move(explicit_formats)};
  grid_.install_sheet(std::move(inputs), std::move(display), std::move(values));
  repaint_ = true;
  return true;
}

bool TabrinApp::switch_sheet(automerge::Document& doc, std::size_t index) {
  if (!commit_open_edit(doc)) return false;
  active_sheet_ = clamp_index(index, doc::existing_sheet_count(doc));
  // The committed heads are left alone: when they still match the document, the commit below
  // reads only the new active sheet; when something changed elsewhere, it rereads everything, so
  // a change that arrived from another client is never hidden.
  grid_.select_cell(0, 0);
  commit(doc);
  status_ = fmt::format("Sheet: {}", active_sheet_ < sheet_names_.size() ? sheet_names_[active_sheet_] : "");
  return true;
}

model::EffectiveSettings TabrinApp::effective_settings() const {
  return model::effective_settings(locale_, workbook_settings_);
}

model::CellFormat TabrinApp::cursor_cell_format() const {
  if (!commit_key_) return model::CellFormat::general();
  const auto it = grid_.formats.find(grid_.cursor);
  return it == grid_.formats.end() ? model::CellFormat::general() : it->second;
}

std::pair<std::optional<std::string>, std::optional<std::string>> TabrinApp::neighbour_sheet_ids(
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

std::string TabrinApp::sheet_id_at(std::size_t index) const {
  return index < sheet_records_.size() ? sheet_records_[index].id : std::string{};
}

}  // namespace tabrin::app
