// Entry point: fills the launch description and hands it to the runtime, which reads the command
// line, opens the window (or renders a screenshot) and runs until the program ends.
#include "app/launch.hpp"
#include "shot/render_shot.hpp"
#include "vorn_ui/launch.hpp"

int main(int argc, char** argv) {
  const auto description = tabrin::app::launch_description(tabrin::shot::render_shot);
  return vorn_ui::launch::run_or_exit(description, argc, argv);
}
