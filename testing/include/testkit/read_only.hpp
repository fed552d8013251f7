// A folder made read-only for a while: for root (whom permissions do not stop) a read-only bind
// mount of the folder onto itself, so that writes fail with EROFS as on a read-only file system;
// for anyone else its permission bits (writes fail with EACCES). Undone by release() or at the end.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tabrin::testkit {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Why the folder could not be made read-only (no right to mount), or none when it is.
  const std::optional<std::string>& failure() const { return failure_; }
  // Makes the folder writable again (idempotent).
  void release();

 private:
  std::filesystem::path folder_;
  std::optional<std::string> failure_;
  bool mounted_ = false;
  std::optional<mode_t> old_mode_;
};

}  // namespace tabrin::testkit
