/*
 * Carries out a crash-safe replacement as a fixed sequence of steps on a Reservation: reserve()
 * follows links, opens the destination's folder once and creates the temporary file in it
 * exclusively; write() and finish() fill and flush that file; place() renames it onto the
 * destination's name inside the same open folder; sync_folder() flushes the folder. The folder
 * descriptor, the temporary file's name and the placed flag are shared by these steps, and
 * discard() uses them to remove an unplaced temporary file. replace() runs the steps in order, and
 * write() and write_creating_parent() reduce its Failure to an Error.
 */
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

// The message joins the step, the path and the system's text for `err`, and `err` is kept as the
// code.
Failure failure(std::string what, const std::filesystem::path& path, int err) {
  return Failure{what + " " + path.string() + ": " + std::generic_category().message(err), err};
}

// Only the message survives; the error number is dropped.
std::unexpected<Error> as_error(Failure f) { return std::unexpected(Error{std::move(f.message)}); }

// A bare name such as "report.csv" has an empty parent, so the current folder "." is opened
// instead.
std::filesystem::path folder_of(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// A name that no other writer in this or another process picks at the same time.
std::string random_temporary_name(const std::filesystem::path& path, int attempt) {
  // The atomic counter keeps two threads of one process apart and the process id keeps processes
  // apart. For "/d/x.csv" in process 123 the first name is ".x.csv.tmp-123-0-<random>-0".
  static std::atomic<std::uint64_t> counter{0};
  // One generator per thread, so no lock is needed around it.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return "." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000) + "-" +
         std::to_string(attempt);
}

std::expected<void, Failure> sync_folder(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(failure("could not open folder", dir, errno));
  int rc = ::fsync(fd);
  // errno is saved before close(), which may overwrite it.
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
  // Allows kMaxLinks + 1 lstat rounds; a chain that is still a link after them ends in ELOOP.
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return current;  // nothing there yet: the write creates it
      return std::unexpected(failure("could not inspect", current, errno));
    }
    if (!S_ISLNK(info.st_mode)) return current;
    // One byte more than the link's size, so a completely filled buffer shows that the target was
    // cut short; a reported size of 0 falls back to 255.
    std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(failure("could not read link", current, errno));
    // A link that grew since lstat is read again next round with the size it has then.
    if (static_cast<std::size_t>(n) == target.size()) continue;
    const std::filesystem::path next(std::string(target.data(), static_cast<std::size_t>(n)));
    // A relative target is taken from the link's own folder: "/d/a" pointing to "b" leads to
    // "/d/b".
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return std::unexpected(failure("could not follow the links of", path, ELOOP));
}

namespace {

bool is_placeable(const struct stat& info) { return S_ISREG(info.st_mode); }

Failure not_regular(const std::filesystem::path& path) {
  return Failure{"could not replace " + path.string() + ": not a regular file"};
}

// Whether the name in `folder` is something other than a regular file (a link included); a name
// that cannot be looked at is left for the next step to fail on.
bool holds_other_than_a_file(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !is_placeable(info);
}

}  // namespace

// The source is left holding descriptors of -1 and an empty temporary name, so its destructor
// closes and removes nothing.
Reservation::Reservation(Reservation&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      file_(std::exchange(other.file_, -1)),
      temporary_name_(std::move(other.temporary_name_)),
      name_(std::move(other.name_)),
      given_(std::move(other.given_)),
      temporary_(std::move(other.temporary_)),
      destination_(std::move(other.destination_)),
      placed_(other.placed_) {
  other.temporary_name_.clear();
}

Reservation& Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    // This reservation's own temporary file is removed before it takes over the other one's.
    discard();
    folder_ = std::exchange(other.folder_, -1);
    file_ = std::exchange(other.file_, -1);
    temporary_name_ = std::exchange(other.temporary_name_, {});
    name_ = std::move(other.name_);
    given_ = std::move(other.given_);
    temporary_ = std::move(other.temporary_);
    destination_ = std::move(other.destination_);
    placed_ = other.placed_;
  }
  return *this;
}

Reservation::~Reservation() { discard(); }

// Can be called repeatedly: after the first call both descriptors are -1 and the name is empty. It
// removes nothing once placed_ is set, because the name then belongs to the destination.
void Reservation::discard() {
  if (file_ >= 0) ::close(std::exchange(file_, -1));
  if (folder_ >= 0) {
    // Removed from the folder it was made in, whatever its path leads to by now.
    if (!placed_ && !temporary_name_.empty()) ::unlinkat(folder_, temporary_name_.c_str(), 0);
    ::close(std::exchange(folder_, -1));
  }
  temporary_name_.clear();
}

