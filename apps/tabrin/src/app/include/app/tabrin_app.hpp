// TabrinApp: the application object and root widget the runtime drives frame by frame. It owns
// the grid view, the inline editors, the status text and bubble, the persistence coordinator and
// cached copies of everything the window shows; the runtime owns the document and lends it to
// update, handle_event and the dispatches.
//
// The members are grouped by concern, and each group's code lives in its own file:
//   tabrin_app.cpp      construction and the small widget operations
//   frame_update.cpp    update: opening, workers, commit, status, saving
//   open_workbook.cpp   opening the document (blank, loaded or the sample workbook)
//   commit.cpp          commit, sheet switching and the lookups over the cached state
//   toolbar.cpp         layout of the window's regions, the status line, adding a sheet
//   dispatch.cpp        dispatching actions and applying typed cell input
//   events.cpp          routing of input events
//   draw.cpp, draw_cards.cpp  painting
//   persistence.cpp     starting saves and taking worker results
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/action.hpp"
#include "actions/dispatch.hpp"
#include "actions/resource_tree.hpp"
#include "app/interchange_state.hpp"
#include "app/operation_protocol.hpp"
#include "app/cached_state.hpp"
#include "app/clipboard.hpp"
#include "app/commands.hpp"
#include "app/menus.hpp"
#include "app/shell_menus.hpp"
#include "app/shell_layout.hpp"
#include "app/workbook_gate.hpp"
#include "automerge/document.hpp"
#include "doc/records.hpp"
#include "fill/fill_series.hpp"
#include "grid/grid_view.hpp"
#include "grid/metrics.hpp"
#include "model/cell_format.hpp"
#include "model/locale.hpp"
#include "persistence/coordinator.hpp"
#include "search/index_queue.hpp"
#include "search/catalog_fill.hpp"
#include "search/workbook_index.hpp"
#include "vorn_actions/action_error.hpp"
#include "vorn_ui/clock.hpp"
#include "vorn_ui/state.hpp"
#include "vorn_ui/status_bubble.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/widget.hpp"

namespace tabrin::app {

class TabrinApp : public vorn_ui::widget::Widget {
  friend class TabrinAppOperationHost;  // operations.cpp: the operation protocol's view of the app

 public:
  TabrinApp();
  // Builds with the given persistence platform (tests replace the path and the threads).
  explicit TabrinApp(persistence::Coordinator::Platform platform);

  // ---- Widget interface ----
  std::string_view type_name() const override { return "tabrin::app::TabrinApp"; }
  std::string_view widget_name() const override { return "TabrinApp"; }
  void update(vorn_ui::State& state, vorn_ui::widget::UpdateCtx& ctx) override;
  vorn_ui::widget::layout::NodeId build_layout(vorn_ui::widget::layout::LayoutTree& tree, double text_scale) override;
  void apply_layout(const vorn_ui::widget::layout::LayoutTree& tree, vorn_ui::widget::layout::NodeId node,
                    vorn_ui::Point offset) override;
  void draw(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme,
            vorn_ui::widget::DrawCtx& ctx) override;
  void paint(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme,
             const vorn_ui::PresenceCtx& presence, vorn_ui::widget::DrawCtx& ctx) override;
  void handle_event(const vorn_ui::Event& event, vorn_ui::Modifiers mods, vorn_ui::State& state, double scale,
                    vorn_ui::widget::EventCtx& ctx, bool& handled) override;
  vorn_ui::Rect bounds() const override { return app_rect_; }
  bool needs_redraw() const override { return redraw_; }
  void clear_redraw() override { redraw_ = false; }
  void set_reduced_motion(bool reduced) override { reduced_motion_ = reduced; }
  std::optional<std::string> active_sheet_name() const override;
  bool needs_animation_frame(vorn_ui::Instant now) const override;
  bool needs_repaint() const override { return repaint_ || grid_.dirty; }
  // Marks the window for painting after a change made from outside (the screenshot scenes).
  void request_repaint() { repaint_ = true; }
  void damage_rects(std::vector<vorn_ui::Rect>& out) const override;
  void clear_repaint() override;
  // A call on the window's thread threw: its message becomes the status.
  void report_failure(const std::string& text) override;
  std::optional<std::vector<automerge::ChangeHash>> take_dispatch_record() override;
  std::optional<vorn_ui::widget::command_palette::PaletteRequest> take_palette_request() override;
  // Quitting (persistence.cpp): an open edit is committed and the window keeps running until the
  // save of everything committed has finished, failed or run out of time.
  void quit_requested(vorn_ui::State& state, vorn_ui::Instant now) override;
  std::optional<int> quit_status(vorn_ui::Instant now) override;
  // A palette choice the runtime could not carry out: its message becomes the status.
  void show_request_failure(std::string_view message) override;

