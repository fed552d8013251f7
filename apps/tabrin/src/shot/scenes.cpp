#include "shot/scenes.hpp"

#include "app/shell_layout.hpp"

namespace tabrin::shot {

void scene_none(app::TabrinApp&, automerge::Document&) {}
void scene_file(app::TabrinApp& a, automerge::Document&) { a.toggle_toolbar_menu(app::kMenuFile); }
void scene_format(app::TabrinApp& a, automerge::Document&) { a.toggle_toolbar_menu(app::kMenuFormat); }
// The More menu exists only in a compact toolbar; in a wide window nothing opens.
void scene_more(app::TabrinApp& a, automerge::Document&) { a.toggle_toolbar_menu(app::kMenuMore); }
void scene_doc_settings(app::TabrinApp& a, automerge::Document& doc) {
  a.run_toolbar_command(doc, app::kCommandDocSettings, 0);
}
void scene_editing(app::TabrinApp& a, automerge::Document&) { a.demo_editing(); }
void scene_point_mode(app::TabrinApp& a, automerge::Document&) { a.demo_point_mode(); }
void scene_summary(app::TabrinApp& a, automerge::Document&) { a.demo_summary(); }
void scene_multiselect(app::TabrinApp& a, automerge::Document&) { a.demo_multiselect(); }
void scene_tab_menu(app::TabrinApp& a, automerge::Document&) { a.demo_tab_menu(); }
void scene_formula_bar_select(app::TabrinApp& a, automerge::Document&) { a.demo_formula_bar_select(); }
void scene_command_palette(app::TabrinApp& a, automerge::Document& doc) { a.demo_command_palette(doc); }
void scene_scrollbars(app::TabrinApp& a, automerge::Document&) { a.demo_scrollbars(); }
void scene_fill_series(app::TabrinApp& a, automerge::Document& doc) { a.demo_fill_series(doc); }
void scene_paste_formula(app::TabrinApp& a, automerge::Document& doc) { a.demo_paste_formula(doc); }
void scene_loading(app::TabrinApp& a, automerge::Document&) { a.set_loading_overlay(true); }
void scene_error(app::TabrinApp& a, automerge::Document&) { a.demo_error(); }
void scene_conflict(app::TabrinApp& a, automerge::Document&) { a.demo_conflict(); }
void scene_reduced_motion(app::TabrinApp& a, automerge::Document&) { a.demo_reduced_motion(); }
void scene_charts_comments(app::TabrinApp& a, automerge::Document& doc) { a.demo_charts_comments(doc); }

const std::vector<SceneEntry>& scene_table() {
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
  for (const auto& entry : scene_table())
    if (entry.name == *name) return entry.setup;
  return scene_none;
}

}  // namespace tabrin::shot
