// The application's side of workbook persistence: the coordinator starts the workers and judges
// their results; here the results open the workbook or bring a loaded file's sheets in.
#include <fmt/format.h>

#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"

namespace tabrin::app {

void TabrinApp::start_workbook_save(automerge::Document& doc) {
  const std::string before = status_;
  persistence_.start_save(doc, workbook_ready_, status_);
  if (status_ != before) repaint_ = true;
}

void TabrinApp::poll_persistence(automerge::Document& doc) {
  // A file that arrives after another client already changed the live document cannot be merged
  // as the document's start: its sheets come in as new sheets through one import action.
  const persistence::ImportLoaded import_loaded = [this](automerge::Document& loaded,
                                                         automerge::Document& live) -> std::expected<void, std::string> {
    const model::Currency currency = effective_currency();
    std::vector<actions::InterchangeSheetInput> sheets;
    const std::vector<std::string> names = doc::sheet_names(loaded);
    for (std::size_t pos = 0; pos < names.size(); ++pos) {
      const doc::SheetData data = doc::read_sheet(loaded, pos, currency);
      actions::InterchangeSheetInput sheet{names[pos], {}};
      for (const auto& [coord, raw] : data.raw) {
        std::optional<model::CellFormat> format;
        if (auto it = data.formats.find(coord); it != data.formats.end()) format = it->second;
        sheet.cells.push_back(actions::CellInput{coord.col, coord.row, raw, format});
      }
      for (const auto& [coord, format] : data.formats) {
        if (!data.raw.contains(coord)) sheet.cells.push_back(actions::CellInput{coord.col, coord.row, "", format});
      }
      sheets.push_back(std::move(sheet));
    }
    std::uint64_t cell_count = 0;
    auto result = dispatch_action(live, actions::TabrinAction::import_sheets(std::move(sheets), cell_count));
    if (!result) return std::unexpected(result.error().display());
    return {};
  };

  const std::string before = status_;
  auto polled = persistence_.poll(doc, workbook_ready_, status_, import_loaded);
  if (status_ != before) repaint_ = true;
  switch (polled.open) {
    case persistence::OpenRequest::None:
      break;
    case persistence::OpenRequest::WithoutLoadedHeads:
      if (!workbook_ready_) open_workbook(doc, std::nullopt);
      break;
    case persistence::OpenRequest::WithLoadedHeads:
      if (!workbook_ready_) open_workbook(doc, std::move(polled.loaded_heads));
      break;
  }
}

}  // namespace tabrin::app