  // ---- What clients see (clients.cpp: resources, the palette, search; operations.cpp) ----
  actions::SelectionActions selection_actions() const;
  void open_command_palette(automerge::Document& doc);
  const vorn_ui::CommandPalette& palette() const { return palette_; }
  std::vector<vorn_actions::Resource> action_resources(automerge::Document& doc) const;
  std::optional<vorn_actions::Resource> resource_by_id(automerge::Document& doc, std::string_view id) const;
  // The widget forms read the document last lent to one of the calls above or below.
  std::vector<vorn_actions::Resource> action_resources() const override;
  // The workbook resource on the first page (offset 0, limit at least 1); every page ends the list.
  vorn_ui::widget::ResourcePage workbook_resources(std::size_t offset, std::size_t limit) const override;
  std::optional<vorn_actions::Resource> resource_by_id(std::string_view id) const override;
  std::vector<std::unique_ptr<vorn_ui::search::SearchProvider>> search_providers() const override;
  const search::SearchHandles& search_handles() const { return search_; }
  // Enters every catalog edit still waiting (the frame update enters them a slice at a time).
  void settle_search();
  bool search_settled() const { return search_queue_.empty(); }
  // The catalog is still being filled on its own thread (searches wait for it).
  bool catalog_filling() const { return catalog_fill_.pending(); }
  std::vector<std::string> operation_kinds() const override;
  vorn_ui::operation::DecodeResult decode_operation(vorn_ui::State& state, vorn_actions::OperationKind requested,
                                                    const vorn_actions::EncodedAction& encoded) override;
  vorn_ui::operation::StartResult start_operation(vorn_ui::State& state, const vorn_ui::operation::InvocationId& id,
                                                  vorn_actions::OperationKind requested,
                                                  const vorn_actions::EncodedAction& encoded) override;
  std::optional<vorn_ui::operation::Completion> cancel_operation(const vorn_ui::operation::InvocationId& id,
                                                                 bool cancel) override;
  // Open the file chooser for an import or export (after the busy rule; the busy text if refused).
  std::expected<void, std::string> choose_import_path(InterchangeFormat format);
  std::expected<void, std::string> choose_export_path(InterchangeFormat format);
  void toggle_formula_view();
  const OperationState& operation_state() const { return operations_; }
  const std::optional<PendingReveal>& pending_reveal() const { return pending_reveal_; }

  // ---- Import and export (interchange_jobs.cpp) ----
  // Starts the background job for a known path (a snapshot of the workbook for an export); the
  // busy text when one runs, or why the worker could not start.
  std::expected<void, std::string> start_interchange(automerge::Document& doc, Direction direction,
                                                     InterchangeFormat format, std::filesystem::path path);
  // Imported grids as one ImportSheets action; the number of cells written.
  std::expected<std::uint64_t, std::string> apply_import(automerge::Document& doc,
                                                         const std::vector<interchange::InterchangeSheet>& sheets);
  // Records the end of a client's import or export for the runtime to collect; nothing without one.
  void complete_pending_operation(std::expected<void, std::string> outcome);
  // A job runs, or its result is held for a client's go-ahead.
  bool interchange_busy() const;
  // Drops the running job's result when it arrives and a held result now (a finished export's
  // temporary file is removed).
  void discard_interchange();
  const InterchangeState& interchange_state() const { return interchange_; }
  InterchangeState& interchange_state() { return interchange_; }

