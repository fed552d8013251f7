// What the program hands the runtime at start: the launch description and its callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/edit_journal.hpp"
#include "app/workbook_gate.hpp"
#include "persistence/workbook_lock.hpp"
#include "vorn_ui/app.hpp"
#include "vorn_ui/launch.hpp"
#include "vorn_ui/widget.hpp"

namespace tabrin::app {

inline constexpr std::string_view kAppId = "dev.vorn.tabrin";

// The screenshot scenarios the runtime offers, in order.
const std::vector<std::string>& shot_scene_names();

// Builds the application object for the runtime.
std::unique_ptr<vorn_ui::widget::Widget> create_app();
// The same, opening `gate` when its workbook opens and taking the edits `journal` notes; with
// `lock`, the workbook is read from and saved into the folder that lock holds.
std::unique_ptr<vorn_ui::widget::Widget> create_app(std::shared_ptr<WorkbookGate> gate,
                                                    std::shared_ptr<EditJournal> journal = nullptr,
                                                    std::shared_ptr<const persistence::WorkbookLock> lock = nullptr);
// Registers the decoder of "tabrin.action" payloads in the runtime's action registry.
void register_actions(vorn_ui::app::App& application);
// The same, refusing every action with kWorkbookStillOpening until `gate` is open, and noting
// every applied action in `journal` (when given) for the application.
void register_actions(vorn_ui::app::App& application, std::shared_ptr<const WorkbookGate> gate,
                      std::shared_ptr<EditJournal> journal = nullptr);
std::pair<std::uint32_t, std::uint32_t> default_window_size();
bool launch_option_enabled();

// The whole launch description; `render_shot` is the screenshot callback (none: no shot mode). Its
// application and its action decoder share one gate: clients' actions wait for the workbook; and
// one journal: the application learns of every edit the decoder applied. `lock` is the window's
// workbook lock, through whose folder the application reads and saves the workbook.
vorn_ui::launch::LaunchDescription launch_description(
    vorn_ui::launch::ShotCallback render_shot, std::shared_ptr<const persistence::WorkbookLock> lock = nullptr);

}  // namespace tabrin::app
