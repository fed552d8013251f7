#include "vorn_ui/persist.hpp"

#include <cstdlib>
#include <system_error>

namespace vorn_ui::persist {

Result<std::filesystem::path> open(std::string_view app_id) {
  if (app_id.empty() || app_id == "." || app_id == ".." || app_id.find('/') != std::string_view::npos ||
      app_id.find('\0') != std::string_view::npos)
    return make_error("application identifier is not a folder name: " + std::string(app_id));
  std::filesystem::path base;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data_home && *data_home == '/') {
    base = data_home;
  } else if (home && *home == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return make_error("no per-user data directory is available");
  }
  std::filesystem::path dir = base / std::string(app_id);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return make_error("could not create " + dir.string() + ": " + ec.message());
  return dir;
}

}  // namespace vorn_ui::persist