  // ---- Interaction (events.cpp, clipboard.cpp, fill_handle.cpp, menus.cpp, commands.cpp,
  //      overlays.cpp): shortcuts, copy and paste, filling, menus, popovers and their commands ----
  void copy_selection(bool cut);
  void paste(automerge::Document& doc);
  // Runs the fill the grid's fill handle left (nothing without one).
  void fill_series(automerge::Document& doc);
  fill::FillSource cell_snapshot(std::uint32_t col, std::uint32_t row) const;
  // Fill down (true) or right (false) over the selection from its top row or leftmost column.
  void fill_along(automerge::Document& doc, bool down);
  std::vector<MenuEntry> format_menu_entries() const;
  // Lays out the open menus and popovers again (after a resize or a change of what they show).
  void layout_menus();
  // Opens a toolbar menu, or closes it when it is open.
  void toggle_toolbar_menu(ToolbarMenu menu);
  // Closes the toolbar menu, the settings popover and the tab menu.
  void close_menus();
  void open_tab_menu(std::size_t index);
  vorn_ui::Rect tab_rename_rect(std::size_t index) const;
  void run_toolbar_command(automerge::Document& doc, const MenuCommand& command);
  // A tab-menu entry or colour swatch for the sheet at `index`.
  void run_tab_menu_command(automerge::Document& doc, std::size_t index, const TabMenuCommand& command);
  void run_annotation_command(automerge::Document& doc, const AnnotationCommand& command);
  // Sets one document setting from the popover (absent bytes give the default) and dispatches all
  // three.
  void choose_setting(automerge::Document& doc, SettingChoice choice);
  bool open_palette_prompt(automerge::Document& doc, std::string_view resource_id, std::string initial);
  // Commits an open cell edit first; the name box stays closed when that edit was refused.
  void focus_name_box(automerge::Document& doc);
  std::size_t nearest_caret_stop(double x) const;
  const ShellMenus& menus() const { return menus_; }
  const std::optional<ClipboardRecord>& clipboard() const { return clipboard_; }
  const std::optional<vorn_ui::TextInput>& name_box() const { return name_box_; }
  const std::optional<vorn_ui::EditableLabel>& tab_rename() const { return tab_rename_; }
  vorn_ui::Point pointer() const { return pointer_; }

 private:
  void route_to_rename_field(automerge::Document& doc, const vorn_ui::Event& event, vorn_ui::Modifiers mods);
  void route_to_name_box(const vorn_ui::Event& event, vorn_ui::Modifiers mods);
  // Renames the sheet whose tab the rename field edited (nothing for an empty or unchanged name).
  void commit_tab_rename(automerge::Document& doc, std::string_view text);
  bool handle_key_press(automerge::Document& doc, const vorn_ui::KeyEvent& key, vorn_ui::Modifiers mods,
                        std::vector<grid::GridInput>& typed);
  bool handle_left_press(automerge::Document& doc, vorn_ui::Point at, vorn_ui::Modifiers mods, vorn_ui::Instant now,
                         std::vector<grid::GridInput>& typed, bool& repaint);
  void autosum(automerge::Document& doc);
  void draw_overlays(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme);

  ShellMenus menus_;
  vorn_ui::Rect palette_rect_;
  std::size_t tab_rename_sheet_ = 0;  // the sheet whose tab the rename field edits
  std::optional<ClipboardRecord> clipboard_;

 public:
  // ---- Accessibility (accessibility.cpp) and control bindings (control_bindings.cpp) ----
  std::optional<vorn_ui::AccessNode> accessibility_tree() const override;
  bool bound_controls(vorn_ui::State& state, std::string_view control_id,
                      vorn_ui::controls::ActivationRequest request) override;
  std::vector<vorn_ui::controls::ControlBinding> control_action_bindings() const override;
  bool reduced_motion() const { return reduced_motion_; }
  bool loading_overlay() const { return loading_overlay_; }

  // ---- Opening (open_workbook.cpp) ----
  // Finishes opening the document: its first sheet when it has none (the sample workbook with
  // persistence off), the active sheet, the saved heads; marks the workbook ready.
  void open_workbook(automerge::Document& doc, std::optional<Heads> loaded_heads);

