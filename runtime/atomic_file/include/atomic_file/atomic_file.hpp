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
#include <string_view>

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
  // Without one, a random name beginning with "." and the destination's name is used.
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
                                     const Options& options = {});

// ---- The steps of a replacement, for writers that fill the temporary file themselves ----
// (through another library, or on another thread than the one that places it)
//
// The destination's folder is opened once, when the temporary file is made, and everything after
// happens inside that open folder: the temporary file is created there (never through a link),
// written through its own descriptor, renamed onto the destination's name there, and removed from
// there. A link put into the path meanwhile, for a folder on the way or for the destination
// itself, changes nothing: the folder that was looked at is the folder written to, and a rename
// replaces a link itself, never the file it leads to.

// Looks at the open folder (a descriptor) and the destination's name in it: before the temporary
// file is created, and again just before the rename. Its failure refuses the write, with its text.
using FolderCheck = std::function<std::expected<void, Error>(int folder, const std::string& name)>;

// A temporary file beside a destination, from its creation until it is renamed into place. The
// temporary file is removed when the reservation ends without having been placed.
class Reservation {
 public:
  Reservation() = default;  // holds nothing
  Reservation(Reservation&& other) noexcept;
  Reservation& operator=(Reservation&& other) noexcept;
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation();

  // The temporary file, open for writing until finish(); -1 after it.
  int fd() const { return file_; }
  // Where the temporary file was created, and the file it is to replace (links followed when it
  // was reserved), as paths for messages.
  const std::filesystem::path& temporary() const { return temporary_; }
  const std::filesystem::path& destination() const { return destination_; }

  // Writes all of `bytes` to the temporary file ("could not write {path}: {reason}").
  std::expected<void, Failure> write(std::span<const std::uint8_t> bytes);
  std::expected<void, Failure> write(std::string_view bytes);
  // Flushes the temporary file to disk and closes it.
  std::expected<void, Failure> finish();
  // Renames the finished temporary file onto the destination's name in the reserved folder: first
  // `check` is asked, then a destination that exists and is not a regular file (now; a link
  // included) is refused. The temporary file is removed on every failure.
  std::expected<void, Failure> place(const FolderCheck& check = {});
  // Flushes the folder's entries to disk, once the file is placed.
  std::expected<void, Failure> sync_folder() const;
  // Removes the temporary file now (unless it was placed) and lets go of the folder.
  void discard();

 private:
  friend std::expected<Reservation, Failure> reserve(const std::filesystem::path&, const Options&,
                                                     const FolderCheck&);

  int folder_ = -1;
  int file_ = -1;
  std::string temporary_name_;  // inside the folder
  std::string name_;            // the destination's name inside the folder
  std::filesystem::path given_;  // the path the caller named
  std::filesystem::path temporary_;
  std::filesystem::path destination_;
  bool placed_ = false;
};

// Opens the folder of the file a write to `path` replaces (its links followed now) and creates the
// temporary file in it exclusively, refusing a destination that exists and is not a regular file
// as replace() does, and whatever `check` refuses. When every attempt finds its name taken, the
// failure's code is EEXIST.
std::expected<Reservation, Failure> reserve(const std::filesystem::path& path, const Options& options,
                                            const FolderCheck& check = {});

}  // namespace atomic_file
