// DocumentView: what the window keeps of the document between frames (sheet names and tab
// colours, the workbook's settings, one record per sheet, the active sheet's charts and comments)
// and the commit that refreshes it when the document's heads or the active sheet moved. The grid
// view belongs to the window: a commit is handed it and installs the active sheet's cells there.
// The search catalog the commits feed is kept here as well, with the edits still waiting for it.
//
// The view only reads the document: a write here would move the heads and make the next frame
// commit again.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cached_state.hpp"
#include "doc/records.hpp"
#include "model/cell_format.hpp"
#include "model/locale.hpp"
#include "search/catalog_fill.hpp"
#include "search/index_queue.hpp"
#include "search/workbook_index.hpp"

namespace automerge {
class Document;
}
namespace tabrin::actions {
class TabrinAction;
}
namespace tabrin::formula {
class Dependents;
}

namespace tabrin::app {

class DocumentView {
 public:
  // Refreshes the view from the document when its heads or the active sheet moved (the active
  // sheet is first clamped to the sheets there are). True when the active sheet was installed in
  // the grid anew.
  bool commit(automerge::Document& doc, grid::GridView& grid, model::Locale locale);
  // The commit that rereads everything, whatever was installed before (the reference the quicker
  // path is checked against).
  bool full_commit(automerge::Document& doc, grid::GridView& grid, model::Locale locale);
  // After a cell or format edit the shell made itself on the active sheet (SetCell, SetCells,
  // SetFormat, SetFormats): patches the cached sheet and the grid instead of rereading the
  // document. False, and nothing changes, when the action or the caches do not allow it (the next
  // commit then rereads).
  bool commit_quick_edit(automerge::Document& doc, grid::GridView& grid, model::Locale locale,
                         const Heads& heads_before, const actions::TabrinAction& action);

  // The sheet the next commit shows (clamped there to the sheets there are). Once shown, the
  // active sheet is followed by its identity: when sheets are deleted, inserted or moved (by
  // anyone), the next commit finds it at its new position.
  void set_active_sheet(std::size_t index) {
    active_sheet_ = index;
    follow_active_id_ = false;
  }
  std::size_t active_sheet() const { return active_sheet_; }
  // The identity of the sheet the last commit showed; empty before the first or without sheets.
  const std::string& active_sheet_id() const { return active_sheet_id_; }
  // The name the active sheet had when a commit found it deleted (once; none otherwise). The sheet
  // shown then is the one that took its position.
  std::optional<std::string> take_deleted_active_sheet() {
    return std::exchange(deleted_active_sheet_, std::nullopt);
  }

  // ---- Lookups over what the last commit read ----
  model::EffectiveSettings effective_settings(model::Locale locale) const;
  // The display format the last commit installed for the grid's cursor cell; general without one.
  model::CellFormat cursor_cell_format(const grid::GridView& grid) const;
  // The identities at `index` and just before it, in the sheet list without `skip`.
  std::pair<std::optional<std::string>, std::optional<std::string>> neighbour_sheet_ids(
      std::optional<std::size_t> skip, std::size_t index) const;
  // The identity of the sheet at a position; empty when there is none.
  std::string sheet_id_at(std::size_t index) const;
  bool has_sheet_id(std::string_view id) const;
  // The name of the active sheet; none before the first commit or without sheets.
  std::optional<std::string> active_sheet_name() const;

  const std::vector<std::string>& sheet_names() const { return sheet_names_; }
  const std::vector<std::optional<std::uint32_t>>& tab_colors() const { return tab_colors_; }
  const std::vector<SheetRecord>& sheet_records() const { return sheet_records_; }
  const std::vector<doc::ChartRecord>& charts() const { return charts_; }
  const std::vector<doc::CommentRecord>& comments() const { return comments_; }
  const model::WorkbookSettings& workbook_settings() const { return workbook_settings_; }
  const std::optional<CommitKey>& commit_key() const { return commit_key_; }
  const std::optional<Heads>& committed_heads() const { return committed_heads_; }
  // Counts of the rereads commit made, for tests of the quick paths.
  const CommitCounters& commit_counters() const { return commit_counters_; }

  // ---- The search catalog ----
  const search::SearchHandles& search_handles() const { return search_; }
  // Takes the end of a catalog fill running on its own thread (every frame, before commit).
  void poll_catalog_fill() { catalog_fill_.poll(search_, sheet_records_); }
  // Enters waiting catalog edits until `budget` has passed (at least one slice).
  void drain_search_queue(std::chrono::steady_clock::duration budget);
  // Enters every catalog edit still waiting.
  void settle_search() { search_queue_.apply_all(search_); }
  bool search_settled() const { return search_queue_.empty(); }
  // The catalog is still being filled on its own thread (searches wait for it).
  bool catalog_filling() const { return catalog_fill_.pending(); }

 private:
  // The active sheet's explicit formats as last read (its raw inputs live in the grid), with the
  // heads and position they belong to. Lets a cell edit the shell made itself be installed
  // without rereading the document. Which formulas read which cells is worked out at the first
  // such edit and kept up to date by the ones after.
  struct ActiveSheetCache {
    Heads heads;
    std::size_t sheet = 0;
    grid::CellFormats explicit_formats;
    std::shared_ptr<formula::Dependents> dependents;
  };
  struct PreparedActive;

  std::optional<PreparedActive> reread_workbook(automerge::Document& doc, const Heads& heads, model::Locale locale);
  void install_active_sheet(automerge::Document& doc, grid::GridView& grid, const Heads& heads, model::Locale locale,
                            std::optional<PreparedActive> prepared);

  std::vector<std::string> sheet_names_;
  std::vector<std::optional<std::uint32_t>> tab_colors_;
  std::vector<doc::ChartRecord> charts_;
  std::vector<doc::CommentRecord> comments_;
  std::vector<SheetRecord> sheet_records_;
  std::optional<ActiveSheetCache> active_cache_;
  // The cells a quick commit may have changed, for the search refresh (kept to reuse its storage).
  std::vector<model::CellPos> touched_cells_;
  model::WorkbookSettings workbook_settings_;
  std::optional<Heads> committed_heads_;
  std::optional<CommitKey> commit_key_;
  std::size_t active_sheet_ = 0;
  std::string active_sheet_id_;
  bool follow_active_id_ = false;  // the next commit finds the active sheet by its identity
  std::optional<std::string> deleted_active_sheet_;
  CommitCounters commit_counters_;

  search::SearchHandles search_;
  search::IndexQueue search_queue_;  // catalog edits of past commits, entered a slice per frame
  search::CatalogFill<std::vector<SheetRecord>> catalog_fill_;
};

}  // namespace tabrin::app
