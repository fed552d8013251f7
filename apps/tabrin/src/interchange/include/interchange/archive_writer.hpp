// Writing a ZIP package (XLSX) entry by entry: each entry is streamed in as many pieces as the
// caller likes, stored or deflated. Failures carry the archive writer's error code.
#pragma once

#include <string>
#include <string_view>

#include "interchange/sheet.hpp"

namespace tabrin::interchange {

class ArchiveWriter {
 public:
  // Creates (or truncates) the file at `path`, which must be (or become) a regular file; it is
  // opened without waiting, so a FIFO there fails instead of blocking. ok() says whether it worked.
  explicit ArchiveWriter(const std::string& path);
  // Writes into the open file `fd` (an empty regular file, from its start), which stays open and
  // the caller's: the package is written through a copy of the descriptor, closed by close().
  explicit ArchiveWriter(int fd);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  bool ok() const { return zip_ != nullptr; }
  // Why the file could not be created, when ok() is false.
  std::string open_failure() const;

  // What the file functions keep for messages (the system's reason for the last failure).
  struct FileState {
    int error = 0;
    int given_fd = -1;
  };

  // Starts the entry `name`; the previous entry must have been ended.
  [[nodiscard]] Result<void> begin(const std::string& name, bool deflate);
  [[nodiscard]] Result<void> write(std::string_view bytes);
  [[nodiscard]] Result<void> end_entry();
  // Writes the central directory and closes the file; nothing may be written afterwards.
  [[nodiscard]] Result<void> close();

  // begin, write and end_entry for an entry held whole.
  [[nodiscard]] Result<void> add(const std::string& name, std::string_view bytes, bool deflate = true);

 private:
  void open(const char* name);
  // `what` with the system's reason when the file failed, else the archive writer's code.
  std::string failure(std::string_view what, int rc) const;

  void* zip_ = nullptr;
  FileState state_;
};

}  // namespace tabrin::interchange
