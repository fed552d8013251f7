// Where an application keeps its own files: a folder per application identifier under the user's
// data directory (user_dirs::data_home: $XDG_DATA_HOME, else ~/.local/share).
#pragma once

#include <filesystem>
#include <string_view>

#include "vorn_ui/error.hpp"

namespace vorn_ui::persist {

// The application's data folder, created when missing. Fails without a usable home or data
// directory, or for an identifier that is not a plain folder name.
Result<std::filesystem::path> open(std::string_view app_id);

}  // namespace vorn_ui::persist
