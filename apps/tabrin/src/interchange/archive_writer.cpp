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

// The archive's file, opened without waiting: a FIFO (or a device) put at the path fails at once
// instead of holding the thread until a reader comes; only a regular file is written.
voidpf open_regular(voidpf opaque, const void* filename, int) {
  int& error = static_cast<ArchiveWriter::Io*>(opaque)->open_error;
  int fd = -1;
  do {
    fd = ::open(static_cast<const char*>(filename),
                O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    error = kNotRegular;
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    error = errno;
    ::close(fd);
  }
  return file;
}

ArchiveWriter::Io& io_of(voidpf opaque) {
  return *static_cast<ArchiveWriter::Io*>(opaque);
}

// The stdio-based file operations the wrappers below call on.
const zlib_filefunc64_def& stdio_functions() {
  static const zlib_filefunc64_def functions = [] {
    zlib_filefunc64_def f;
    fill_fopen64_filefunc(&f);
    return f;
  }();
  return functions;
}

// The archive writer reports a failed write, seek or close only as its own error code: the
// system's reason (EFBIG past the file-size limit, ENOSPC on a full disk) is kept here as it
// happens, before anything else can change errno.
void keep_error(voidpf opaque) {
  int& kept = io_of(opaque).io_error;
  if (kept == 0) kept = errno != 0 ? errno : EIO;
}

uLong write_keeping_error(voidpf opaque, voidpf stream, const void* buf, uLong size) {
  errno = 0;
  const uLong written = stdio_functions().zwrite_file(opaque, stream, buf, size);
  if (written != size) keep_error(opaque);
  return written;
}

long seek_keeping_error(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  errno = 0;
  const long rc = stdio_functions().zseek64_file(opaque, stream, offset, origin);
  if (rc != 0) keep_error(opaque);
  return rc;
}

// Closing flushes what is still buffered: the last bytes can fail here too.
int close_keeping_error(voidpf opaque, voidpf stream) {
  errno = 0;
  const int rc = stdio_functions().zclose_file(opaque, stream);
  if (rc != 0) keep_error(opaque);
  return rc;
}

}  // namespace

ArchiveWriter::ArchiveWriter(const std::string& path) {
  zlib_filefunc64_def functions = stdio_functions();
  functions.zopen64_file = open_regular;
  functions.zwrite_file = write_keeping_error;
  functions.zseek64_file = seek_keeping_error;
  functions.zclose_file = close_keeping_error;
  functions.opaque = &io_;
  zip_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
}

std::string ArchiveWriter::open_failure() const {
  if (io_.open_error == kNotRegular) return "it is not a regular file";
  return std::strerror(io_.open_error != 0 ? io_.open_error : EIO);
}

common::Error ArchiveWriter::failure(std::string_view what, int rc) const {
  // The system's reason alone, as the other writers give it ("File too large").
  if (io_.io_error != 0) return common::Error{std::strerror(io_.io_error)};
  return common::Error{fmt::format("{} (zip error {})", what, rc)};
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
  if (rc != ZIP_OK) return std::unexpected(failure(fmt::format("could not add {} to the package", name), rc));
  return {};
}

Result<void> ArchiveWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    const int rc = zipWriteInFileInZip(static_cast<zipFile>(zip_), bytes.data(), static_cast<unsigned>(n));
    if (rc != ZIP_OK) return std::unexpected(failure("could not write the package", rc));
    bytes.remove_prefix(n);
  }
  return {};
}

Result<void> ArchiveWriter::end_entry() {
  const int rc = zipCloseFileInZip(static_cast<zipFile>(zip_));
  if (rc != ZIP_OK) return std::unexpected(failure("could not write the package", rc));
  return {};
}

Result<void> ArchiveWriter::close() {
  const int rc = zipClose(static_cast<zipFile>(zip_), nullptr);
  zip_ = nullptr;
  if (rc != ZIP_OK) return std::unexpected(failure("could not finish the package", rc));
  return {};
}

Result<void> ArchiveWriter::add(const std::string& name, std::string_view bytes, bool deflate) {
  if (auto begun = begin(name, deflate); !begun) return begun;
  if (auto written = write(bytes); !written) return written;
  return end_entry();
}

}  // namespace tabrin::interchange