  // ---- Commit and cached state (commit.cpp) ----
  // Refreshes the cached view from the document when its heads or the active sheet moved.
  void commit(automerge::Document& doc);
  // The commit path that rereads everything, whatever was installed before (the reference the
  // quicker path is checked against).
  void full_commit(automerge::Document& doc);
  // False, and nothing changes, when an open cell edit was refused.
  bool switch_sheet(automerge::Document& doc, std::size_t index);
  model::EffectiveSettings effective_settings() const;
  model::Currency effective_currency() const { return effective_settings().currency; }
  // The display format the last commit installed for the cursor cell; general without one.
  model::CellFormat cursor_cell_format() const;
  // The identities at `index` and just before it, in the sheet list without `skip`.
  std::pair<std::optional<std::string>, std::optional<std::string>> neighbour_sheet_ids(
      std::optional<std::size_t> skip, std::size_t index) const;
  // The identity of the sheet at a position; empty when there is none.
  std::string sheet_id_at(std::size_t index) const;

  // ---- Toolbar and status line (toolbar.cpp) ----
  void layout_toolbar();
  std::optional<std::string> status_line() const;
  // How many times the status line's selection summary was computed (for tests of its cache).
  std::uint64_t summaries_computed() const { return summary_cache_.computed; }
  void poke_status();
  void add_sheet(automerge::Document& doc);

  // ---- Dispatch (dispatch.cpp) ----
  // Dispatches, and shows the refusal's message as the status when the action is refused.
  // Returns whether the action was applied; callers set their success status only then.
  bool dispatch(automerge::Document& doc, const actions::TabrinAction& action);
  std::expected<void, vorn_actions::ActionError> dispatch_action(automerge::Document& doc,
                                                                 const actions::TabrinAction& action);
  // False when the cells' action was refused (its message is the status).
  bool apply_typed_inputs(automerge::Document& doc, const std::vector<grid::GridInput>& inputs);
  // Commits an open cell edit to the active sheet, the one it was typed on; every path that moves
  // the selection or the active sheet, or runs a command, calls it first. False when the edit was
  // refused: the refusal is the status, the editor stays open with its text, and the caller
  // changes nothing.
  bool commit_open_edit(automerge::Document& doc);

  // ---- Persistence (persistence.cpp) ----
  void start_workbook_save(automerge::Document& doc);
  void poll_persistence(automerge::Document& doc);
  // The failure of the last save (its status text) until a save succeeds; the status line shows it
  // all that time.
  const std::optional<std::string>& save_failure() const { return save_failure_; }
  bool quitting() const { return quit_.has_value(); }
  // What quitting reported on standard error (empty when everything was saved).
  const std::string& quit_report() const { return quit_report_; }
  // How long quitting waits for the last save.
  static constexpr std::chrono::seconds kQuitSaveWait{60};

  // ---- Read access for drawing, tests and the later shell pieces ----
  grid::GridView& grid() { return grid_; }
  const grid::GridView& grid() const { return grid_; }
  const std::string& status() const { return status_; }
  void set_status(std::string status) { status_ = std::move(status); }
  const std::string& shown_status() const { return shown_status_; }
  const std::vector<std::string>& sheet_names() const { return sheet_names_; }
  const std::vector<SheetRecord>& sheet_records() const { return sheet_records_; }
  const std::vector<doc::ChartRecord>& charts() const { return charts_; }
  const std::vector<doc::CommentRecord>& comments() const { return comments_; }
  const std::optional<CommitKey>& commit_key() const { return commit_key_; }
  const std::optional<Heads>& committed_heads() const { return committed_heads_; }
  std::size_t active_sheet() const { return active_sheet_; }
  bool workbook_ready() const { return workbook_ready_; }
  const ShellLayout& shell_layout() const { return layout_; }
  const grid::Metrics& metrics() const { return metrics_; }
  const persistence::Coordinator& persistence() const { return persistence_; }
  const model::WorkbookSettings& workbook_settings() const { return workbook_settings_; }
  // Counts of the rereads commit made, for tests of the quick paths.
  const CommitCounters& commit_counters() const { return commit_counters_; }
  void set_locale(model::Locale locale) { locale_ = locale; }
  // Screenshot mode: no load, no save; the sample workbook opens at once.
  void set_persistence_off(bool off);
  // The gate that clients' document actions wait behind; opened with the workbook.
  void set_workbook_gate(std::shared_ptr<WorkbookGate> gate) { workbook_gate_ = std::move(gate); }
  void set_loading_overlay(bool on) { loading_overlay_ = on; }
  void set_app_rect(vorn_ui::Rect rect);

