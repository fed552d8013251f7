/*
 * Resolves the per-user data and config directories: data_home and config_home pass their variable
 * name and fallback to under_home, which takes the variable when it is an absolute path and
 * otherwise joins the home() directory with the fallback through resolve. home() itself tries
 * $HOME first and then the password database entry for the current user id.
 */
#include "user_dirs/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace user_dirs {
namespace {

// Returns a view into the environment's own storage. A variable set to the empty string comes back
// as an empty view, not nullopt, and is_absolute then rejects it.
std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Example: with XDG_DATA_HOME unset and HOME=/home/a, this gives /home/a/.local/share. home()
// already returns only absolute paths, so resolve always joins here.
std::optional<std::filesystem::path> under_home(const char* variable, std::string_view fallback) {
  if (const auto value = environment(variable); value && is_absolute(*value)) return std::filesystem::path(*value);
  const auto dir = home();
  if (!dir) return std::nullopt;
  return resolve(std::nullopt, dir->native(), fallback);
}

}  // namespace

std::optional<std::filesystem::path> resolve(std::optional<std::string_view> variable,
                                             std::optional<std::string_view> home,
                                             std::string_view fallback) {
  // A variable holding an absolute path wins even when home is absent. Example: resolve("rel",
  // "/h", ".config") gives /h/.config, and resolve("/x", nullopt, ".config") gives /x.
  if (variable && is_absolute(*variable)) return std::filesystem::path(*variable);
  if (home && is_absolute(*home)) return std::filesystem::path(*home) / fallback;
  return std::nullopt;
}

std::optional<std::filesystem::path> home() {
  if (const auto value = environment("HOME"); value && is_absolute(*value)) return std::filesystem::path(*value);
  // sysconf may return -1 when it has no limit to report, and then a 16384-byte buffer is used.
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A lookup error, a missing entry, or an entry whose directory is not absolute all give nullopt;
  // no second attempt is made with a larger buffer.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || !is_absolute(found->pw_dir)) {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> data_home() { return under_home("XDG_DATA_HOME", kDataFallback); }

std::optional<std::filesystem::path> config_home() { return under_home("XDG_CONFIG_HOME", kConfigFallback); }

}  // namespace user_dirs
