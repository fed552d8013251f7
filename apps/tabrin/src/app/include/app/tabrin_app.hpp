// TabrinApp: the application object and root widget the runtime drives frame by frame. It runs the
// frame and routes events to the parts that own each concern:
//   DocumentView       the cached view of the document and its commit (document_view.hpp)
//   StatusLine         the status text, the selection summary and the bubble (status_line.hpp)
//   SaveLedger         what the file does not hold yet, and quitting (save_ledger.hpp)
//   ClientOperations   clients' operations and requests (client_operations.hpp)
//   InterchangeJobs    import and export jobs (interchange_jobs.hpp)
//   ShellMenus         the toolbar menus and popovers (shell_menus.hpp)
// It keeps the grid view, the inline editors and the persistence coordinator itself; the runtime
// owns the document and lends it to update, handle_event, the dispatches and the resource calls.
//
// Its own code, by file:
//   tabrin_app.cpp      construction and the small widget operations
//   frame_update.cpp    update: opening, workers, commit, status, saving
//   open_workbook.cpp   opening the document (blank, loaded or the sample workbook)
//   commit.cpp          commit and sheet switching over the document view
//   toolbar.cpp         layout of the window's regions, the status line, adding a sheet
//   dispatch.cpp        dispatching actions and applying typed cell input
//   events.cpp          routing of input events
//   draw.cpp, draw_cards.cpp  painting
//   persistence.cpp     starting saves and taking worker results
//   operations.cpp      clients' requests and import or export, routed to their parts
//   deletion_question.cpp  the question a deletion asks before it runs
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
#include "app/cached_state.hpp"
#include "app/clipboard.hpp"
#include "app/commands.hpp"
#include "app/edit_journal.hpp"
#include "app/menus.hpp"
#include "app/shell_menus.hpp"
#include "app/shell_layout.hpp"
#include "app/typing_hold.hpp"
#include "app/workbook_gate.hpp"
#include "automerge/document.hpp"
#include "common/error.hpp"
#include "doc/records.hpp"
#include "fill/fill_series.hpp"
#include "grid/grid_view.hpp"
#include "grid/metrics.hpp"
#include "model/cell_format.hpp"
#include "model/locale.hpp"
#include "persistence/coordinator.hpp"
#include "vorn_actions/action_error.hpp"
#include "vorn_ui/clock.hpp"
#include "vorn_ui/state.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/widget.hpp"

namespace tabrin::search {
struct SearchHandles;
}

namespace tabrin::app {

class SaveLedger;
class StatusLine;
class DocumentView;
class ClientOperations;
class InterchangeJobs;

class TabrinApp : public vorn_ui::widget::Widget {
 public:
  TabrinApp();
  // Builds with the given persistence platform (tests replace the path and the threads).
  explicit TabrinApp(persistence::Coordinator::Platform platform);
  ~TabrinApp() override;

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
  // Until the workbook is open the live document is not the workbook: its sheets (with their
  // identities) are not the ones a client could act on, so no resources are handed out and a
  // client asking for them is told kWorkbookStillOpening.
  std::optional<std::string> resources_unavailable() const override;
  // The sheets' charts and comments are read from `doc`, by the sheet's identity.
  std::vector<vorn_actions::Resource> action_resources(automerge::Document& doc) const override;
  // The workbook resource on the first page (offset 0, limit at least 1); every page ends the list.
  vorn_ui::widget::ResourcePage workbook_resources(std::size_t offset, std::size_t limit) const override;
  std::optional<vorn_actions::Resource> resource_by_id(automerge::Document& doc, std::string_view id) const override;
  std::vector<std::unique_ptr<vorn_ui::search::SearchProvider>> search_providers() const override;
  const search::SearchHandles& search_handles() const;
  // Enters every catalog edit still waiting (the frame update enters them a slice at a time).
  void settle_search();
  bool search_settled() const;
  // The catalog is still being filled on its own thread (searches wait for it).
  bool catalog_filling() const;
  std::vector<std::string> operation_kinds() const override;
  vorn_ui::operation::DecodeResult decode_operation(vorn_ui::State& state, vorn_actions::OperationKind requested,
                                                    const vorn_actions::EncodedAction& encoded) override;
  vorn_ui::operation::StartResult start_operation(vorn_ui::State& state, const vorn_ui::operation::InvocationId& id,
                                                  vorn_actions::OperationKind requested,
                                                  const vorn_actions::EncodedAction& encoded) override;
  std::optional<vorn_ui::operation::Completion> cancel_operation(const vorn_ui::operation::InvocationId& id,
                                                                 bool cancel) override;
  // Open the file chooser for an import or export (after the busy rule; the busy text if refused).
  [[nodiscard]] common::Result<void> choose_import_path(InterchangeFormat format);
  [[nodiscard]] common::Result<void> choose_export_path(InterchangeFormat format);
  void toggle_formula_view();
  // Clients' requests and the file chooser (client_operations.hpp).
  const ClientOperations& operations() const { return *operations_; }

