#include "persistence/workbook_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tabrin::persistence {

namespace {

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

// The home directory from the environment, else from the password database.
std::optional<std::string> home_directory() {
  if (auto home = env("HOME"); home && !home->empty()) return std::string(*home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] != '\0') {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> workbook_path_from(std::optional<std::string_view> xdg_data_home,
                                                        std::optional<std::string_view> home) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is invalid under the XDG rules and is ignored like an empty one.
  if (xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/') {
    base = std::filesystem::path(*xdg_data_home);
  } else if (home && !home->empty() && home->front() == '/') {
    base = std::filesystem::path(*home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / "vorn" / "tabrin" / "workbook.automerge";
}

std::optional<std::filesystem::path> workbook_path() {
  const auto home = home_directory();
  return workbook_path_from(env("XDG_DATA_HOME"),
                            home ? std::optional<std::string_view>(*home) : std::nullopt);
}

}  // namespace tabrin::persistence
