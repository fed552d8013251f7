// The per-user directories of the XDG base directory rules, resolved in one place for the whole
// runtime and every application on it:
// - data:   $XDG_DATA_HOME when it is an absolute path, else {home}/.local/share;
// - config: $XDG_CONFIG_HOME when it is an absolute path, else {home}/.config.
// An unset, empty or relative variable is ignored (the rules call a relative one invalid). The home
// directory is $HOME when it is an absolute path, else the account's entry in the password
// database. Without either, there is no directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace user_dirs {

std::optional<std::filesystem::path> data_home();
std::optional<std::filesystem::path> config_home();

// The home directory as described above.
std::optional<std::filesystem::path> home();

// The rule from given values (nullopt = unset): `variable` when absolute, else `home` joined with
// `fallback` when `home` is absolute, else none. For tests, and for callers that know the values.
std::optional<std::filesystem::path> resolve(std::optional<std::string_view> variable,
                                             std::optional<std::string_view> home,
                                             std::string_view fallback);

// The fallbacks under the home directory.
inline constexpr std::string_view kDataFallback = ".local/share";
inline constexpr std::string_view kConfigFallback = ".config";

}  // namespace user_dirs
