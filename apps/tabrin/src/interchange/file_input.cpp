#include "interchange/file_input.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "model/text.hpp"

namespace tabrin::interchange {

std::string display_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!last.empty() && model::is_valid_utf8(last)) return last;
  return path;
}

Result<std::string> read_import_file(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return common::make_error(fmt::format("cannot open {}: {}", display_name(path), std::strerror(errno)));
  std::string bytes;
  // Room for what the file says it holds (never more than the limit) and one byte more, so that a
  // file of the size it declares is read by one call into one buffer that is never moved, and
  // one that has grown since is still seen to pass the limit.
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(file.get());
    if (size > 0) bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, max_import_file_bytes)) + 1);
    std::rewind(file.get());
  }
  constexpr std::size_t chunk = 1 << 20;
  for (;;) {
    const std::size_t have = bytes.size();
    const std::size_t room = bytes.capacity() > have ? bytes.capacity() - have : chunk;
    const std::size_t want = std::min<std::uint64_t>(room, max_import_file_bytes + 1 - have);
    std::size_t got = 0;
    // The bytes are read straight into the string, which is not zero-filled first.
    bytes.resize_and_overwrite(have + want, [&](char* data, std::size_t) {
      got = std::fread(data + have, 1, want, file.get());
      return have + got;
    });
    if (bytes.size() > max_import_file_bytes) {
      return common::make_error(fmt::format("{} is larger than the {} MiB import limit", display_name(path),
                                         max_import_file_bytes / (1024 * 1024)));
    }
    if (got < want) {
      if (std::ferror(file.get())) {
        return common::make_error(fmt::format("cannot read {}: {}", display_name(path), std::strerror(errno)));
      }
      return bytes;
    }
  }
}

}  // namespace tabrin::interchange