std::expected<void, Failure> Reservation::write(std::span<const std::uint8_t> bytes) {
  // A short write advances `done` and the rest is written next round; an interrupted write is
  // retried. Empty bytes make no system call.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(file_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing would be tried for ever; report it as an I/O error.
    if (n <= 0) return std::unexpected(failure("could not write", given_, n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, Failure> Reservation::write(std::string_view bytes) {
  return write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<void, Failure> Reservation::finish() {
  if (file_ < 0) return std::unexpected(failure("could not sync", given_, EBADF));
  // Flushed before closing, so that the data is on disk before the rename can make it visible.
  if (::fsync(file_) != 0) return std::unexpected(failure("could not sync", given_, errno));
  // file_ is -1 from here on, so a second finish() fails with EBADF.
  if (::close(std::exchange(file_, -1)) != 0) return std::unexpected(failure("could not close", given_, errno));
  return {};
}

std::expected<void, Failure> Reservation::place(const FolderCheck& check) {
  // Fails once placed or discarded, because the folder descriptor is then -1 or the name already
  // belongs to the destination.
  if (folder_ < 0 || placed_) return std::unexpected(failure("could not replace", given_, EBADF));
  if (file_ >= 0) ::close(std::exchange(file_, -1));
  // Starts as success, and each later step runs only while it still holds.
  std::expected<void, Failure> placed;
  if (check) {
    if (auto allowed = check(folder_, name_); !allowed) placed = std::unexpected(Failure{allowed.error().message});
  }
  if (placed && holds_other_than_a_file(folder_, name_)) placed = std::unexpected(not_regular(given_));
  // Both names are taken relative to the same folder descriptor, so the rename stays inside the
  // folder that was checked.
  if (placed && ::renameat(folder_, temporary_name_.c_str(), folder_, name_.c_str()) != 0) {
    placed = std::unexpected(failure("could not replace", given_, errno));
  }
  if (!placed) {
    // After any failure the temporary file is gone and the reservation holds nothing.
    discard();
    return placed;
  }
  placed_ = true;
  return {};
}

std::expected<void, Failure> Reservation::sync_folder() const {
  if (folder_ < 0) return std::unexpected(failure("could not sync folder", folder_of(destination_), EBADF));
  // Uses the open folder rather than its path, so the folder that was flushed is the one written
  // to.
  if (::fsync(folder_) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return std::unexpected(failure("could not sync folder", folder_of(destination_), errno));
  }
  return {};
}

std::expected<Reservation, Failure> reserve(const std::filesystem::path& path, const Options& options,
                                            const FolderCheck& check) {
  if (path.empty() || !path.has_filename()) return std::unexpected(Failure{"no file name in \"" + path.string() + "\""});
  auto resolved = resolve_destination(path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // The end of a link chain can lack a file name, for example a target that ends in "/".
  if (!resolved->has_filename()) return std::unexpected(Failure{"no file name in \"" + resolved->string() + "\""});

  Reservation held;
  held.given_ = path;
  held.destination_ = *resolved;
  held.name_ = resolved->filename().string();
  // The folder as its path leads now; from here on only the open folder is used.
  const std::filesystem::path folder = folder_of(*resolved);
  // An open interrupted by a signal is retried.
  do {
    held.folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  } while (held.folder_ < 0 && errno == EINTR);
  if (held.folder_ < 0) return std::unexpected(failure("could not open folder", folder, errno));
  // Refused before any temporary file exists, so nothing has to be cleaned up.
  if (holds_other_than_a_file(held.folder_, held.name_)) return std::unexpected(not_regular(path));
  if (check) {
    if (auto allowed = check(held.folder_, held.name_); !allowed)
      return std::unexpected(Failure{allowed.error().message});
  }

  // O_EXCL never reuses an existing name and O_NOFOLLOW refuses a link at that name. Only EEXIST
  // moves on to the next name; any other error ends the loop at once.
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    std::string name = options.temporary_name ? options.temporary_name(*resolved, attempt)
                                              : random_temporary_name(*resolved, attempt);
    const int fd = ::openat(held.folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            options.mode);
    if (fd >= 0) {
      held.file_ = fd;
      held.temporary_ = folder / name;
      held.temporary_name_ = std::move(name);
      // On every earlier return `held` is destroyed, which closes the folder descriptor.
      return held;
    }
    const int err = errno;
    if (err != EEXIST || attempt + 1 == options.attempts) {
      return std::unexpected(failure("could not create", folder / name, err));
    }
  }
  // Reached only when options.attempts is 0 or less, so the loop does not run.
  return std::unexpected(failure("could not create", folder, EEXIST));
}

std::expected<void, Failure> replace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                     const Options& options) {
  // The steps run in order, and each failure returns at once; the reservation's destructor then
  // removes the temporary file.
  auto reserved = reserve(path, options);
  if (!reserved) return std::unexpected(std::move(reserved.error()));
  if (auto written = reserved->write(bytes); !written) return written;
  if (auto finished = reserved->finish(); !finished) return finished;
  if (auto placed = reserved->place(); !placed) return placed;
  return reserved->sync_folder();
}

std::expected<void, Error> write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (auto replaced = replace(path, bytes); !replaced) return as_error(std::move(replaced.error()));
  return {};
}

// A path without a parent folder skips the folder creation and is written in the current folder.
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
