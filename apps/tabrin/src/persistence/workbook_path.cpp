/*
 * Works out where the workbook file lives under the user data directory, from given environment
 * values or from the process's own, and returns none when no base directory can be resolved.
 */
#include "persistence/workbook_path.hpp"

#include "user_dirs/user_dirs.hpp"

namespace tabrin::persistence {

namespace {

// Both entry points share this suffix, so for the same base they always yield the same file.
std::filesystem::path workbook_in(const std::filesystem::path& data_dir) {
  return data_dir / "vorn" / "tabrin" / "workbook.automerge";
}

}  // namespace

std::optional<std::filesystem::path> workbook_path_from(std::optional<std::string_view> xdg_data_home,
                                                        std::optional<std::string_view> home) {
  auto base = user_dirs::resolve(xdg_data_home, home, user_dirs::kDataFallback);
  if (!base) return std::nullopt;
  return workbook_in(*base);
}

std::optional<std::filesystem::path> workbook_path() {
  auto base = user_dirs::data_home();
  if (!base) return std::nullopt;
  return workbook_in(*base);
}

}  // namespace tabrin::persistence