 private:
  // ---- Frame update steps (frame_update.cpp) ----
  void start_load(automerge::Document& doc);
  // The import and export steps (interchange_jobs.cpp): requests with a path, the chooser's
  // answer, the worker's result and the client's go-ahead.
  void serve_operation_request(automerge::Document& doc);
  void serve_pending_reveal(automerge::Document& doc);
  void poll_file_chooser(automerge::Document& doc);
  void poll_interchange(automerge::Document& doc);
  void serve_host_go_ahead(automerge::Document& doc);
  void refresh_status(vorn_ui::Instant now);
  std::optional<ChosenPath> take_chosen_path();
  // The outcome of applying or publishing; none while a large import is still being written on its
  // worker thread (poll_import_apply finishes it).
  std::optional<std::expected<void, std::string>> finish_interchange(automerge::Document& doc,
                                                                     interchange::InterchangeResult result);
  // A large import: built and written into a fork on a worker thread, taken over here.
  bool start_import_apply(automerge::Document& doc, interchange::InterchangeResult& result);
  void poll_import_apply(automerge::Document& doc);
  std::expected<std::uint64_t, std::string> apply_built_import(automerge::Document& doc, BuiltImport built);
  // Makes the last imported sheet active and shows it.
  std::expected<void, std::string> show_imported_sheet(automerge::Document& doc, const std::string& last_id);

  // ---- Commit pieces (commit.cpp) ----
  struct PreparedActive;
  std::optional<PreparedActive> reread_workbook(automerge::Document& doc, const Heads& heads);
  void install_active_sheet(automerge::Document& doc, const Heads& heads, std::optional<PreparedActive> prepared);
  // After a cell or format edit the shell made itself on the active sheet (SetCell, SetCells,
  // SetFormat, SetFormats): patches the cached sheet instead of rereading the document. False when
  // the action or the caches do not allow it (the next commit then rereads).
  bool commit_quick_edit(automerge::Document& doc, const Heads& heads_before, const actions::TabrinAction& action);
  // Enters waiting search catalog edits until `budget` has passed (at least one slice).
  void drain_search_queue(std::chrono::steady_clock::duration budget);

  // ---- Drawing (draw.cpp, draw_cards.cpp) ----
  void refresh_metrics(const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme);
  void draw_toolbar(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme);
  void draw_formula_row(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme);
  void draw_tabs(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme);
  void draw_chart_cards(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme);
  void draw_comment_card(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme);
  void draw_loading_overlay(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme);
  void draw_status_pill(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme,
                        vorn_ui::Instant now);

 public:
  // The top-right corner of the cell area, where the annotation cards hang.
  vorn_ui::Point annotation_panel_anchor() const;
  const std::vector<AnnotationTarget>& annotation_targets() const { return annotation_targets_; }
  const std::vector<double>& formula_bar_stops() const { return formula_bar_stops_; }

 private:
  // ---- Views ----
  grid::GridView grid_;
  std::optional<vorn_ui::TextInput> name_box_;
  std::optional<vorn_ui::EditableLabel> tab_rename_;
  vorn_ui::widget::command_palette::CommandPalette palette_ =
      vorn_ui::widget::command_palette::CommandPalette::commands();

  // ---- Layout ----
  ShellLayout layout_;
  std::vector<double> formula_bar_stops_;
  std::vector<AnnotationTarget> annotation_targets_;
  grid::Metrics metrics_;
  double text_scale_ = 1.0;
  vorn_ui::Rect app_rect_;
  vorn_ui::Point pointer_;

