// The shared settings file of every vorn application. The runtime only finds and reads it; it
// never writes it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace settings_store {

// {config dir}/vorn/settings.json, the config dir from user_dirs::config_home ($XDG_CONFIG_HOME
// when it is an absolute path, else ~/.config); absent when no home directory is known.
std::optional<std::filesystem::path> settings_path();

// The same rule from given values of XDG_CONFIG_HOME and the home directory (nullopt = unset).
std::optional<std::filesystem::path> settings_path_from(std::optional<std::string_view> xdg_config_home,
                                                        std::optional<std::string_view> home);

// The whole settings file as text; the error names what failed ("no settings location", or the
// path and the system's reason).
std::expected<std::string, std::string> read_settings();
std::expected<std::string, std::string> read_settings_at(const std::filesystem::path& path);

}  // namespace settings_store
