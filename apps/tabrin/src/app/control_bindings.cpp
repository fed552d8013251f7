// Control bindings: activating a control named in the accessibility tree runs what a pointer
// press on that control runs; a focus request only moves the focus there. While the command
// palette is open its own bindings stand in.
#include <algorithm>
#include <string_view>
#include <vector>

#include "app/tabrin_app.hpp"

namespace tabrin::app {

namespace {

constexpr std::string_view kTabPrefix = "tabrin.tab:";
constexpr std::string_view kAnnotationPrefix = "tabrin.annotation:";

std::vector<std::string_view> split_colons(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto colon = text.find(':');
    parts.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return parts;
    text.remove_prefix(colon + 1);
  }
}

}  // namespace

bool TabrinApp::bound_controls(vorn_ui::State& state, std::string_view id,
                               vorn_ui::controls::ActivationRequest request) {
  using vorn_ui::controls::ActivationRequest;
  if (request != ActivationRequest::Activate && request != ActivationRequest::Focus) return false;
  // Controls edit the workbook: an assistive client waits for it to open like every other client.
  if (!workbook_ready_) return false;
  automerge::Document& doc = state.doc();
  if (request == ActivationRequest::Focus) return focus_control(doc, id);
  // An activation is an input like a click: a deletion's question waits only for its own control.
  struct InputScope {
    TabrinApp& app;
    explicit InputScope(TabrinApp& a) : app(a) { app.begin_input(); }
    ~InputScope() { app.end_input(); }
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;
  } input{*this};

  // The palette's rows are the palette's own: a press chooses the row as a click on it would, so
  // that a destructive one asks first and runs on the next press. A row of a palette that has
  // closed since runs nothing.
  if (id.starts_with(vorn_ui::CommandPalette::kRowControlPrefix)) {
    if (!palette_.activate_control(id)) set_status("That command palette row is no longer shown");
    repaint_ = true;
    return true;
  }

  const auto toggle_menu = [&](ToolbarMenu menu) {
    // A control opens its menu in place of whatever else was open, or closes it.
    const ToolbarMenu open = menus_.open_menu();
    menus_.close_all();
    if (open != menu) menus_.toggle_menu(menu);
    layout_menus();
    repaint_ = true;
    return true;
  };
  if (id == "tabrin.toolbar.file") return toggle_menu(ToolbarMenu::File);
  if (id == "tabrin.toolbar.format") return toggle_menu(ToolbarMenu::Format);
  if (id == "tabrin.toolbar.more") return toggle_menu(ToolbarMenu::More);
  if (id == "tabrin.toolbar.autosum") {
    run_toolbar_command(doc, ShellCommand::AutoSum);
    return true;
  }
  if (id == "tabrin.toolbar.settings") {
    run_toolbar_command(doc, ShellCommand::DocSettings);
    return true;
  }
  if (id == "tabrin.toolbar.formula-view") {
    toggle_formula_view();
    return true;
  }
  if (id == "tabrin.name-box") {
    focus_name_box(doc);
    return true;
  }
  if (id == "tabrin.formula-bar") {
    grid_.edit_active_cell();
    repaint_ = true;
    return true;
  }
  if (id == "tabrin.new-sheet") {
    add_sheet(doc);
    return true;
  }

  if (id.starts_with(kTabPrefix)) {
    const std::string_view sheet_id = id.substr(kTabPrefix.size());
    for (std::size_t i = 0; i < sheet_records().size(); ++i) {
      if (sheet_records()[i].id != sheet_id) continue;
      switch_sheet(doc, i);
      repaint_ = true;
      return true;
    }
  }
  if (!id.starts_with(kAnnotationPrefix)) return false;

  // "kind:identity:verb", with the identity one of the active sheet's charts or threads.
  const auto parts = split_colons(id.substr(kAnnotationPrefix.size()));
  if (parts.size() != 3) return false;
  const std::string_view kind = parts[0], target = parts[1], verb = parts[2];
  using Kind = AnnotationCommand::Kind;
  std::optional<AnnotationCommand> command;
  if (kind == "chart") {
    const auto chart = std::find_if(charts().begin(), charts().end(),
                                    [&](const doc::ChartRecord& c) { return c.chart_id == target; });
    if (chart == charts().end()) return false;
    if (verb == "open") {
      command = AnnotationCommand::make(Kind::OpenAnchor, chart->chart_id, model::CellPos{chart->c0, chart->r0});
    } else if (verb == "edit") {
      command = AnnotationCommand::make(Kind::EditChart, chart->chart_id);
    } else if (verb == "delete") {
      command = AnnotationCommand::make(Kind::DeleteChart, chart->chart_id);
    }
  } else if (kind == "comment") {
    const auto thread = std::find_if(comments().begin(), comments().end(),
                                     [&](const doc::CommentRecord& c) { return c.comment_id == target; });
    if (thread == comments().end()) return false;
    if (verb == "open") {
      command = AnnotationCommand::make(Kind::OpenAnchor, thread->comment_id, model::CellPos{thread->c0, thread->r0});
    } else if (verb == "reply") {
      command = AnnotationCommand::make(Kind::ReplyComment, thread->comment_id);
    } else if (verb == "edit") {
      command = AnnotationCommand::make(Kind::EditComment, thread->comment_id);
    } else if (verb == "delete") {
      command = AnnotationCommand::make(Kind::DeleteComment, thread->comment_id);
    } else if (verb == "toggle") {
      command = AnnotationCommand::make(Kind::SetResolved, thread->comment_id, {}, !thread->resolved);
    }
  }
  if (!command) return false;
  run_annotation_command(doc, *command);
  return true;
}

bool TabrinApp::focus_control(automerge::Document& doc, std::string_view id) {
  // An open editor keeps the focus: moving it would have to keep or drop what is being typed.
  if (grid_.editor || name_box_ || tab_rename_) return grid_.editor && id == "tabrin.formula-bar";
  if (id == "tabrin.name-box") {
    focus_name_box(doc);
    access_focus_.reset();
    return true;
  }
  if (id == "tabrin.formula-bar") {
    grid_.edit_active_cell();
    access_focus_.reset();
    repaint_ = true;
    return true;
  }
  if (id.starts_with(kTabPrefix)) {
    // A tab takes the focus and shows its sheet.
    const std::string_view sheet_id = id.substr(kTabPrefix.size());
    for (std::size_t i = 0; i < sheet_records().size(); ++i) {
      if (sheet_records()[i].id != sheet_id) continue;
      if (!switch_sheet(doc, i)) return false;
      access_focus_ = std::string(id);
      repaint_ = true;
      return true;
    }
    return false;
  }
  // Any other focusable control (a button) only becomes the focused node.
  const auto tree = accessibility_tree();
  const vorn_ui::AccessNode* node = tree ? tree->find_control(id) : nullptr;
  if (!node || !node->states.focusable) return false;
  access_focus_ = std::string(id);
  repaint_ = true;
  return true;
}

std::vector<vorn_ui::controls::ControlBinding> TabrinApp::control_action_bindings() const {
  if (palette_.is_open()) return palette_.control_action_bindings();
  return {};
}

}  // namespace tabrin::app
