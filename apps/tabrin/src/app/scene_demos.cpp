// The states the screenshot mode shows besides what menus and commands already open: each one puts
// the window into a state a user reaches by hand (a cell being edited, a formula being pointed,
// a selection with its summary, charts and comments on the sheet, and so on). They run after the
// sample workbook has opened, on the sample's cells.
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"

namespace tabrin::app {

namespace {

// Cells of the sample workbook the scenes use, zero-based.
constexpr std::uint32_t kColB = 1, kColC = 2, kColD = 3, kColE = 4, kColF = 5;

}  // namespace

void TabrinApp::demo_editing() {
  grid_.edit_active_cell();
  repaint_ = true;
}

void TabrinApp::demo_point_mode() {
  grid_.select_cell(kColC, 9);
  grid_.begin_edit(std::string("="));
  grid_.point_at(kColB, 1);
  grid_.insert_text("+");
  grid_.point_at(kColC, 1);
  repaint_ = true;
}

void TabrinApp::demo_summary() {
  grid_.select_range(kColB, 1, kColB, 5);
  poke_status();
}

void TabrinApp::demo_multiselect() {
  grid_.select_range(kColB, 1, kColB, 5);
  grid_.add_range(kColE, 1, kColE, 6);
  poke_status();
}

void TabrinApp::demo_tab_menu() { open_tab_menu(0); }

void TabrinApp::demo_formula_bar_select() {
  grid_.select_cell(kColE, 1);
  grid_.edit_active_cell();
  grid_.set_editor_caret(5, false);
  grid_.set_editor_caret(10, true);
  repaint_ = true;
}

void TabrinApp::demo_command_palette(automerge::Document& doc) { open_command_palette(doc); }

void TabrinApp::demo_scrollbars() {
  grid_.scroll_by(540, 260);
  repaint_ = true;
}

void TabrinApp::demo_fill_series(automerge::Document& doc) {
  // A small table below the sample's data, typed as a user would type it.
  const std::vector<grid::GridInput> typed{
      grid::GridInput::cell("Fill demo", 0, 14), grid::GridInput::cell("Count", kColB, 14),
      grid::GridInput::cell("Weekday", kColC, 14), grid::GridInput::cell("Task", kColD, 14),
      grid::GridInput::cell("1", kColB, 15),         grid::GridInput::cell("2", kColB, 16),
      grid::GridInput::cell("Mon", kColC, 15),       grid::GridInput::cell("Task 1", kColD, 15)};
  apply_typed_inputs(doc, typed);

  // Numbers continue their step; the weekday and the numbered text continue their series.
  grid_.select_range(kColB, 15, kColB, 16);
  grid_.fill_to(kColB, 20);
  fill_series(doc);
  for (const std::uint32_t col : {kColC, kColD}) {
    grid_.select_cell(col, 15);
    grid_.fill_to(col, 20);
    fill_series(doc);
  }
  grid_.select_range(kColB, 15, kColB, 20);
  commit(doc);
  repaint_ = true;
}

void TabrinApp::demo_paste_formula(automerge::Document& doc) {
  grid_.select_cell(kColE, 1);
  copy_selection(false);
  grid_.select_cell(kColF, 1);
  paste(doc);
  grid_.select_cell(kColF, 1);
  commit(doc);
  repaint_ = true;
}

void TabrinApp::demo_error() {
  status_ = "Excel import failed: the workbook is password protected";
  poke_status();
}

void TabrinApp::demo_conflict() {
  status_ = "Budget was updated by a collaborator; showing the latest value";
  poke_status();
}

void TabrinApp::demo_reduced_motion() {
  set_reduced_motion(true);
  status_ = "Changes saved";
  poke_status();
}

void TabrinApp::demo_charts_comments(automerge::Document& doc) {
  const std::string sheet_id = sheet_id_at(active_sheet_);
  dispatch(doc, actions::TabrinAction::new_chart(active_sheet_, sheet_id, "Quarterly spend", false, kColB, 1, kColE, 6));
  dispatch(doc, actions::TabrinAction::new_chart(active_sheet_, sheet_id, "Monthly trend", true, kColB, 1, kColD, 6));

  const actions::TabrinAction comment = actions::TabrinAction::put_comment(
      active_sheet_, sheet_id, kColB, 1, kColE, 1, "Alex", "Check the rent increase before sending this budget.");
  const auto* put = comment.get_if<actions::TabrinAction::PutComment>();
  if (!put) return;
  const std::string comment_id = put->comment_id;
  dispatch(doc, comment);
  dispatch(doc, actions::TabrinAction::reply_comment(active_sheet_, sheet_id, comment_id, "Sam",
                                                     "I will verify the change."));
  dispatch(doc, actions::TabrinAction::SetCommentResolved{active_sheet_, sheet_id, comment_id, true});
  commit(doc);
  status_ = "2 charts and 1 resolved comment thread added";
  poke_status();
}

}  // namespace tabrin::app
