#include "interchange/archive_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fmt/format.h>
#include <minizip/zip.h>

// libzip's <zip.h> must not stand in for minizip's: the two share the name, not the interface.
#ifndef _zip12_H
#error "<minizip/zip.h> is not minizip's header"
#endif

namespace tabrin::interchange {

namespace {

constexpr int kNotRegular = -1;  // no errno value

using State = ArchiveWriter::FileState;

// The archive's file, opened without waiting: a FIFO (or a device) put at the path fails at once
// instead of holding the thread until a reader comes; only a regular file is written. A writer
// given a descriptor writes through a copy of it instead, and opens nothing by name.
voidpf open_regular(voidpf opaque, const void* filename, int) {
  State& state = *static_cast<State*>(opaque);
  int fd = -1;
  if (state.given_fd >= 0) {
    fd = ::fcntl(state.given_fd, F_DUPFD_CLOEXEC, 0);
  } else {
    do {
      fd = ::open(static_cast<const char*>(filename),
                  O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    state.error = errno;
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    state.error = errno;
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    state.error = kNotRegular;
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    state.error = errno;
    ::close(fd);
  }
  return file;
}

// The first failure's reason is the one that explains the rest.
void keep_reason(voidpf opaque) {
  int& kept = static_cast<State*>(opaque)->error;
  if (kept <= 0) kept = errno != 0 ? errno : EIO;
}

// Writing, seeking and closing as the standard functions do, keeping the system's reason for a
// failure (a full disk, a file-size limit) for the message.
uLong write_keeping_reason(voidpf opaque, voidpf stream, const void* buf, uLong size) {
  const std::size_t written = std::fwrite(buf, 1, size, static_cast<std::FILE*>(stream));
  if (written != size) keep_reason(opaque);
  return static_cast<uLong>(written);
}

// A seek flushes what is buffered, so a write past a limit often fails here first.
long seek_keeping_reason(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  int whence = -1;
  if (origin == ZLIB_FILEFUNC_SEEK_SET) whence = SEEK_SET;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) whence = SEEK_CUR;
  if (origin == ZLIB_FILEFUNC_SEEK_END) whence = SEEK_END;
  if (whence < 0) return -1;
  if (::fseeko(static_cast<std::FILE*>(stream), static_cast<off_t>(offset), whence) != 0) {
    keep_reason(opaque);
    return -1;
  }
  return 0;
}

int close_keeping_reason(voidpf opaque, voidpf stream) {
  const int rc = std::fclose(static_cast<std::FILE*>(stream));
  if (rc != 0) keep_reason(opaque);
  return rc;
}

}  // namespace

ArchiveWriter::ArchiveWriter(const std::string& path) { open(path.c_str()); }

ArchiveWriter::ArchiveWriter(int fd) {
  state_.given_fd = fd;
  open("");
}

void ArchiveWriter::open(const char* name) {
  zlib_filefunc64_def functions;
  fill_fopen64_filefunc(&functions);
  functions.zopen64_file = open_regular;
  functions.zwrite_file = write_keeping_reason;
  functions.zseek64_file = seek_keeping_reason;
  functions.zclose_file = close_keeping_reason;
  functions.opaque = &state_;
  zip_ = zipOpen2_64(name, APPEND_STATUS_CREATE, nullptr, &functions);
}

std::string ArchiveWriter::open_failure() const {
  if (state_.error == kNotRegular) return "it is not a regular file";
  return std::strerror(state_.error != 0 ? state_.error : EIO);
}

std::string ArchiveWriter::failure(std::string_view what, int rc) const {
  // A failure of the file itself gives the system's reason alone, as the other writers do ("File
  // too large"); one inside the archive writer gives its code.
  if (state_.error > 0) return std::strerror(state_.error);
  return fmt::format("{} (zip error {})", what, rc);
}

ArchiveWriter::~ArchiveWriter() {
  if (zip_ != nullptr) zipClose(static_cast<zipFile>(zip_), nullptr);
}

Result<void> ArchiveWriter::begin(const std::string& name, bool deflate) {
  zip_fileinfo info{};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm) != nullptr) {
    info.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
  }
  const int rc = zipOpenNewFileInZip64(static_cast<zipFile>(zip_), name.c_str(), &info, nullptr, 0, nullptr, 0,
                                       nullptr, deflate ? Z_DEFLATED : 0, deflate ? Z_DEFAULT_COMPRESSION : 0, 0);
  if (rc != ZIP_OK) return common::make_error(failure(fmt::format("could not add {} to the package", name), rc));
  return {};
}

Result<void> ArchiveWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    const int rc = zipWriteInFileInZip(static_cast<zipFile>(zip_), bytes.data(), static_cast<unsigned>(n));
    if (rc != ZIP_OK) return common::make_error(failure("could not write the package", rc));
    bytes.remove_prefix(n);
  }
  return {};
}

Result<void> ArchiveWriter::end_entry() {
  const int rc = zipCloseFileInZip(static_cast<zipFile>(zip_));
  if (rc != ZIP_OK) return common::make_error(failure("could not write the package", rc));
  return {};
}

Result<void> ArchiveWriter::close() {
  const int rc = zipClose(static_cast<zipFile>(zip_), nullptr);
  zip_ = nullptr;
  if (rc != ZIP_OK) return common::make_error(failure("could not finish the package", rc));
  return {};
}

Result<void> ArchiveWriter::add(const std::string& name, std::string_view bytes, bool deflate) {
  if (auto begun = begin(name, deflate); !begun) return begun;
  if (auto written = write(bytes); !written) return written;
  return end_entry();
}

}  // namespace tabrin::interchange
