#include "atomic_file/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace atomic_file {
namespace {

std::unexpected<Error> fail(std::string what, const std::filesystem::path& path, int err) {
  return std::unexpected(Error{what + " " + path.string() + ": " + std::strerror(err)});
}

// A name that no other writer in this or another process picks at the same time.
std::filesystem::path temporary_beside(const std::filesystem::path& path, int attempt) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string name = "." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000) + "-" +
                     std::to_string(attempt);
  return path.parent_path() / name;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

std::expected<void, Error> sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail("could not open folder", dir, errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync folders; that is not a failure of the write.
  if (rc != 0 && err != EINVAL && err != ENOTSUP) return fail("could not sync folder", dir, err);
  return {};
}

std::expected<void, Error> write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (path.empty() || !path.has_filename()) return std::unexpected(Error{"no file name in \"" + path.string() + "\""});
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    temp = temporary_beside(path, attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return fail("could not create", temp, errno);
  }
  if (fd < 0) return fail("could not create", temp, EEXIST);

  auto abandon = [&](std::string what, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(std::move(what), path, err);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("could not write", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon("could not sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail("could not close", path, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail("could not replace", path, err);
  }
  return sync_directory(folder_of(path));
}

std::expected<void, Error> write_creating_parent(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes) {
  auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(Error{"could not create folder " + parent.string() + ": " + ec.message()});
  }
  return write(path, bytes);
}

}  // namespace atomic_file
