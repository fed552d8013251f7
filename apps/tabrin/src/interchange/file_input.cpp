#include "interchange/file_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "model/text.hpp"

namespace tabrin::interchange {

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string too_large(const std::string& path) {
  return fmt::format("{} is larger than the {} MiB import limit", display_name(path),
                     max_import_file_bytes / (1024 * 1024));
}

}  // namespace

std::string display_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!last.empty() && model::is_valid_utf8(last)) return last;
  return path;
}

Result<std::string> read_import_file(const std::string& path) {
  // Opened without waiting: opening a FIFO (or a device) for reading must not hold the worker
  // until some writer shows up. What is read is what was checked: the opened file itself.
  Descriptor file;
  do {
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0) {
    return common::make_error(fmt::format("cannot inspect {}: {}", display_name(path), std::strerror(errno)));
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) {
    return common::make_error(fmt::format("cannot inspect {}: {}", display_name(path), std::strerror(errno)));
  }
  if (!S_ISREG(info.st_mode)) return common::make_error("the selected path is not a regular file");
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > max_import_file_bytes) {
    return common::make_error(too_large(path));
  }
  std::string bytes;
  // Room for what the file says it holds and one byte more, so that a file of the size it
  // declares is read into one buffer that is never moved, and one that has grown since is still
  // seen to pass the limit.
  bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
  constexpr std::size_t chunk = 1 << 20;
  for (;;) {
    const std::size_t have = bytes.size();
    const std::size_t room = bytes.capacity() > have ? bytes.capacity() - have : chunk;
    const std::size_t want = std::min<std::uint64_t>(room, max_import_file_bytes + 1 - have);
    ssize_t got = 0;
    int error = 0;
    // The bytes are read straight into the string, which is not zero-filled first.
    bytes.resize_and_overwrite(have + want, [&](char* data, std::size_t) {
      do {
        got = ::read(file.fd, data + have, want);
      } while (got < 0 && errno == EINTR);
      if (got < 0) error = errno;
      return have + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    });
    if (got < 0)
      return common::make_error(fmt::format("cannot read {}: {}", display_name(path), std::strerror(error)));
    if (bytes.size() > max_import_file_bytes) return common::make_error(too_large(path));
    if (got == 0) return bytes;
  }
}

}  // namespace tabrin::interchange
