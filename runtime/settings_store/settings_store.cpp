#include "settings_store/settings_store.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "user_dirs/user_dirs.hpp"

namespace settings_store {

namespace {

// Closes a descriptor however its scope is left.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// What a file of this type is, for the refusal message.
const char* file_type_name(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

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

// The type and size checked are those of the opened descriptor, so nothing can be swapped in
// between the check and the read. Opening without waiting keeps a named pipe from holding the
// caller (the window reads this file on its own thread); the cap keeps a file that never ends, or
// a huge one, from taking the memory.
std::expected<std::string, ReadFailure> read_settings_at(const std::filesystem::path& path) {
  const auto failure = [&](int error) {
    return std::unexpected(ReadFailure{path.string() + ": " + std::strerror(error), error == ENOENT});
  };
  const auto refusal = [&](std::string why) { return std::unexpected(ReadFailure{path.string() + " " + why}); };
  const auto too_large = [&] {
    return refusal("is larger than the " + std::to_string(kMaxSettingsBytes / 1024) +
                   " KiB a settings file may hold");
  };
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.fd < 0) return failure(errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return failure(errno);
  if (!S_ISREG(info.st_mode)) return refusal(std::string("is ") + file_type_name(info.st_mode) + ", not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > kMaxSettingsBytes) return too_large();
  std::string text;
  char chunk[8192];
  while (true) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same cap.
    if (text.size() + static_cast<std::size_t>(n) > kMaxSettingsBytes) return too_large();
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

std::expected<std::string, ReadFailure> read_settings() {
  const auto path = settings_path();
  if (!path) return std::unexpected(ReadFailure{"no settings location", true});
  return read_settings_at(*path);
}

}  // namespace settings_store
