#include "persistence/jobs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "doc/reader.hpp"
#include "persistence/workbook_folder.hpp"
#include "worker/failure.hpp"
#include "common/error.hpp"

namespace tabrin::persistence {

namespace {

std::string system_message(int error) { return std::generic_category().message(error); }

// Closes a descriptor however its scope is left, a thrown allocation failure included.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// Why the workbook file could not be read: the system's error number (ENOENT when there is no
// file), or a message of our own with `error` 0.
struct ReadFailure {
  int error = 0;
  std::string message;
  bool not_a_file = false;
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

// Reads a whole workbook file. The type and size are those of the opened descriptor, so nothing
// can be swapped in between the check and the read; opening without waiting keeps a pipe from
// holding the load forever, and the cap keeps a file that never ends (or is huge) from taking all
// memory.
std::expected<std::vector<std::uint8_t>, ReadFailure> read_file(const WorkbookLock* lock,
                                                                const std::filesystem::path& path) {
  // The file in the folder the window holds: a folder that is not there holds no file.
  auto folder = open_workbook_folder(lock, path, /*create=*/false);
  if (!folder) {
    if (folder.error().missing) return std::unexpected(ReadFailure{ENOENT, {}, false});
    return std::unexpected(ReadFailure{0, std::move(folder.error().error.message), false});
  }
  const Descriptor file(
      ::openat(folder->fd(), path.filename().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd < 0) return std::unexpected(ReadFailure{errno, {}, false});
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(ReadFailure{errno, {}, false});
  if (!S_ISREG(info.st_mode)) {
    const char* type = file_type_name(info.st_mode);
    return std::unexpected(ReadFailure{0, fmt::format("{} is {}, not a workbook file", path.string(), type), true});
  }
  const auto too_large = [] {
    return ReadFailure{
        0, fmt::format("the file is larger than the {} MiB a workbook file may hold", kMaxWorkbookBytes >> 20), false};
  };
  if (static_cast<std::uint64_t>(info.st_size) > kMaxWorkbookBytes) return std::unexpected(too_large());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t buffer[65536];
  while (true) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure{errno, {}, false});
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same cap.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxWorkbookBytes) return std::unexpected(too_large());
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

// Moves an unreadable workbook aside in its folder, never over an existing file. Nothing to move
// is fine.
common::Result<std::optional<std::filesystem::path>> move_aside(const Destination& destination) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto target = set_aside_path(destination.folder.shown() / destination.name, now);
  const int fd = destination.folder.fd();
  if (::renameat2(fd, destination.name.c_str(), fd, target.filename().c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return common::make_error(fmt::format("could not set aside unreadable workbook as {}: {}",
                                          target.filename().string(), system_message(errno)));
  }
  return target;
}

// Flushes a folder's entries to disk. Some file systems cannot sync folders; that is no failure.
common::Result<void> sync_folder(const Folder& folder) {
  if (::fsync(folder.fd()) != 0 && errno != EINVAL && errno != ENOTSUP) return common::make_error(system_message(errno));
  return {};
}

// The temporary file of a save while it is written: closed, and removed unless it was renamed
// into place, however its scope is left.
struct Temporary {
  Temporary(const Folder& folder, std::string name) : folder(folder), name(std::move(name)) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (fd >= 0) ::close(fd);
    if (created && !placed) ::unlinkat(folder.fd(), name.c_str(), 0);
  }
  const Folder& folder;
  std::string name;
  int fd = -1;
  bool created = false;
  bool placed = false;
};

// Writes `bytes` to an exclusive temporary file in the destination's folder, syncs it and renames
// it over the destination, then syncs the folder: all relative to the open folder, which must not
// be deleted before the new file is in it.
common::Result<void> replace_in(const Destination& destination, std::span<const std::uint8_t> bytes,
                                const std::string& temp_name, const std::filesystem::path& shown) {
  const Folder& folder = destination.folder;
  const auto not_regular = [&] {
    struct stat info {};
    return ::fstatat(folder.fd(), destination.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISREG(info.st_mode);
  };
  const auto refused = [&] {
    return common::make_error(fmt::format("could not replace {}: not a regular file", shown.string()));
  };
  if (not_regular()) return refused();
  ::unlinkat(folder.fd(), temp_name.c_str(), 0);
  Temporary temp(folder, temp_name);
  temp.fd = ::openat(folder.fd(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (temp.fd < 0) {
    // A folder that was deleted takes no new file.
    if (errno == ENOENT && deleted(folder)) return std::unexpected(deleted_error(folder));
    return common::make_error(system_message(errno));
  }
  temp.created = true;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(temp.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return common::make_error(system_message(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(temp.fd) != 0) return common::make_error(system_message(errno));
  if (::close(std::exchange(temp.fd, -1)) != 0) return common::make_error(system_message(errno));
  if (deleted(folder)) return std::unexpected(deleted_error(folder));
  if (not_regular()) return refused();
  if (::renameat(folder.fd(), temp_name.c_str(), folder.fd(), destination.name.c_str()) != 0) {
    return common::make_error(system_message(errno));
  }
  temp.placed = true;
  TABRIN_CHECK(sync_folder(folder));
  // Deleted while the file went in: it went with the folder.
  if (deleted(folder)) return std::unexpected(deleted_error(folder));
  return {};
}

bool is_digits(std::string_view text) {
  return !text.empty() && text.size() <= 20 && (text.size() == 1 || text.front() != '0') &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that wrote a temporary file called `name`, when the name has exactly the form of one.
std::optional<pid_t> temporary_owner(std::string_view name) {
  constexpr std::string_view prefix = ".workbook.automerge-", suffix = ".tmp";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid_text = name.substr(0, dash), generation_text = name.substr(dash + 1);
  if (!is_digits(pid_text) || !is_digits(generation_text)) return std::nullopt;
  std::uint64_t generation = 0;
  if (std::from_chars(generation_text.data(), generation_text.data() + generation_text.size(), generation).ec !=
      std::errc()) {
    return std::nullopt;
  }
  pid_t pid = 0;
  const auto parsed = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (parsed.ec != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

// Whether no process `pid` exists. A process of another user answers EPERM: it runs.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

common::Result<std::optional<std::filesystem::path>> save_to_disk(SaveJob& job) {
  const auto parent = job.path.parent_path();
  if (parent.empty()) return common::make_error("workbook path has no parent directory");
  auto folder = open_workbook_folder(job.folder.get(), job.path, /*create=*/true);
  if (!folder) return std::unexpected(std::move(folder.error().error));
  // The bytes come first: a save that fails here has touched nothing on disk.
  const std::vector<std::uint8_t> bytes = job.encode ? job.encode(job.document) : job.document.save();
  // A workbook that is a symbolic link is saved where the link points, temporary file included.
  TABRIN_TRY(const Destination destination, resolve_destination_in(std::move(*folder), job.path.filename().string()));
  remove_abandoned_temporaries(destination.folder.fd());

  std::optional<std::filesystem::path> set_aside;
  if (job.set_aside_existing) {
    TABRIN_TRY(set_aside, move_aside(destination));
  }
  TABRIN_CHECK(replace_in(destination, bytes, temporary_name(static_cast<long>(::getpid()), job.generation), job.path));
  return set_aside;
}

}  // namespace

std::filesystem::path set_aside_path(const std::filesystem::path& path, std::int64_t unix_seconds) {
  auto target = path;
  target += fmt::format(".unreadable-{}", unix_seconds);
  return target;
}

std::string temporary_name(long pid, std::uint64_t generation) {
  return fmt::format(".workbook.automerge-{}-{}.tmp", pid, generation);
}

std::size_t remove_abandoned_temporaries(const std::filesystem::path& folder) {
  const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  return fd.fd < 0 ? 0 : remove_abandoned_temporaries(fd.fd);
}

std::size_t remove_abandoned_temporaries(int folder) {
  // A listing of its own (its own read position), from the same folder.
  const int listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return 0;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return 0;
  }
  std::size_t removed = 0;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    const auto owner = temporary_owner(name);
    if (!owner || *owner == self || !process_gone(*owner)) continue;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlinkat(folder, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

void run_load_job(LoadJob job) {
  LoadOutcome outcome = NoFile{};
  // Which step failed decides the message's prefix, also for a failure thrown inside it.
  const char* step = "could not read saved workbook: {}";
  try {
    if (auto bytes = read_file(job.folder.get(), job.path); !bytes) {
      const ReadFailure& failure = bytes.error();
      if (failure.error != ENOENT) {
        const std::string reason = failure.error != 0 ? system_message(failure.error) : failure.message;
        outcome = LoadFailure{fmt::format(fmt::runtime(step), reason), failure.not_a_file};
      }
    } else {
      step = "could not decode saved workbook: {}";
      auto document = job.decode ? job.decode(*bytes) : automerge::Document::load(*bytes);
      if (!document) {
        outcome = LoadFailure{fmt::format(fmt::runtime(step), document.error().message)};
      } else if (auto problem = doc::workbook_shape_problem(*document)) {
        // A document of some other program (or damaged): opening it would replace the odd value
        // and the next save would write over the file, so it counts as unreadable and is kept.
        outcome = LoadFailure{fmt::format("the saved document is no Tabrin workbook: {}", *problem)};
      } else {
        Heads heads = document->heads();
        outcome = LoadedWorkbook{std::move(*document), std::move(heads)};
      }
    }
  } catch (...) {
    outcome = LoadFailure{fmt::format(fmt::runtime(step), worker::describe_current_exception())};
  }
  job.sender.send(PersistenceResult{job.generation, std::move(outcome)});
}

void run_save_job(SaveJob job) {
  SaveOutcome outcome{std::move(job.heads), std::nullopt, std::nullopt};
  try {
    auto saved = save_to_disk(job);
    if (saved) {
      outcome.set_aside = std::move(*saved);
    } else {
      outcome.error = std::move(saved.error().message);
    }
  } catch (...) {
    outcome.error = worker::describe_current_exception();
  }
  job.sender.send(PersistenceResult{job.generation, std::move(outcome)});
}

}  // namespace tabrin::persistence