  // ---- Import and export (interchange_jobs.hpp; routed in operations.cpp) ----
  // Starts the background job for a known path (a snapshot of the workbook for an export); the
  // busy text when one runs, or why the worker could not start.
  [[nodiscard]] common::Result<void> start_interchange(automerge::Document& doc, Direction direction,
                                                       InterchangeFormat format, std::filesystem::path path);
  const InterchangeJobs& interchange() const { return *interchange_; }
  InterchangeJobs& interchange() { return *interchange_; }
  // Makes the sheet at `index`, just imported, active and shows it (one reread). Not while a cell
  // is being edited or a key came within the last second: the user's typing stays where it is,
  // and the answer is false (the import's status then says where the sheet went).
  bool show_imported_sheet(automerge::Document& doc, std::size_t index);
  // How long after a key an import that finishes leaves the active sheet alone.
  static constexpr std::chrono::seconds kTypingPause{1};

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

  // ---- Deletions that ask first (deletion_question.cpp) ----
  // A deletion from the tab menu or a card asked about and waiting for the same control again.
  struct AskedDeletion {
    std::string control;   // the tab-menu entry or card button, by its control identifier
    std::string question;  // what the status says goes
    friend bool operator==(const AskedDeletion&, const AskedDeletion&) = default;
  };
  const std::optional<AskedDeletion>& asked_deletion() const { return asked_deletion_; }

  // ---- Accessibility (accessibility.cpp) and control bindings (control_bindings.cpp) ----
  std::optional<vorn_ui::AccessNode> accessibility_tree() const override;
  bool bound_controls(vorn_ui::State& state, std::string_view control_id,
                      vorn_ui::controls::ActivationRequest request) override;
  std::vector<vorn_ui::controls::ControlBinding> control_action_bindings() const override;
  // A focus request: moves the focus to the control, never runs it.
  bool focus_control(automerge::Document& doc, std::string_view control_id);
  bool reduced_motion() const { return reduced_motion_; }
  bool loading_overlay() const { return loading_overlay_; }

  // ---- Opening (open_workbook.cpp) ----
  // Finishes opening the document: its first sheet when it has none (the sample workbook with
  // persistence off), the active sheet, the saved heads; marks the workbook ready.
  void open_workbook(automerge::Document& doc, std::optional<Heads> loaded_heads);

  // ---- Commit over the document view (commit.cpp; the view itself in document_view.cpp) ----
  // Refreshes the document view from the document when its heads or the active sheet moved.
  void commit(automerge::Document& doc);
  // The commit path that rereads everything, whatever was installed before (the reference the
  // quicker path is checked against).
  void full_commit(automerge::Document& doc);
  // False, and nothing changes, when an open cell edit was refused.
  bool switch_sheet(automerge::Document& doc, std::size_t index);
  const DocumentView& view() const { return *view_; }
  // Lookups over the view (see DocumentView), with this window's locale where it counts.
  model::EffectiveSettings effective_settings() const;
  model::Currency effective_currency() const { return effective_settings().currency; }
  model::CellFormat cursor_cell_format() const;
  std::pair<std::optional<std::string>, std::optional<std::string>> neighbour_sheet_ids(
      std::optional<std::size_t> skip, std::size_t index) const;
  std::string sheet_id_at(std::size_t index) const;
  // The identity of the sheet shown (see DocumentView::active_sheet_id).
  const std::string& active_sheet_id() const;

  // ---- Toolbar and status line (toolbar.cpp) ----
  void layout_toolbar();
  std::optional<std::string> status_line() const;
  // How many times the status line's selection summary was computed (for tests of its cache).
  std::uint64_t summaries_computed() const;
  void poke_status();
  void add_sheet(automerge::Document& doc);

