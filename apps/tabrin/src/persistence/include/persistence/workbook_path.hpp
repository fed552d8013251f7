// Where the workbook file lives: {data dir}/vorn/tabrin/workbook.automerge.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tabrin::persistence {

// The data dir is user_dirs::data_home: $XDG_DATA_HOME when it is an absolute path, else the
// per-user data directory (~/.local/share); none when neither is known.
std::optional<std::filesystem::path> workbook_path();

// The same rule from given values (nullopt = unset), for tests.
std::optional<std::filesystem::path> workbook_path_from(std::optional<std::string_view> xdg_data_home,
                                                        std::optional<std::string_view> home);

}  // namespace tabrin::persistence
