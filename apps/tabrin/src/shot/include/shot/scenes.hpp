// The screenshot scenes: a fixed table of names and the set-ups that put a freshly opened sample
// workbook into the state each scene shows.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/tabrin_app.hpp"
#include "automerge/document.hpp"

namespace tabrin::shot {

using SceneSetup = void (*)(app::TabrinApp& app, automerge::Document& doc);

struct SceneEntry {
  std::string_view name;
  SceneSetup setup;
};

// In the order names are searched.
const std::vector<SceneEntry>& scene_table();
// The set-up of a scene, matched exactly; an absent or unknown name gives scene_none.
SceneSetup find_scene(std::optional<std::string_view> name);

void scene_none(app::TabrinApp& app, automerge::Document& doc);
void scene_file(app::TabrinApp& app, automerge::Document& doc);
void scene_format(app::TabrinApp& app, automerge::Document& doc);
void scene_more(app::TabrinApp& app, automerge::Document& doc);
void scene_doc_settings(app::TabrinApp& app, automerge::Document& doc);
void scene_editing(app::TabrinApp& app, automerge::Document& doc);
void scene_point_mode(app::TabrinApp& app, automerge::Document& doc);
void scene_summary(app::TabrinApp& app, automerge::Document& doc);
void scene_multiselect(app::TabrinApp& app, automerge::Document& doc);
void scene_tab_menu(app::TabrinApp& app, automerge::Document& doc);
void scene_formula_bar_select(app::TabrinApp& app, automerge::Document& doc);
void scene_command_palette(app::TabrinApp& app, automerge::Document& doc);
void scene_scrollbars(app::TabrinApp& app, automerge::Document& doc);
void scene_fill_series(app::TabrinApp& app, automerge::Document& doc);
void scene_paste_formula(app::TabrinApp& app, automerge::Document& doc);
void scene_loading(app::TabrinApp& app, automerge::Document& doc);
void scene_error(app::TabrinApp& app, automerge::Document& doc);
void scene_conflict(app::TabrinApp& app, automerge::Document& doc);
void scene_reduced_motion(app::TabrinApp& app, automerge::Document& doc);
void scene_charts_comments(app::TabrinApp& app, automerge::Document& doc);

}  // namespace tabrin::shot
