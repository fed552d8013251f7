#include "interchange/job.hpp"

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

// The longest prefix of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view cut_at_character(std::string_view text, std::size_t bytes) {
  return common::utf8_prefix(text, bytes);
}

// The system's reason alone when there is one (the job's messages are short), else the whole text.
Error failure_text(const atomic_file::Failure& failure) {
  return Error{failure.code != 0 ? errno_text(failure.code) : failure.message};
}

Result<void> write_csv(const InterchangeSheet& sheet, atomic_file::Reservation& file) {
  Error failure;
  const bool ok = csv::write_grid(sheet, [&](std::string_view piece) {
    auto written = file.write(piece);
    if (!written) failure = failure_text(written.error());
    return written.has_value();
  });
  if (!ok) return std::unexpected(std::move(failure));
  return {};
}

// Creates the temporary file exclusively in the folder of the file the export replaces (a link's
// target), trying a fresh identity when the name is taken. A destination that exists and is not a
// regular file, or that `guard` refuses, is refused here already, before anything is written.
Result<atomic_file::Reservation> reserve_temporary(const std::filesystem::path& destination,
                                                   std::uint64_t generation, const atomic_file::FolderCheck& guard) {
  atomic_file::Options options;
  options.temporary_name = [&](const std::filesystem::path&, int) {
    return temporary_export_name(destination, generation, actions::new_uuid());
  };
  options.attempts = kTemporaryAttempts;
  options.mode = 0666;
  auto reserved = atomic_file::reserve(destination, options, guard);
  if (reserved) return std::move(*reserved);
  const atomic_file::Failure& failure = reserved.error();
  if (failure.code == EEXIST) return common::make_error("could not reserve an exclusive export temporary file");
  return std::unexpected(failure_text(failure));
}

Result<void> write_snapshot(const std::vector<doc::SheetData>& snapshot, InterchangeFormat format,
                            atomic_file::Reservation& file, std::string& notice) {
  std::vector<InterchangeSheet> sheets;
  sheets.reserve(snapshot.size());
  for (const auto& sheet : snapshot) sheets.push_back(sheet_grid(sheet));
  switch (format) {
    case InterchangeFormat::Csv:
      if (sheets.empty()) return common::make_error("there is no active sheet to export");
      if (auto written = write_csv(sheets.front(), file); !written) return written;
      break;
    case InterchangeFormat::Xlsx:
      if (auto written = xlsx::write_workbook(sheets, file.fd()); !written) return written;
      break;
    case InterchangeFormat::Ods: {
      auto written = ods::write_workbook(sheets, file.fd());
      if (!written) return std::unexpected(std::move(written.error()));
      notice = left_out_notice(*written);
      break;
    }
  }
  if (auto finished = file.finish(); !finished) return std::unexpected(failure_text(finished.error()));
  return {};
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

Result<atomic_file::Reservation> export_file(const std::filesystem::path& destination,
                                             const std::vector<doc::SheetData>& snapshot, std::uint64_t generation,
                                             InterchangeFormat format, std::string* notice,
                                             const atomic_file::FolderCheck& guard) {
  TABRIN_TRY(const auto folder, destination_folder(destination));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return common::make_error(ec.message());
  auto file = reserve_temporary(destination, generation, guard);
  if (!file) return file;
  Result<void> written;
  try {
    std::string noted;
    written = write_snapshot(snapshot, format, *file, noted);
    if (notice != nullptr) *notice = std::move(noted);
  } catch (...) {
    written = common::make_error(worker::describe_current_exception());
  }
  // A failed file is removed from the folder it was made in as `file` goes.
  if (!written) return std::unexpected(std::move(written.error()));
  return file;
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
      auto file = export_file(job.path, job.snapshot, job.generation, job.format, &notice, job.guard);
      if (file) {
        result.outcome = FinishedExport{std::move(*file), std::move(notice)};
      } else {
        result.outcome = std::move(file.error());
      }
    }
  } catch (...) {
    result.outcome = Error{worker::describe_current_exception()};
  }
  // Nobody listening any more (the request was cancelled): a finished export's file goes with the
  // result that holds it.
  (void)job.sender.send(std::move(result));
}

}  // namespace tabrin::interchange
