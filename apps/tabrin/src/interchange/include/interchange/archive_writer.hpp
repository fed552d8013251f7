// Writing a ZIP package (XLSX, ODS) entry by entry: each entry is streamed in as many pieces as
// the caller likes, stored or deflated. A failure of the file itself carries the system's reason
// ("File too large"); any other carries the archive writer's error code.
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
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  bool ok() const { return zip_ != nullptr; }
  // Why the file could not be created, when ok() is false.
  std::string open_failure() const;

  // Starts the entry `name`; the previous entry must have been ended.
  [[nodiscard]] Result<void> begin(const std::string& name, bool deflate);
  [[nodiscard]] Result<void> write(std::string_view bytes);
  [[nodiscard]] Result<void> end_entry();
  // Writes the central directory and closes the file; nothing may be written afterwards.
  [[nodiscard]] Result<void> close();

  // begin, write and end_entry for an entry held whole.
  [[nodiscard]] Result<void> add(const std::string& name, std::string_view bytes, bool deflate = true);

  // What went wrong in the file operations the archive writer calls.
  struct Io {
    int open_error = 0;
    int io_error = 0;  // errno of the first failed write, seek or close
  };

 private:
  // The failure of a call that returned `rc`: the system's reason when the file failed, else
  // `what` with the code.
  common::Error failure(std::string_view what, int rc) const;

  void* zip_ = nullptr;
  Io io_;
};

}  // namespace tabrin::interchange
