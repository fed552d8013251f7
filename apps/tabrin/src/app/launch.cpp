/*
 * Connects the application to the launcher: the screenshot scene names, the window's defaults, how
 * the app is built and how outside actions are registered. `launch_description` makes one workbook
 * gate and one edit journal and hands the same pair both to the app, which opens the gate, and to
 * the action handler. That handler refuses actions until the gate is open and records each applied
 * edit in the journal.
 */
#include "app/launch.hpp"

#include "actions/action.hpp"
#include "actions/dispatch.hpp"
#include "actions/specs.hpp"
#include "app/save_ledger.hpp"
#include "app/tabrin_app.hpp"
#include "doc/apply.hpp"
#include "vorn_ui/persist.hpp"

namespace tabrin::app {

// Built once on first call and then returned by reference.
const std::vector<std::string>& shot_scene_names() {
  static const std::vector<std::string> names{
      "file",        "format",      "more",           "docsettings", "editing",    "pointmode", "summary",
      "multiselect", "tabmenu",     "fbarselect",     "commandpalette", "fillseries", "scrollbars",
      "pasteformula", "loading",    "error",          "conflict",    "reducedmotion", "charts", "comments"};
  return names;
}

std::unique_ptr<vorn_ui::widget::Widget> create_app() { return std::make_unique<TabrinApp>(); }

std::unique_ptr<vorn_ui::widget::Widget> create_app(std::shared_ptr<WorkbookGate> gate,
                                                    std::shared_ptr<EditJournal> journal,
                                                    std::shared_ptr<const persistence::WorkbookLock> lock) {
  persistence::Coordinator::Platform platform;
  platform.lock = std::move(lock);
  auto app = std::make_unique<TabrinApp>(std::move(platform));
  app->set_workbook_gate(std::move(gate));
  app->set_edit_journal(std::move(journal));
  return app;
}

// In this variant every action is applied, with no gate and no journal.
void register_actions(vorn_ui::app::App& application) {
  // Actions from other clients arrive as JSON under "tabrin.action" and are applied by the same
  // validate-then-apply step as the shell's own.
  actions::register_actions(application.action_registry_mut(),
                            [](automerge::Document& doc, const actions::TabrinAction& a) {
                              return doc::apply_action(doc, a);
                            });
}

void register_actions(vorn_ui::app::App& application, std::shared_ptr<const WorkbookGate> gate,
                      std::shared_ptr<EditJournal> journal) {
  actions::register_actions(
      application.action_registry_mut(),
      [gate = std::move(gate), journal = std::move(journal)](
          automerge::Document& doc,
          const actions::TabrinAction& a) -> std::expected<void, vorn_actions::ActionError> {
        // A null gate means actions are never refused.
        if (gate && !gate->is_open()) {
          return std::unexpected(vorn_actions::ActionError::refused(std::string(kWorkbookStillOpening)));
        }
        auto applied = doc::apply_action(doc, a);
        // Only successful applies are journalled, and the description is taken from the document
        // after the edit.
        if (applied && journal) journal->applied(describe_edit(a, doc));
        return applied;
      });
}

std::pair<std::uint32_t, std::uint32_t> default_window_size() { return {1280, 800}; }

bool launch_option_enabled() { return true; }

vorn_ui::launch::LaunchDescription launch_description(vorn_ui::launch::ShotCallback render_shot,
                                                      std::shared_ptr<const persistence::WorkbookLock> lock) {
  vorn_ui::launch::LaunchDescription d;
  d.app_id = std::string(kAppId);
  d.shot_scenes = shot_scene_names();
  auto gate = std::make_shared<WorkbookGate>();
  auto journal = std::make_shared<EditJournal>();
  // Both closures capture the same shared pointers, so the app and the action handler see one gate
  // and one journal.
  d.create_app = [gate, journal, lock = std::move(lock)] { return create_app(gate, journal, lock); };
  d.render_shot = std::move(render_shot);
  d.register_actions = [gate, journal](vorn_ui::app::App& application) {
    register_actions(application, gate, journal);
  };
  d.default_window_size = default_window_size;
  d.launch_option_enabled = launch_option_enabled;
  d.persist_open = vorn_ui::persist::open;
  d.flags = {1, 0, 1, 1};
  return d;
}

}  // namespace tabrin::app