  // ---- Dispatch (dispatch.cpp) ----
  // Dispatches, and shows the refusal's message as the status when the action is refused.
  // Returns whether the action was applied; callers set their success status only then.
  bool dispatch(automerge::Document& doc, const actions::TabrinAction& action);
  std::expected<void, vorn_actions::ActionError> dispatch_action(automerge::Document& doc,
                                                                 const actions::TabrinAction& action);
  // The same for an action encoded elsewhere (a large import built on a worker thread), applied by
  // `apply`.
  std::expected<void, vorn_actions::ActionError> dispatch_encoded(automerge::Document& doc,
                                                                  vorn_actions::EncodedAction encoded,
                                                                  actions::TabrinAction action,
                                                                  const actions::ApplyAction& apply);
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
  const std::optional<std::string>& save_failure() const;
  bool quitting() const;
  // What quitting reported on standard error (empty when everything was saved).
  const std::string& quit_report() const;
  // How long quitting waits for the last save.
  static constexpr std::chrono::seconds kQuitSaveWait{60};

  // ---- Read access for drawing, tests and the later shell pieces ----
  grid::GridView& grid() { return grid_; }
  const grid::GridView& grid() const { return grid_; }
  const std::string& status() const;
  void set_status(std::string status);
  const std::string& shown_status() const;
  const std::vector<std::string>& sheet_names() const;
  const std::vector<std::optional<std::uint32_t>>& tab_colors() const;
  const std::vector<SheetRecord>& sheet_records() const;
  const std::vector<doc::ChartRecord>& charts() const;
  const std::vector<doc::CommentRecord>& comments() const;
  const std::optional<CommitKey>& commit_key() const;
  const std::optional<Heads>& committed_heads() const;
  std::size_t active_sheet() const;
  bool workbook_ready() const { return workbook_ready_; }
  const ShellLayout& shell_layout() const { return layout_; }
  const grid::Metrics& metrics() const { return metrics_; }
  const persistence::Coordinator& persistence() const { return persistence_; }
  const model::WorkbookSettings& workbook_settings() const;
  const CommitCounters& commit_counters() const;
  void set_locale(model::Locale locale) { locale_ = locale; }
  // Screenshot mode: no load, no save; the sample workbook opens at once.
  void set_persistence_off(bool off);
  // The gate that clients' document actions wait behind; opened with the workbook.
  void set_workbook_gate(std::shared_ptr<WorkbookGate> gate) { workbook_gate_ = std::move(gate); }
  // Where the action registry notes the edits it applied for other clients and the palette; each
  // frame takes them, so that a failed save's report names them beside the window's own.
  void set_edit_journal(std::shared_ptr<EditJournal> journal) { edit_journal_ = std::move(journal); }
  void set_loading_overlay(bool on) { loading_overlay_ = on; }
  void set_app_rect(vorn_ui::Rect rect);

  // The top-right corner of the cell area, where the annotation cards hang.
  vorn_ui::Point annotation_panel_anchor() const;
  const std::vector<AnnotationTarget>& annotation_targets() const { return annotation_targets_; }
  const std::vector<double>& formula_bar_stops() const { return formula_bar_stops_; }

 private:
  // ---- Event routing (events.cpp) and overlays (overlays.cpp) ----
  void route_to_rename_field(automerge::Document& doc, const vorn_ui::Event& event, vorn_ui::Modifiers mods);
  void route_to_name_box(const vorn_ui::Event& event, vorn_ui::Modifiers mods);
  // Renames the sheet whose tab the rename field edited (nothing for an empty or unchanged name).
  void commit_tab_rename(automerge::Document& doc, std::string_view text);
  bool handle_key_press(automerge::Document& doc, const vorn_ui::KeyEvent& key, vorn_ui::Modifiers mods,
                        std::vector<grid::GridInput>& typed);
  bool handle_left_press(automerge::Document& doc, vorn_ui::Point at, vorn_ui::Modifiers mods, vorn_ui::Instant now,
                         std::vector<grid::GridInput>& typed, bool& repaint);
  void autosum(automerge::Document& doc);
  // True when `action` may run now: it takes nothing of the user's with it, or `control` is being
  // activated again right after the question that named exactly what goes. Otherwise the status
  // asks that question (naming what goes), the deletion waits, and the answer is false.
  bool confirm_deletion(automerge::Document& doc, std::string control, const actions::TabrinAction& action);
  // Around every key or button press and every activation by an assistive technology: whatever
  // else happens in between takes a waiting question back.
  void begin_input();
  void end_input();
  void draw_overlays(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme);

