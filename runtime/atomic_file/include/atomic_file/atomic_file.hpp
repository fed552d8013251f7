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

// ---- The two halves of a replacement, for writers that fill the temporary file themselves ----
// (through another library, or on another thread than the one that places it)

struct Reserved {
  std::filesystem::path temporary;    // created empty and closed; the caller's to fill or remove
  std::filesystem::path destination;  // the file it is to replace: `path` with its links followed
};

// Creates the temporary file exclusively beside the file a write to `path` replaces, refusing a
// destination that is not a regular file as replace() does. When every attempt finds its name
// taken, the failure's code is EEXIST.
std::expected<Reserved, Failure> reserve(const std::filesystem::path& path, const Options& options);

// Renames a finished temporary file onto the file at `path`, links followed; a destination that
// exists and is not a regular file (now) is refused. The temporary file is removed on every
// failure. Answers the file replaced, whose folder the caller syncs (sync_directory).
std::expected<std::filesystem::path, Failure> place(const std::filesystem::path& temporary,
                                                    const std::filesystem::path& path);

}  // namespace atomic_file
