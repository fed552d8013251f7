#include "settings_store/settings_store.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "user_dirs/user_dirs.hpp"

namespace settings_store {

std::optional<std::filesystem::path> settings_path_from(std::optional<std::string_view> xdg_config_home,
                                                        std::optional<std::string_view> home) {
  auto base = user_dirs::resolve(xdg_config_home, home, user_dirs::kConfigFallback);
  if (!base) return std::nullopt;
  return *base / "vorn" / "settings.json";
}

std::optional<std::filesystem::path> settings_path() {
  auto base = user_dirs::config_home();
  if (!base) return std::nullopt;
  return *base / "vorn" / "settings.json";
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
