/*
 * Gives each application its own folder under the per-user data directory, creating it on first
 * use and reporting any failure as an error text.
 */
#include "vorn_ui/persist.hpp"

#include <system_error>

#include "user_dirs/user_dirs.hpp"

namespace vorn_ui::persist {

Result<std::filesystem::path> open(std::string_view app_id) {
  if (app_id.empty() || app_id == "." || app_id == ".." || app_id.find('/') != std::string_view::npos ||
      app_id.find('\0') != std::string_view::npos)
    return make_error("application identifier is not a folder name: " + std::string(app_id));
  const auto base = user_dirs::data_home();
  if (!base) return make_error("no per-user data directory is available");
  std::filesystem::path dir = *base / std::string(app_id);
  std::error_code ec;
  // An existing folder is not an error, so repeated calls return the same path.
  std::filesystem::create_directories(dir, ec);
  if (ec) return make_error("could not create " + dir.string() + ": " + ec.message());
  return dir;
}

}  // namespace vorn_ui::persist
