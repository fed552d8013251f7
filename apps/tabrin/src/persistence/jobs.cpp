#include "persistence/jobs.hpp"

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

#include "atomic_file/atomic_file.hpp"
#include "doc/reader.hpp"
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
std::expected<std::vector<std::uint8_t>, ReadFailure> read_file(const std::filesystem::path& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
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

// Moves an unreadable workbook aside, never over an existing file. Nothing to move is fine.
common::Result<std::optional<std::filesystem::path>> move_aside(const std::filesystem::path& path) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto target = set_aside_path(path, now);
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return common::make_error(fmt::format("could not set aside unreadable workbook as {}: {}",
                                          target.filename().string(), system_message(errno)));
  }
  return target;
}

// The system's message for a failed replacement, or the replacement's own text when no system call
// failed (a destination that is not a regular file).
std::string replace_message(const atomic_file::Failure& failure) {
  return failure.code != 0 ? system_message(failure.code) : failure.message;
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
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) return common::make_error(error.message());
  // The bytes come first: a save that fails here has touched nothing on disk.
  const std::vector<std::uint8_t> bytes = job.encode ? job.encode(job.document) : job.document.save();
  // A workbook that is a symbolic link is saved where the link points, temporary file included.
  auto destination = atomic_file::resolve_destination(job.path);
  if (!destination) return common::make_error(replace_message(destination.error()));
  const auto folder = destination->parent_path();
  remove_abandoned_temporaries(folder);

  std::optional<std::filesystem::path> set_aside;
  if (job.set_aside_existing) {
    TABRIN_TRY(set_aside, move_aside(*destination));
  }

  const auto temp_name = temporary_name(static_cast<long>(::getpid()), job.generation);
  ::unlink((folder / temp_name).c_str());
  atomic_file::Options options;
  options.temporary_name = [&](const std::filesystem::path&, int) { return temp_name; };
  options.attempts = 1;
  options.mode = 0666;
  if (auto replaced = atomic_file::replace(*destination, bytes, options); !replaced) {
    return common::make_error(replace_message(replaced.error()));
  }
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
  std::size_t removed = 0;
  std::error_code error;
  const pid_t self = ::getpid();
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const auto owner = temporary_owner(name);
    if (!owner || *owner == self || !process_gone(*owner)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

void run_load_job(LoadJob job) {
  LoadOutcome outcome = NoFile{};
  // Which step failed decides the message's prefix, also for a failure thrown inside it.
  const char* step = "could not read saved workbook: {}";
  try {
    if (auto bytes = read_file(job.path); !bytes) {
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