  // ---- Cached view of the document (filled by commit) ----
  std::vector<std::string> sheet_names_;
  std::vector<std::optional<std::uint32_t>> tab_colors_;
  std::vector<doc::ChartRecord> charts_;
  std::vector<doc::CommentRecord> comments_;
  std::vector<SheetRecord> sheet_records_;
  // Raw inputs and explicit formats of the active sheet as last read, kept for the quick commit.
  std::optional<ActiveSheetCache> active_cache_;
  // The cells a quick commit may have changed, for the search refresh (kept to reuse its storage).
  std::vector<model::CellPos> touched_cells_;
  model::WorkbookSettings workbook_settings_;
  std::optional<Heads> committed_heads_;
  std::optional<CommitKey> commit_key_;
  std::size_t active_sheet_ = 0;
  model::CellFormat cursor_format_ = model::CellFormat::general();
  CommitCounters commit_counters_;

  // ---- Status ----
  std::string status_ = "Ready";
  // The selection summary of the status line and what it was computed from.
  struct SummaryCache {
    std::optional<CommitKey> key;
    std::uint64_t cells = 0;  // the grid's cell caches as installed
    model::CellFormat format = model::CellFormat::general();
    std::vector<grid::GridRange> ranges;
    std::optional<std::string> summary;
    std::uint64_t computed = 0;
  };
  mutable SummaryCache summary_cache_;
  std::string shown_status_;
  vorn_ui::StatusBubble status_bubble_{std::chrono::seconds(1) + std::chrono::nanoseconds(900'000'000)};
  bool status_changed_ = false;

  // ---- Actions ----
  actions::DispatchRecord dispatch_record_;
  actions::BoundDispatchHooks dispatch_hooks_;
  std::optional<PendingReveal> pending_reveal_;
  OperationState operations_;
  InterchangeState interchange_;
  search::SearchHandles search_;
  search::IndexQueue search_queue_;  // catalog edits of past commits, entered a slice per frame
  search::CatalogFill<std::vector<SheetRecord>> catalog_fill_;
  automerge::Document* lent_doc_ = nullptr;  // the document the runtime last lent to a client call

  // ---- Persistence ----
  persistence::Coordinator persistence_;
  model::Locale locale_{};
  bool load_started_ = false;
  // The window's own edits the file may not hold yet, each with the document's change count just
  // after it, so that quitting can say what a failed save left out.
  struct UnsavedEdit {
    std::string text;
    std::size_t change_count = 0;
  };
  std::vector<UnsavedEdit> unsaved_edits_;
  std::size_t saving_change_count_ = 0;  // the change count the running save holds
  std::size_t saved_change_count_ = 0;   // the change count the file holds
  std::optional<std::string> save_failure_;
  std::uint64_t save_failures_ = 0;  // failed saves (and save starts) so far
  struct QuitState {
    vorn_ui::Instant deadline;
    std::uint64_t failures_before = 0;  // save_failures_ when quitting began
    std::string refused_edit;           // an open edit the sheet refused, as reported
    std::optional<int> status;          // set once the program may exit
  };
  std::optional<QuitState> quit_;
  std::string quit_report_;
  void note_edit(automerge::Document& doc, const actions::TabrinAction& action);
  void check_quit(automerge::Document& doc, vorn_ui::Instant now);
  std::optional<std::string> with_save_failure(std::optional<std::string> line) const;
  std::shared_ptr<WorkbookGate> workbook_gate_;

  // ---- Flags ----
  bool workbook_ready_ = false;
  bool repaint_ = true;
  bool redraw_ = false;
  bool reduced_motion_ = false;
  bool loading_overlay_ = false;
  bool formula_bar_drag_ = false;
  struct LastClick {
    vorn_ui::Instant at;
    model::CellPos cell;
  };
  std::optional<LastClick> last_click_;  // the last left press on a cell, for double clicks
  std::optional<vorn_ui::Instant> last_frame_;
};

}  // namespace tabrin::app
