// Clients' requests and import or export as the application object routes them: the protocol's
// state is ClientOperations', the jobs' InterchangeJobs'; here is what both do to the rest of the
// application (the grid, the status, the palette, the file chooser, the document's commit),
// answered through the application's public calls.
#include <fmt/format.h>

#include <algorithm>

#include "actions/specs.hpp"
#include "app/client_operations.hpp"
#include "app/interchange_jobs.hpp"
#include "app/tabrin_app.hpp"

namespace tabrin::app {
namespace {

// The fallback after the switch returns csv, matching the CSV case.
std::string_view extension_of(InterchangeFormat format) {
  switch (format) {
    case InterchangeFormat::Csv: return "csv";
    case InterchangeFormat::Xlsx: return "xlsx";
    case InterchangeFormat::Ods: return "ods";
  }
  return "csv";
}

// Xlsx and Ods get their own filters; Csv and anything else get the CSV filter.
vorn_ui::portal::FileFilter filter_of(InterchangeFormat format) {
  switch (format) {
    case InterchangeFormat::Xlsx: return vorn_ui::portal::FileFilter("Excel workbook").glob("*.xlsx");
    case InterchangeFormat::Ods: return vorn_ui::portal::FileFilter("Calc spreadsheet").glob("*.ods");
    case InterchangeFormat::Csv: break;
  }
  return vorn_ui::portal::FileFilter("CSV").glob("*.csv");
}

// What the operation protocol asks of the application. `doc` is the document the runtime lent to
// the call being served; none where the call has no document (the File menu's chooser, a cancel).
class AppOperationHost final : public OperationHost {
 public:
  // `doc` may be null; the calls that need a document then do nothing or skip the commit.
  AppOperationHost(TabrinApp& app, ClientOperations& operations, InterchangeJobs& jobs,
                   automerge::Document* doc)
      : app_(app), operations_(operations), jobs_(jobs), doc_(doc) {}

  bool interchange_busy() const override { return jobs_.busy(); }

  // An import dialog offers the format's filter plus all files. An export dialog suggests "<active
  // sheet>.<ext>", using "Sheet" when there is no active sheet name. The status prompt is set
  // after the request is sent.
  vorn_ui::portal::PickReceiver send_chooser(Direction direction, InterchangeFormat format) override {
    const std::string_view ext = extension_of(format);
    if (direction == Direction::Import) {
      auto receiver = vorn_ui::portal::PickRequest::open("Import spreadsheet", "Import")
                          .thread_name("tabrin-portal-import")
                          .filter(filter_of(format))
                          .all_files()
                          .send();
      app_.set_status(fmt::format("Choose a .{} file to import…", ext));
      return receiver;
    }
    const auto name = app_.active_sheet_name();
    auto receiver = vorn_ui::portal::PickRequest::save("Export spreadsheet", "Export",
                                                        fmt::format("{}.{}", name.value_or("Sheet"), ext))
                        .thread_name("tabrin-portal-export")
                        .filter(filter_of(format))
                        .send();
    app_.set_status("Choose where to save…");
    return receiver;
  }

  void open_command_palette() override {
    // Without a lent document the palette cannot open, so the request is silently dropped.
    if (doc_) app_.open_command_palette(*doc_);
  }
  void toggle_formula_view() override { app_.toggle_formula_view(); }
  // A repaint is requested even when the move fails. An open edit is committed before moving, and
  // if that commit fails the selection stays where it was.
  bool select_cell(model::CellPos cell) override {
    app_.request_repaint();
    if (doc_ && !app_.commit_open_edit(*doc_)) return false;
    app_.grid().select_cell(cell.col, cell.row);
    return true;
  }
  void set_status(std::string status) override { app_.set_status(std::move(status)); }
  bool sheet_exists(std::string_view sheet_id) const override {
    // Sheets are matched by id with a linear scan, so a renamed sheet is still found.
    return std::ranges::any_of(app_.sheet_records(), [&](const SheetRecord& r) { return r.id == sheet_id; });
  }
  void set_pending_reveal(std::string sheet_id, std::optional<model::CellPos> cell) override {
    // The reveal is stored in ClientOperations rather than applied during the call.
    operations_.set_reveal(std::move(sheet_id), cell);
  }
  void discard_interchange() override { jobs_.discard(); }

 private:
  TabrinApp& app_;
  ClientOperations& operations_;
  InterchangeJobs& jobs_;
  automerge::Document* doc_;
};

// What the import and export jobs ask of the application.
class AppInterchangeHost final : public InterchangeHost {
 public:
  AppInterchangeHost(TabrinApp& app, ClientOperations& operations) : app_(app), operations_(operations) {}

  model::Currency currency() const override { return app_.effective_currency(); }
  std::size_t active_sheet() const override { return app_.active_sheet(); }
  bool editing() const override { return app_.grid().editor.has_value(); }
  // The action error is flattened to its display text for the interchange jobs.
  common::Result<void> dispatch(automerge::Document& doc, const actions::TabrinAction& action) override {
    auto dispatched = app_.dispatch_action(doc, action);
    if (!dispatched) return common::make_error(dispatched.error().display());
    return {};
  }
  common::Result<void> dispatch_encoded(automerge::Document& doc, vorn_actions::EncodedAction encoded,
                                        actions::TabrinAction action,
                                        const actions::ApplyAction& apply) override {
    auto dispatched = app_.dispatch_encoded(doc, std::move(encoded), std::move(action), apply);
    if (!dispatched) return common::make_error(dispatched.error().display());
    return {};
  }
  bool show_imported_sheet(automerge::Document& doc, std::size_t index) override {
    return app_.show_imported_sheet(doc, index);
  }
  void commit(automerge::Document& doc) override { app_.commit(doc); }
  void set_status(std::string status) override { app_.set_status(std::move(status)); }
  void request_repaint() override { app_.request_repaint(); }
  // Asks whether a client request is waiting on the job, so the job knows whether to report a
  // completion.
  bool client_waiting() const override { return operations_.client_waiting(); }
  void complete(common::Result<std::string> outcome) override { operations_.complete(std::move(outcome)); }

