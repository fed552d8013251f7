#include "interchange/job.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "actions/uuid.hpp"
#include "atomic_file/atomic_file.hpp"
#include "common/utf8.hpp"
#include "interchange/csv.hpp"
#include "interchange/file_input.hpp"
#include "interchange/ods.hpp"
#include "interchange/publish.hpp"
#include "interchange/xlsx.hpp"
#include "model/text.hpp"
#include "worker/failure.hpp"

namespace tabrin::interchange {
namespace {

constexpr int kTemporaryAttempts = 4;
constexpr std::size_t kNameLimit = 255;  // bytes of one file name on the usual file systems

std::string errno_text(int error) { return std::strerror(error); }

// Closes a descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The longest prefix of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view cut_at_character(std::string_view text, std::size_t bytes) {
  return common::utf8_prefix(text, bytes);
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return common::make_error(errno_text(errno));
    }
    // A write that takes nothing would be tried forever; the next one after a short write (at a
    // file-size limit or a full disk) fails with the reason instead.
    if (n == 0) return common::make_error(errno_text(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Opens the export's own temporary file again for writing. Without waiting and without
// following a link: something put in its place (a FIFO without a reader, a link) fails at once
// instead of holding the worker or writing elsewhere; the opened file must be a regular file.
Result<void> open_temporary(Fd& file, const std::filesystem::path& path, int flags) {
  file.fd = ::open(path.c_str(), flags | O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (file.fd < 0) return common::make_error(errno_text(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return common::make_error(errno_text(errno));
  if (!S_ISREG(info.st_mode))
    return common::make_error("the export's temporary file is no longer a regular file");
  return {};
}

Result<void> write_csv(const InterchangeSheet& sheet, const std::filesystem::path& path) {
  Fd out;
  TABRIN_CHECK(open_temporary(out, path, O_TRUNC));
  Error failure;
  const bool ok = csv::write_grid(sheet, [&](std::string_view piece) {
    auto written = write_all(out.fd, piece);
    if (!written) failure = std::move(written.error());
    return written.has_value();
  });
  if (!ok) return std::unexpected(std::move(failure));
  return {};
}

Result<void> sync_file(const std::filesystem::path& path) {
  Fd file;
  TABRIN_CHECK(open_temporary(file, path, 0));
  if (::fsync(file.fd) != 0) return common::make_error(errno_text(errno));
  const int fd = std::exchange(file.fd, -1);
  if (::close(fd) != 0) return common::make_error(errno_text(errno));
  return {};
}

// Creates the temporary file exclusively beside the file the export replaces (a link's target),
// trying a fresh identity when the name is taken. A destination that exists and is not a regular
// file is refused here already, before anything is written.
Result<std::filesystem::path> reserve_temporary(const std::filesystem::path& destination, std::uint64_t generation) {
  atomic_file::Options options;
  options.temporary_name = [&](const std::filesystem::path&, int) {
    return temporary_export_name(destination, generation, actions::new_uuid());
  };
  options.attempts = kTemporaryAttempts;
  options.mode = 0666;
  auto reserved = atomic_file::reserve(destination, options);
  if (reserved) return std::move(reserved->temporary);
  const atomic_file::Failure& failure = reserved.error();
  if (failure.code == EEXIST) return common::make_error("could not reserve an exclusive export temporary file");
  return common::make_error(failure.code != 0 ? errno_text(failure.code) : failure.message);
}

Result<void> write_snapshot(const std::vector<doc::SheetData>& snapshot, InterchangeFormat format,
                            const std::filesystem::path& temporary, std::string& notice) {
  std::vector<InterchangeSheet> sheets;
  sheets.reserve(snapshot.size());
  for (const auto& sheet : snapshot) sheets.push_back(sheet_grid(sheet));
  switch (format) {
    case InterchangeFormat::Csv:
      if (sheets.empty()) return common::make_error("there is no active sheet to export");
      if (auto written = write_csv(sheets.front(), temporary); !written) return written;
      break;
    case InterchangeFormat::Xlsx:
      if (auto written = xlsx::write_workbook(sheets, temporary.string()); !written) return written;
      break;
    case InterchangeFormat::Ods: {
      auto written = ods::write_workbook(sheets, temporary.string());
      if (!written) return std::unexpected(std::move(written.error()));
      notice = left_out_notice(*written);
      break;
    }
  }
  return sync_file(temporary);
}

}  // namespace

std::string_view extension(InterchangeFormat format) {
  switch (format) {
    case InterchangeFormat::Xlsx: return "xlsx";
    case InterchangeFormat::Ods: return "ods";
    case InterchangeFormat::Csv: break;
  }
  return "csv";
}

FilterText file_filter(InterchangeFormat format) {
  switch (format) {
    case InterchangeFormat::Xlsx: return {"Excel workbook", "*.xlsx"};
    case InterchangeFormat::Ods: return {"Calc spreadsheet", "*.ods"};
    case InterchangeFormat::Csv: break;
  }
  return {"CSV", "*.csv"};
}

Result<std::filesystem::path> destination_folder(const std::filesystem::path& destination) {
  if (destination.empty() || !destination.has_filename()) {
    return common::make_error("export destination has no parent directory");
  }
  const std::filesystem::path parent = destination.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string temporary_export_name(const std::filesystem::path& destination, std::uint64_t generation,
                                  std::string_view uuid) {
  std::string name = destination.filename().string();
  if (name.empty() || !model::is_valid_utf8(name)) name = "workbook";
  const std::string suffix = fmt::format(".vorn-export-{}-{}.tmp", generation, uuid);
  const std::size_t room = kNameLimit - 1 - std::min(suffix.size(), kNameLimit - 1);
  return fmt::format(".{}{}", cut_at_character(name, room), suffix);
}

namespace {

// Each reader opens the file once and checks what it opened (read_import_file): no name is
// looked up twice, so nothing swapped in between is read, and nothing can block the worker.
Result<std::vector<InterchangeSheet>> read_file(const std::filesystem::path& path, InterchangeFormat format) {
  const std::string text = path.string();
  switch (format) {
    case InterchangeFormat::Csv: {
      TABRIN_TRY(auto sheet, csv::read_workbook(text));
      std::vector<InterchangeSheet> sheets;
      sheets.push_back(std::move(sheet));
      return sheets;
    }
    case InterchangeFormat::Xlsx: return xlsx::read_workbook(text);
    case InterchangeFormat::Ods: return ods::read_workbook(text);
  }
  return common::make_error("unknown spreadsheet format");
}

}  // namespace

Result<std::vector<InterchangeSheet>> import_file(const std::filesystem::path& path, InterchangeFormat format) {
  try {
    return read_file(path, format);
  } catch (...) {
    return common::make_error(worker::describe_current_exception());
  }
}

std::string left_out_notice(const std::vector<std::string>& cells) {
  if (cells.empty()) return {};
  constexpr std::size_t kNamed = 5;
  std::string named;
  for (std::size_t i = 0; i < cells.size() && i < kNamed; ++i) {
    if (i > 0) named += ", ";
    named += cells[i];
  }
  if (cells.size() > kNamed) named += fmt::format(" and {} more cells", cells.size() - kNamed);
  return fmt::format("characters ODS cannot hold were left out of {}", named);
}

Result<std::filesystem::path> export_file(const std::filesystem::path& destination,
                                          const std::vector<doc::SheetData>& snapshot,
                                          std::uint64_t generation, InterchangeFormat format,
                                          std::string* notice) {
  TABRIN_TRY(const auto folder, destination_folder(destination));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return common::make_error(ec.message());
  auto temporary = reserve_temporary(destination, generation);
  if (!temporary) return temporary;
  Result<void> written;
  try {
    std::string noted;
    written = write_snapshot(snapshot, format, *temporary, noted);
    if (notice != nullptr) *notice = std::move(noted);
  } catch (...) {
    written = common::make_error(worker::describe_current_exception());
  }
  if (!written) {
    remove_file(*temporary);
    return std::unexpected(std::move(written.error()));
  }
  return temporary;
}

void run_job(InterchangeJob job) {
  InterchangeResult result{job.direction, job.format, job.generation, job.path, Error{}};
  try {
    if (job.direction == JobDirection::Import) {
      auto sheets = job.import_body(job.path, job.format);
      if (sheets) {
        result.outcome = ImportedGrids{std::move(*sheets)};
      } else {
        result.outcome = std::move(sheets.error());
      }
    } else {
      std::string notice;
      auto temporary = export_file(job.path, job.snapshot, job.generation, job.format, &notice);
      if (temporary) {
        result.outcome = FinishedExport{*temporary, std::move(notice)};
      } else {
        result.outcome = std::move(temporary.error());
      }
    }
  } catch (...) {
    result.outcome = Error{worker::describe_current_exception()};
  }
  // Nobody listening any more (the request was cancelled): a finished export's file goes too.
  std::filesystem::path orphan;
  if (const auto* finished = std::get_if<FinishedExport>(&result.outcome)) orphan = finished->temporary;
  if (!job.sender.send(std::move(result)) && !orphan.empty()) remove_file(orphan);
}

}  // namespace tabrin::interchange
