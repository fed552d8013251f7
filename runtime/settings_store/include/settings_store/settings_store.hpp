// The shared settings file of every vorn application. The runtime only finds and reads it; it
// never writes it.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace settings_store {

// The settings are a few hundred bytes of JSON; a larger file is refused unread, so that a huge or
// endless file cannot hold a program's start or take its memory.
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// {config dir}/vorn/settings.json, the config dir from user_dirs::config_home ($XDG_CONFIG_HOME
// when it is an absolute path, else ~/.config); absent when no home directory is known.
std::optional<std::filesystem::path> settings_path();

// The same rule from given values of XDG_CONFIG_HOME and the home directory (nullopt = unset).
std::optional<std::filesystem::path> settings_path_from(std::optional<std::string_view> xdg_config_home,
                                                        std::optional<std::string_view> home);

// Why the settings file was not read.
struct ReadFailure {
  // What failed: "no settings location", or the path and the reason.
  std::string message;
  // There is no settings file (or no place for one): the defaults hold and nobody needs telling.
  bool missing = false;
};

// The whole settings file as text. Only a regular file of at most kMaxSettingsBytes is read; the
// file is opened without waiting, so a named pipe or a device in its place is refused at once.
std::expected<std::string, ReadFailure> read_settings();
std::expected<std::string, ReadFailure> read_settings_at(const std::filesystem::path& path);

}  // namespace settings_store
