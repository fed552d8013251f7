// Crash-safe file replacement: the bytes go to a temporary file beside the destination, which is
// flushed to disk and renamed over the destination; then the folder itself is flushed, so that the
// new name survives a crash too. A reader sees the old file or the new one, never a mixture.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace atomic_file {

struct Error {
  std::string message;
};

// Writes `bytes` to `path`, creating missing parent folders first.
std::expected<void, Error> write_creating_parent(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);
// Writes `bytes` to `path`; the parent folder must exist.
std::expected<void, Error> write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Flushes a folder's entries to disk.
std::expected<void, Error> sync_directory(const std::filesystem::path& dir);

}  // namespace atomic_file
