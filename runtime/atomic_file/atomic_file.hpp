// Crash-safe file replacement: the bytes go to a temporary file beside the destination, which is
// flushed to disk and renamed over the destination; then the folder itself is flushed, so that the
// new name survives a crash too. A reader sees the old file or the new one, never a mixture.
//
// Only regular files are replaced. A destination that is a symbolic link is followed, and the file
// it points to is replaced (the link stays a link); a destination that exists and is anything else
// (a folder, a device such as /dev/full, a pipe) is refused before anything is written.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "common/error.hpp"

namespace atomic_file {

using common::Error;

// Writes `bytes` to `path`, creating missing parent folders first.
std::expected<void, Error> write_creating_parent(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);
// Writes `bytes` to `path`; the parent folder must exist.
std::expected<void, Error> write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Flushes a folder's entries to disk.
std::expected<void, Error> sync_directory(const std::filesystem::path& dir);

// ---- The replacement itself, for writers that name their own temporary files ----

// A failed replacement: the full message ("could not write /a/b: No space left on device") and the
// system's error number behind it (0 when the failure is not a system error).
struct Failure {
  std::string message;
  int code = 0;
};

struct Options {
  // The temporary file's name inside the folder of `destination` (the file being replaced, links
  // followed) for attempt 0, 1, ...; when a name exists already the next attempt's name is tried.
  std::function<std::string(const std::filesystem::path& destination, int attempt)> temporary_name;
  int attempts = 4;
  // Permission bits of a new file, before the process's file-creation mask.
  mode_t mode = 0644;
};

// The file a write to `path` replaces: `path` itself, or the end of the chain of symbolic links
// that starts there (which need not exist yet). Fails on a loop of links or an unreadable link.
std::expected<std::filesystem::path, Failure> resolve_destination(const std::filesystem::path& path);

// Replaces the file at `path` (after following links) with `bytes` through a temporary file in the
// same folder, which is closed and removed on every failure. The folder must exist.
std::expected<void, Failure> replace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                     const Options& options);

}  // namespace atomic_file
