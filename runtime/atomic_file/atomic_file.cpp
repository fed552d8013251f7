#include "atomic_file/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace atomic_file {
namespace {

// Links followed before giving up, as the kernel does for a path.
constexpr int kMaxLinks = 40;

Failure failure(std::string what, const std::filesystem::path& path, int err) {
  return Failure{what + " " + path.string() + ": " + std::generic_category().message(err), err};
}

std::unexpected<Error> as_error(Failure f) { return std::unexpected(Error{std::move(f.message)}); }

std::filesystem::path folder_of(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// A name that no other writer in this or another process picks at the same time.
std::string random_temporary_name(const std::filesystem::path& path, int attempt) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return "." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000) + "-" +
         std::to_string(attempt);
}

// The temporary file while it is being written: closed and removed unless it was renamed into place.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (fd >= 0) ::close(fd);
    if (!path.empty() && !placed) ::unlink(path.c_str());
  }
  // Closes the descriptor, reporting the system's error.
  int close() {
    const int rc = ::close(std::exchange(fd, -1));
    return rc == 0 ? 0 : errno;
  }

  std::filesystem::path path;
  int fd = -1;
  bool placed = false;
};

std::expected<void, Failure> sync_folder(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(failure("could not open folder", dir, errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync folders; that is not a failure of the write.
  if (rc != 0 && err != EINVAL && err != ENOTSUP) return std::unexpected(failure("could not sync folder", dir, err));
  return {};
}

}  // namespace

std::expected<void, Error> sync_directory(const std::filesystem::path& dir) {
  if (auto synced = sync_folder(dir); !synced) return as_error(std::move(synced.error()));
  return {};
}

std::expected<std::filesystem::path, Failure> resolve_destination(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return current;  // nothing there yet: the write creates it
      return std::unexpected(failure("could not inspect", current, errno));
    }
    if (!S_ISLNK(info.st_mode)) return current;
    std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(failure("could not read link", current, errno));
    // A link that grew since lstat is read again next round with the size it has then.
    if (static_cast<std::size_t>(n) == target.size()) continue;
    const std::filesystem::path next(std::string(target.data(), static_cast<std::size_t>(n)));
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return std::unexpected(failure("could not follow the links of", path, ELOOP));
}

namespace {

// The file a write to `path` replaces, refused when it exists and is not a regular file.
std::expected<std::filesystem::path, Failure> checked_destination(const std::filesystem::path& path) {
  if (path.empty() || !path.has_filename()) return std::unexpected(Failure{"no file name in \"" + path.string() + "\""});
  auto resolved = resolve_destination(path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!resolved->has_filename()) return std::unexpected(Failure{"no file name in \"" + resolved->string() + "\""});
  struct stat info {};
  if (::lstat(resolved->c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return std::unexpected(Failure{"could not replace " + path.string() + ": not a regular file"});
  }
  return resolved;
}

// Creates `temp` exclusively beside `destination`, under the names the options give.
std::expected<void, Failure> create_temporary(const std::filesystem::path& destination, const Options& options,
                                              Temporary& temp) {
  const std::filesystem::path folder = folder_of(destination);
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    temp.path = folder / options.temporary_name(destination, attempt);
    temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
    if (temp.fd >= 0) return {};
    const int err = errno;
    auto tried = std::exchange(temp.path, {});  // never remove a file this call did not create
    if (err != EEXIST || attempt + 1 == options.attempts) return std::unexpected(failure("could not create", tried, err));
  }
  return std::unexpected(failure("could not create", folder, EEXIST));
}

}  // namespace

std::expected<Reserved, Failure> reserve(const std::filesystem::path& path, const Options& options) {
  auto destination = checked_destination(path);
  if (!destination) return std::unexpected(std::move(destination.error()));
  Temporary temp;
  if (auto created = create_temporary(*destination, options, temp); !created) return std::unexpected(created.error());
  if (const int err = temp.close(); err != 0) return std::unexpected(failure("could not close", temp.path, err));
  temp.placed = true;  // the caller's from here on
  return Reserved{temp.path, std::move(*destination)};
}

std::expected<std::filesystem::path, Failure> place(const std::filesystem::path& temporary,
                                                    const std::filesystem::path& path) {
  auto destination = checked_destination(path);
  if (!destination || ::rename(temporary.c_str(), destination->c_str()) != 0) {
    const Failure failed = destination ? failure("could not replace", path, errno) : destination.error();
    ::unlink(temporary.c_str());
    return std::unexpected(failed);
  }
  return destination;
}

std::expected<void, Failure> replace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                     const Options& options) {
  auto destination = checked_destination(path);
  if (!destination) return std::unexpected(std::move(destination.error()));
  Temporary temp;
  if (auto created = create_temporary(*destination, options, temp); !created) return std::unexpected(created.error());

  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(temp.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(failure("could not write", path, n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(temp.fd) != 0) return std::unexpected(failure("could not sync", path, errno));
  if (const int err = temp.close(); err != 0) return std::unexpected(failure("could not close", path, err));
  auto placed = place(temp.path, path);
  temp.placed = true;  // renamed, or removed by place()
  if (!placed) return std::unexpected(std::move(placed.error()));
  return sync_folder(folder_of(*placed));
}

std::expected<void, Error> write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  Options options;
  options.temporary_name = random_temporary_name;
  if (auto replaced = replace(path, bytes, options); !replaced) return as_error(std::move(replaced.error()));
  return {};
}

std::expected<void, Error> write_creating_parent(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes) {
  auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(Error{"could not create folder " + parent.string() + ": " + ec.message()});
  }
  return write(path, bytes);
}

}  // namespace atomic_file
