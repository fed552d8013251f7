// Opening the workbook: the one place besides loading where the document is written directly.
// A document without sheets gets "Sheet1", or the sample workbook in the screenshot mode.
#include "app/sample_workbook.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"
#include "doc/writer.hpp"

namespace tabrin::app {

void TabrinApp::open_workbook(automerge::Document& doc, std::optional<Heads> loaded_heads) {
  if (!doc::has_no_sheets(doc)) {
    set_active_sheet(doc::active_sheet(doc));
    grid_.select_cell(0, 0);
  } else if (!persistence_.persistence_off) {
    if (auto added = doc::add_default_sheet(doc, "Sheet1"); !added) set_status(added.error().message);
    set_active_sheet(0);
    grid_.select_cell(0, 0);
  } else {
    if (auto written = write_sample_workbook(doc); !written) set_status(written.error().message);
    set_active_sheet(0);
    grid_.select_cell(4, 1);  // E2
  }

  // What the file already holds: a new blank or sample workbook counts as saved (it is not
  // written until the user changes it); a merged file is saved when nothing else arrived first.
  Heads current = doc.heads();
  const Heads base = persistence_.take_load_base_heads();
  Heads saved;
  if (!loaded_heads && base.empty()) {
    saved = std::move(current);
  } else if (loaded_heads && base.empty() && *loaded_heads == current) {
    saved = std::move(*loaded_heads);
  }
  persistence_.set_saved_heads(std::move(saved));
  // The load is over: its progress message would otherwise stay in the status line.
  if (status() == "Loading workbook\xE2\x80\xA6") set_status("Ready");
  workbook_ready_ = true;
  if (workbook_gate_) workbook_gate_->open();
  repaint_ = true;
}

}  // namespace tabrin::app
