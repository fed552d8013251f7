#include "settings_store/settings_store.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace settings_store {
namespace {

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// $HOME when it is an absolute path, else the account's home directory.
std::optional<std::string> home_directory() {
  if (const auto home = environment("HOME"); home && is_absolute(*home)) return std::string(*home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
    return std::nullopt;
  }
  if (result->pw_dir == nullptr || !is_absolute(result->pw_dir)) return std::nullopt;
  return std::string(result->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> settings_path_from(std::optional<std::string_view> xdg_config_home,
                                                        std::optional<std::string_view> home) {
  std::filesystem::path base;
  if (xdg_config_home && is_absolute(*xdg_config_home)) {
    base = std::filesystem::path(*xdg_config_home);
  } else if (home && is_absolute(*home)) {
    base = std::filesystem::path(*home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "vorn" / "settings.json";
}

std::optional<std::filesystem::path> settings_path() {
  const auto home = home_directory();
  return settings_path_from(environment("XDG_CONFIG_HOME"),
                            home ? std::optional<std::string_view>(*home) : std::nullopt);
}

std::expected<std::string, std::string> read_settings_at(const std::filesystem::path& path) {
  const auto failure = [&](int error) {
    return std::unexpected(path.string() + ": " + std::strerror(error));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  std::string text;
  char chunk[8192];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return failure(error);
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::expected<std::string, std::string> read_settings() {
  const auto path = settings_path();
  if (!path) return std::unexpected(std::string("no settings location"));
  return read_settings_at(*path);
}

}  // namespace settings_store
