#include "persistence/jobs.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fmt/format.h>
#include <system_error>

#include "atomic_file/atomic_file.hpp"

namespace tabrin::persistence {

namespace {

std::string system_message(int error) { return std::generic_category().message(error); }

// Reads a whole file; ENOENT comes back as nullopt with `missing` set.
std::expected<std::vector<std::uint8_t>, int> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_message(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Moves an unreadable workbook aside, never over an existing file. Nothing to move is fine.
std::expected<std::optional<std::filesystem::path>, std::string> move_aside(const std::filesystem::path& path) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto target = set_aside_path(path, now);
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(
        fmt::format("could not set aside unreadable workbook as {}: {}", target.filename().string(),
                    system_message(errno)));
  }
  return target;
}

// Steps 1 to 9 of a save; returns the set-aside path (if any) or the error text.
std::expected<std::optional<std::filesystem::path>, std::string> save_to_disk(SaveJob& job) {
  const auto parent = job.path.parent_path();
  if (parent.empty()) return std::unexpected(std::string("workbook path has no parent directory"));
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) return std::unexpected(error.message());

  std::optional<std::filesystem::path> set_aside;
  if (job.set_aside_existing) {
    auto moved = move_aside(job.path);
    if (!moved) return std::unexpected(moved.error());
    set_aside = *moved;
  }

  const auto temp =
      parent / fmt::format(".workbook.automerge-{}-{}.tmp", static_cast<long>(::getpid()), job.generation);
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(system_message(errno));

  const auto fail = [&](std::string message, bool close_file) -> std::unexpected<std::string> {
    if (close_file) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(message));
  };
  const std::vector<std::uint8_t> bytes = job.document.save();
  if (auto written = write_all(fd, bytes); !written) return fail(written.error(), true);
  if (::fsync(fd) != 0) return fail(system_message(errno), true);
  if (::close(fd) != 0) return fail(system_message(errno), false);
  if (::rename(temp.c_str(), job.path.c_str()) != 0) return fail(system_message(errno), false);
  if (auto synced = atomic_file::sync_directory(parent); !synced) return fail(synced.error().message, false);
  return set_aside;
}

}  // namespace

std::filesystem::path set_aside_path(const std::filesystem::path& path, std::int64_t unix_seconds) {
  auto target = path;
  target += fmt::format(".unreadable-{}", unix_seconds);
  return target;
}

void run_load_job(LoadJob job) {
  LoadOutcome outcome = NoFile{};
  if (auto bytes = read_file(job.path); !bytes) {
    if (bytes.error() != ENOENT) {
      outcome = LoadFailure{fmt::format("could not read saved workbook: {}", system_message(bytes.error()))};
    }
  } else if (auto document = automerge::Document::load(*bytes); !document) {
    outcome = LoadFailure{fmt::format("could not decode saved workbook: {}", document.error().message)};
  } else {
    Heads heads = document->heads();
    outcome = LoadedWorkbook{std::move(*document), std::move(heads)};
  }
  job.sender.send(PersistenceResult{job.generation, std::move(outcome)});
}

void run_save_job(SaveJob job) {
  auto saved = save_to_disk(job);
  SaveOutcome outcome{std::move(job.heads), std::nullopt, std::nullopt};
  if (saved) {
    outcome.set_aside = std::move(*saved);
  } else {
    outcome.error = std::move(saved.error());
  }
  job.sender.send(PersistenceResult{job.generation, std::move(outcome)});
}

}  // namespace tabrin::persistence