 private:
  TabrinApp& app_;
  ClientOperations& operations_;
};

}  // namespace

// This application answers a single operation kind.
std::vector<std::string> TabrinApp::operation_kinds() const { return {std::string(actions::kOperationKind)}; }

// Each call builds a short-lived host around the document the runtime lends for this call.
vorn_ui::operation::DecodeResult TabrinApp::decode_operation(vorn_ui::State& state,
                                                             vorn_actions::OperationKind requested,
                                                             const vorn_actions::EncodedAction& encoded) {
  AppOperationHost host(*this, *operations_, *interchange_, &state.doc());
  return operations_->decode(host, requested, encoded);
}

vorn_ui::operation::StartResult TabrinApp::start_operation(vorn_ui::State& state,
                                                           const vorn_ui::operation::InvocationId& id,
                                                           vorn_actions::OperationKind requested,
                                                           const vorn_actions::EncodedAction& encoded) {
  AppOperationHost host(*this, *operations_, *interchange_, &state.doc());
  return operations_->start(host, id, requested, encoded);
}

std::optional<vorn_ui::operation::Completion> TabrinApp::cancel_operation(const vorn_ui::operation::InvocationId& id,
                                                                          bool cancel) {
  // A cancel has no document, so the host gets null.
  AppOperationHost host(*this, *operations_, *interchange_, nullptr);
  return operations_->cancel(host, id, cancel);
}

common::Result<void> TabrinApp::choose_import_path(InterchangeFormat format) {
  // The File menu's choosers also have no document, and no client invocation owns them.
  AppOperationHost host(*this, *operations_, *interchange_, nullptr);
  return operations_->choose(host, Direction::Import, format);
}

common::Result<void> TabrinApp::choose_export_path(InterchangeFormat format) {
  AppOperationHost host(*this, *operations_, *interchange_, nullptr);
  return operations_->choose(host, Direction::Export, format);
}

void TabrinApp::toggle_formula_view() {
  grid_.formula_view = !grid_.formula_view;
  // Marking the grid dirty makes the cells redraw with formulas or results.
  grid_.dirty = true;
  set_status(grid_.formula_view ? "Showing formulas" : "Showing results");
  repaint_ = true;
}

common::Result<void> TabrinApp::start_interchange(automerge::Document& doc, Direction direction,
                                                  InterchangeFormat format, std::filesystem::path path) {
  AppInterchangeHost host(*this, *operations_);
  return interchange_->start(doc, host, direction, format, std::move(path));
}

bool TabrinApp::show_imported_sheet(automerge::Document& doc, std::size_t index) {
  // An import can finish at any moment: switching then would end the edit being typed and send
  // the next keys to the imported sheet. The user stays where they are.
  if (grid_.editor || (last_key_ && frame_now_ - *last_key_ < kTypingPause)) {
    commit(doc);
    return false;
  }
  // What switch_sheet does when no cell is being edited, in one commit: the imported sheet is read
  // and recalculated once, by the workbook reread, instead of once more when it is shown.
  set_active_sheet(index);
  grid_.select_cell(0, 0);
  commit(doc);
  // An index past the name list shows an empty sheet name rather than reading out of range.
  set_status(fmt::format("Sheet: {}", active_sheet() < sheet_names().size() ? sheet_names()[active_sheet()] : ""));
  return true;
}

// ---- Frame update steps ----

void TabrinApp::serve_operation_request(automerge::Document& doc) {
  // A queued path request from a client skips the chooser and starts, or reports, the job
  // directly.
  auto request = operations_->take_path_request();
  if (!request) return;
  AppInterchangeHost host(*this, *operations_);
  interchange_->start_or_report(doc, host, request->direction, request->format, std::move(request->path));
  repaint_ = true;
}

void TabrinApp::poll_file_chooser(automerge::Document& doc) {
  if (!operations_->chooser_open()) return;
  AppOperationHost operation_host(*this, *operations_, *interchange_, &doc);
  auto chosen = operations_->take_chosen_path(operation_host);
  // A repaint is requested on every frame that the chooser is open, whether or not it has
  // answered.
  repaint_ = true;
  if (!chosen) return;
  AppInterchangeHost host(*this, *operations_);
  interchange_->start_or_report(doc, host, chosen->direction, chosen->format, std::move(chosen->path));
}

void TabrinApp::poll_interchange(automerge::Document& doc) {
  AppInterchangeHost host(*this, *operations_);
  interchange_->poll(doc, host);
}

void TabrinApp::serve_host_go_ahead(automerge::Document& doc) {
  // The held job is released only once cancel_operation has granted a go-ahead for its invocation.
  if (!operations_->take_go_ahead()) return;
  AppInterchangeHost host(*this, *operations_);
  interchange_->release_held(doc, host);
}

}  // namespace tabrin::app
