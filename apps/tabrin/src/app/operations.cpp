// The operation protocol as the application object serves it: the protocol itself is in
// operation_protocol.cpp; here is what it does to the application (the grid, the status, the
// palette, the pending reveal, the file chooser).
#include <fmt/format.h>

#include <algorithm>

#include "actions/specs.hpp"
#include "app/tabrin_app.hpp"

namespace tabrin::app {
namespace {

std::string_view extension_of(InterchangeFormat format) {
  switch (format) {
    case InterchangeFormat::Csv: return "csv";
    case InterchangeFormat::Xlsx: return "xlsx";
    case InterchangeFormat::Ods: return "ods";
  }
  return "csv";
}

vorn_ui::portal::FileFilter filter_of(InterchangeFormat format) {
  switch (format) {
    case InterchangeFormat::Xlsx: return vorn_ui::portal::FileFilter("Excel workbook").glob("*.xlsx");
    case InterchangeFormat::Ods: return vorn_ui::portal::FileFilter("Calc spreadsheet").glob("*.ods");
    case InterchangeFormat::Csv: break;
  }
  return vorn_ui::portal::FileFilter("CSV").glob("*.csv");
}

}  // namespace

// What the protocol asks of the application, answered from its members.
class TabrinAppOperationHost final : public OperationHost {
 public:
  // `doc`: the document lent to the call the host serves; none where the call has none.
  explicit TabrinAppOperationHost(TabrinApp& app, automerge::Document* doc = nullptr) : app_(app), doc_(doc) {}

  bool interchange_busy() const override { return app_.interchange_busy(); }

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
    if (doc_) app_.open_command_palette(*doc_);
  }
  void toggle_formula_view() override { app_.toggle_formula_view(); }
  bool select_cell(model::CellPos cell) override {
    app_.repaint_ = true;
    if (doc_ && !app_.commit_open_edit(*doc_)) return false;
    app_.grid_.select_cell(cell.col, cell.row);
    return true;
  }
  void set_status(std::string status) override { app_.set_status(std::move(status)); }
  bool sheet_exists(std::string_view sheet_id) const override {
    const std::vector<SheetRecord>& records = app_.sheet_records();
    return std::any_of(records.begin(), records.end(), [&](const SheetRecord& r) { return r.id == sheet_id; });
  }
  void set_pending_reveal(std::string sheet_id, std::optional<model::CellPos> cell) override {
    app_.pending_reveal_ = PendingReveal{std::move(sheet_id), cell};
  }
  void discard_interchange() override { app_.discard_interchange(); }

 private:
  TabrinApp& app_;
  automerge::Document* doc_;
};

std::vector<std::string> TabrinApp::operation_kinds() const { return {std::string(actions::kOperationKind)}; }

vorn_ui::operation::DecodeResult TabrinApp::decode_operation(vorn_ui::State& state,
                                                             vorn_actions::OperationKind requested,
                                                             const vorn_actions::EncodedAction& encoded) {
  TabrinAppOperationHost host(*this, &state.doc());
  return app::decode_operation(operations_, host, requested, encoded);
}

vorn_ui::operation::StartResult TabrinApp::start_operation(vorn_ui::State& state,
                                                           const vorn_ui::operation::InvocationId& id,
                                                           vorn_actions::OperationKind requested,
                                                           const vorn_actions::EncodedAction& encoded) {
  TabrinAppOperationHost host(*this, &state.doc());
  return app::start_operation(operations_, host, id, requested, encoded);
}

std::optional<vorn_ui::operation::Completion> TabrinApp::cancel_operation(const vorn_ui::operation::InvocationId& id,
                                                                          bool cancel) {
  TabrinAppOperationHost host(*this);
  return app::cancel_operation(operations_, host, id, cancel);
}

std::expected<void, std::string> TabrinApp::choose_import_path(InterchangeFormat format) {
  TabrinAppOperationHost host(*this);
  return open_chooser(operations_, host, Direction::Import, format, std::nullopt);
}

std::expected<void, std::string> TabrinApp::choose_export_path(InterchangeFormat format) {
  TabrinAppOperationHost host(*this);
  return open_chooser(operations_, host, Direction::Export, format, std::nullopt);
}

std::optional<ChosenPath> TabrinApp::take_chosen_path() {
  TabrinAppOperationHost host(*this);
  return poll_chooser(operations_, host);
}

void TabrinApp::toggle_formula_view() {
  grid_.formula_view = !grid_.formula_view;
  grid_.dirty = true;
  set_status(grid_.formula_view ? "Showing formulas" : "Showing results");
  repaint_ = true;
}

}  // namespace tabrin::app
