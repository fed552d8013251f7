// Entry point: fills the launch description and hands it to the runtime, which reads the command
// line, opens the window (or renders a screenshot) and runs until the program ends.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/launch.hpp"
#include "persistence/workbook_lock.hpp"
#include "persistence/workbook_path.hpp"
#include "shot/render_shot.hpp"
#include "vorn_ui/launch.hpp"

int main(int argc, char** argv) {
  // A window reads and writes the workbook file, so it first takes the workbook's lock and keeps
  // it until the process ends: a second window on the same workbook would save over this one's
  // edits. It reads and saves the workbook through the folder the lock holds. A screenshot touches
  // no workbook and takes no lock.
  std::shared_ptr<const tabrin::persistence::WorkbookLock> lock;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (std::holds_alternative<vorn_ui::launch::WindowMode>(vorn_ui::launch::parse_command_line(args))) {
    auto taken = tabrin::persistence::lock_for_window(tabrin::persistence::workbook_path());
    if (!taken) {
      std::fprintf(stderr, "%s\n", taken.error().message.c_str());
      return 1;
    }
    if (taken->warning) std::fprintf(stderr, "%s\n", taken->warning->c_str());
    if (taken->lock) lock = std::make_shared<const tabrin::persistence::WorkbookLock>(std::move(*taken->lock));
  }
  const auto description = tabrin::app::launch_description(tabrin::shot::render_shot, lock);
  return vorn_ui::launch::run_or_exit(description, argc, argv);
}