  // ---- Frame update steps (frame_update.cpp) ----
  void start_load(automerge::Document& doc);
  // The import and export steps, routed to their parts (operations.cpp): requests with a path,
  // the chooser's answer, the worker's result and the client's go-ahead.
  void serve_operation_request(automerge::Document& doc);
  void serve_pending_reveal(automerge::Document& doc);
  void poll_file_chooser(automerge::Document& doc);
  void poll_interchange(automerge::Document& doc);
  void serve_host_go_ahead(automerge::Document& doc);

  // ---- Commit pieces (commit.cpp) ----
  // The sheet the next commit shows.
  void set_active_sheet(std::size_t index);
  // After a cell or format edit the shell made itself on the active sheet: patches the view and
  // the grid instead of rereading the document (DocumentView::commit_quick_edit).
  bool commit_quick_edit(automerge::Document& doc, const Heads& heads_before, const actions::TabrinAction& action);
  // The status for an edit whose sheet was deleted before it could be written; the keys typed
  // for it next are held off the sheet now shown (TypingHold).
  void report_unsaved_edit(std::string_view sheet_name, model::CellPos cell);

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

  // ---- Views ----
  ShellMenus menus_;
  vorn_ui::Rect palette_rect_;
  std::size_t tab_rename_sheet_ = 0;  // the sheet whose tab the rename field edits
  std::optional<ClipboardRecord> clipboard_;
  grid::GridView grid_;
  std::optional<vorn_ui::TextInput> name_box_;
  std::optional<vorn_ui::EditableLabel> tab_rename_;
  // The control an assistive technology moved the focus to (a button or a tab), until the user
  // types or clicks.
  std::optional<std::string> access_focus_;
  std::optional<AskedDeletion> asked_deletion_;
  bool deletion_answered_ = false;  // the input under way asked or answered the question
  vorn_ui::widget::command_palette::CommandPalette palette_ =
      vorn_ui::widget::command_palette::CommandPalette::commands();

  // ---- Layout ----
  ShellLayout layout_;
  std::vector<double> formula_bar_stops_;
  vorn_ui::CaretOffsetCache formula_bar_offsets_;
  std::vector<AnnotationTarget> annotation_targets_;
  grid::Metrics metrics_;
  double text_scale_ = 1.0;
  vorn_ui::Rect app_rect_;
  vorn_ui::Point pointer_;

  // ---- The document as the window last read it, with the search catalog (filled by commit) ----
  std::unique_ptr<DocumentView> view_;

  // ---- Status ----
  std::unique_ptr<StatusLine> status_;

  // ---- Actions ----
  actions::DispatchRecord dispatch_record_;
  actions::BoundDispatchHooks dispatch_hooks_;
  std::unique_ptr<ClientOperations> operations_;
  std::unique_ptr<InterchangeJobs> interchange_;

  // ---- Persistence ----
  persistence::Coordinator persistence_;
  model::Locale locale_{};
  bool load_started_ = false;
  // What the file may not hold yet, the last save's failure and quitting's report.
  std::unique_ptr<SaveLedger> saves_;
  // An edit the window applied, as the quit report names it.
  void note_edit(automerge::Document& doc, std::string what);
  // Notes the edits the action registry applied since the last frame.
  void note_registry_edits(automerge::Document& doc);
  void check_quit(automerge::Document& doc, vorn_ui::Instant now);
  std::shared_ptr<WorkbookGate> workbook_gate_;
  std::shared_ptr<EditJournal> edit_journal_;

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
  std::optional<vorn_ui::Instant> last_key_;  // the last key pressed, for the typing pause
  TypingHold typing_hold_;                    // keys typed for an edit lost with its sheet
  vorn_ui::Instant frame_now_{};              // the instant the runtime gave the current update
  std::optional<vorn_ui::Instant> last_frame_;
};

}  // namespace tabrin::app
