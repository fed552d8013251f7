/*
 * Each scene set-up drives the app and its grid the way user input would, putting a freshly opened
 * sample workbook into one visible state. scene_table maps the command-line names to these
 * functions, and find_scene picks one, falling back to scene_none. View-only scenes end by
 * requesting a repaint or poking the status. Scenes that write cells, charts or comments pass the
 * document to the app and end with commit.
 */
#include "shot/scenes.hpp"

#include <cstdint>
#include <string>

#include "app/shell_layout.hpp"

namespace tabrin::shot {

void scene_none(app::TabrinApp&, automerge::Document&) {}
void scene_file(app::TabrinApp& a, automerge::Document&) { a.toggle_toolbar_menu(app::ToolbarMenu::File); }
void scene_format(app::TabrinApp& a, automerge::Document&) { a.toggle_toolbar_menu(app::ToolbarMenu::Format); }
// The More menu exists only in a compact toolbar; in a wide window nothing opens.
void scene_more(app::TabrinApp& a, automerge::Document&) { a.toggle_toolbar_menu(app::ToolbarMenu::More); }
void scene_doc_settings(app::TabrinApp& a, automerge::Document& doc) {
  a.run_toolbar_command(doc, app::ShellCommand::DocSettings);
}
// The scenes below put the window into a state a user reaches by hand (a cell being edited, a
// formula being pointed, a selection with its summary, charts and comments on the sheet, and so
// on). They run after the sample workbook has opened, on the sample's cells.
namespace {

// Cells of the sample workbook the scenes use, zero-based.
constexpr std::uint32_t kColB = 1, kColC = 2, kColD = 3, kColE = 4, kColF = 5;

}  // namespace

void scene_editing(app::TabrinApp& a, automerge::Document&) {
  // Edits whichever cell is active; after the sample opens, that is E2.
  a.grid().edit_active_cell();
  a.request_repaint();
}

void scene_point_mode(app::TabrinApp& a, automerge::Document&) {
  grid::GridView& grid = a.grid();
  // Row 9 zero-based is row 10, so the edit starts in C10 with "=", points at B2, types "+" and
  // points at C2.
  grid.select_cell(kColC, 9);
  grid.begin_edit(std::string("="));
  grid.point_at(kColB, 1);
  grid.insert_text("+");
  grid.point_at(kColC, 1);
  a.request_repaint();
}

void scene_summary(app::TabrinApp& a, automerge::Document&) {
  // Rows 1 to 5 zero-based select B2:B6; poking the status makes the status bar show the
  // selection's summary.
  a.grid().select_range(kColB, 1, kColB, 5);
  a.poke_status();
}

void scene_multiselect(app::TabrinApp& a, automerge::Document&) {
  a.grid().select_range(kColB, 1, kColB, 5);
  // add_range keeps B2:B6 and adds E2:E7 as a second range, so the summary covers two separate
  // ranges.
  a.grid().add_range(kColE, 1, kColE, 6);
  a.poke_status();
}

// Opens the menu of the first sheet tab, index 0.
void scene_tab_menu(app::TabrinApp& a, automerge::Document&) { a.open_tab_menu(0); }

void scene_formula_bar_select(app::TabrinApp& a, automerge::Document&) {
  grid::GridView& grid = a.grid();
  grid.select_cell(kColE, 1);
  grid.edit_active_cell();
  // Puts the caret at 5, then moves it to 10 with the flag set, leaving a span of the edit text
  // between the two positions.
  grid.set_editor_caret(5, false);
  grid.set_editor_caret(10, true);
  a.request_repaint();
}

void scene_command_palette(app::TabrinApp& a, automerge::Document& doc) { a.open_command_palette(doc); }

void scene_scrollbars(app::TabrinApp& a, automerge::Document&) {
  // Scrolls 540 across and 260 down; render_frame has laid out the grid already, so the scroll is
  // clamped to its real size.
  a.grid().scroll_by(540, 260);
  a.request_repaint();
}

void scene_fill_series(app::TabrinApp& a, automerge::Document& doc) {
  // A small table below the sample's data, typed as a user would type it.
  const std::vector<grid::GridInput> typed{
      grid::GridInput::cell("Fill demo", 0, 14), grid::GridInput::cell("Count", kColB, 14),
      grid::GridInput::cell("Weekday", kColC, 14), grid::GridInput::cell("Task", kColD, 14),
      grid::GridInput::cell("1", kColB, 15),         grid::GridInput::cell("2", kColB, 16),
      grid::GridInput::cell("Mon", kColC, 15),       grid::GridInput::cell("Task 1", kColD, 15)};
  // All eight inputs go in one batch. Rows 14 to 16 zero-based are sheet rows 15 to 17: headers in
  // A15:D15, 1 and 2 in B16:B17, and "Mon" and "Task 1" in C16 and D16.
  a.apply_typed_inputs(doc, typed);

  // Numbers continue their step; the weekday and the numbered text continue their series.
  grid::GridView& grid = a.grid();
  // Two seed cells give the numbers a step of 1. Filling to row 20 extends them to B21, so the
  // column reads 1 to 6.
  grid.select_range(kColB, 15, kColB, 16);
  grid.fill_to(kColB, 20);
  a.fill_series(doc);
  // The weekday and task columns each have a single seed cell, so each is filled from its own
  // one-cell selection.
  for (const std::uint32_t col : {kColC, kColD}) {
    grid.select_cell(col, 15);
    grid.fill_to(col, 20);
    a.fill_series(doc);
  }
  // Reselects the filled B16:B21 so that the frame shows that range selected.
  grid.select_range(kColB, 15, kColB, 20);
  a.commit(doc);
  a.request_repaint();
}

void scene_paste_formula(app::TabrinApp& a, automerge::Document& doc) {
  a.grid().select_cell(kColE, 1);
  // Copies E2 and pastes it into F2, so any relative references in E2's formula shift by one
  // column.
  a.copy_selection(false);
  a.grid().select_cell(kColF, 1);
  a.paste(doc);
  // Selecting F2 again makes it the active cell in the frame, whatever selection the paste left.
  a.grid().select_cell(kColF, 1);
  a.commit(doc);
  a.request_repaint();
}

void scene_loading(app::TabrinApp& a, automerge::Document&) { a.set_loading_overlay(true); }

void scene_error(app::TabrinApp& a, automerge::Document&) {
  // Only the status text is set; no import runs.
  a.set_status("Excel import failed: the workbook is password protected");
  a.poke_status();
}

void scene_conflict(app::TabrinApp& a, automerge::Document&) {
  a.set_status("Budget was updated by a collaborator; showing the latest value");
  a.poke_status();
}

void scene_reduced_motion(app::TabrinApp& a, automerge::Document&) {
  // Reduced motion is switched on before the status message, so the message is shown under that
  // setting.
  a.set_reduced_motion(true);
  a.set_status("Changes saved");
  a.poke_status();
}

void scene_charts_comments(app::TabrinApp& a, automerge::Document& doc) {
  // The sheet index and its id both come from the active sheet, so every action below targets the
  // sheet on screen.
  const std::size_t sheet = a.active_sheet();
  const std::string sheet_id = a.sheet_id_at(sheet);
  // With the flag false the chart kind is "column", and with it true it is "line". That gives a
  // column chart over B2:E6 and a line chart over B2:D6.
  a.dispatch(doc, actions::TabrinAction::new_chart(sheet, sheet_id, "Quarterly spend", false, kColB, 1, kColE, 6));
  a.dispatch(doc, actions::TabrinAction::new_chart(sheet, sheet_id, "Monthly trend", true, kColB, 1, kColD, 6));

  const actions::TabrinAction comment = actions::TabrinAction::put_comment(
      sheet, sheet_id, kColB, 1, kColE, 1, "Alex", "Check the rent increase before sending this budget.");
  // The builder generates the comment id. Reading it before dispatch lets the reply and the
  // resolve target the same thread. If the action were not a PutComment, the scene would stop with
  // only the charts added.
  const auto* put = comment.get_if<actions::TabrinAction::PutComment>();
  if (!put) return;
  const std::string comment_id = put->comment_id;
  a.dispatch(doc, comment);
  a.dispatch(doc, actions::TabrinAction::reply_comment(sheet, sheet_id, comment_id, "Sam", "I will verify the change."));
  a.dispatch(doc, actions::TabrinAction::SetCommentResolved{sheet, sheet_id, comment_id, true});
  a.commit(doc);
  a.set_status("2 charts and 1 resolved comment thread added");
  a.poke_status();
}

const std::vector<SceneEntry>& scene_table() {
  // Built once on first use. "charts" and "comments" both lead to the same set-up.
  static const std::vector<SceneEntry> table{
      {"file", scene_file},
      {"format", scene_format},
      {"more", scene_more},
      {"docsettings", scene_doc_settings},
      {"editing", scene_editing},
      {"pointmode", scene_point_mode},
      {"summary", scene_summary},
      {"multiselect", scene_multiselect},
      {"tabmenu", scene_tab_menu},
      {"fbarselect", scene_formula_bar_select},
      {"commandpalette", scene_command_palette},
      {"scrollbars", scene_scrollbars},
      {"fillseries", scene_fill_series},
      {"pasteformula", scene_paste_formula},
      {"loading", scene_loading},
      {"error", scene_error},
      {"conflict", scene_conflict},
      {"reducedmotion", scene_reduced_motion},
      {"charts", scene_charts_comments},
      {"comments", scene_charts_comments},
  };
  return table;
}

SceneSetup find_scene(std::optional<std::string_view> name) {
  if (!name) return scene_none;
  // The first exact, case-sensitive match wins. A name not in the table falls through to
  // scene_none.
  for (const auto& entry : scene_table())
    if (entry.name == *name) return entry.setup;
  return scene_none;
}

}  // namespace tabrin::shot
