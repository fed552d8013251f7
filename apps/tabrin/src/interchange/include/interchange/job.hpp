// The background job of every import and export: it runs on the "tabrin-interchange" thread,
// owns its snapshot and path, touches no application state and sends exactly one result back.
// An import's result is the grids read; an export's is the finished temporary file beside the
// destination, held with the destination's open folder, which publish_export then moves into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "atomic_file/atomic_file.hpp"
#include "doc/records.hpp"
#include "interchange/sheet.hpp"
#include "worker/channel.hpp"

namespace tabrin::interchange {

// One byte each, as the operations number them.
enum class InterchangeFormat : std::uint8_t { Csv = 0, Xlsx = 1, Ods = 2 };
enum class JobDirection : std::uint8_t { Import = 0, Export = 1 };

// "csv", "xlsx", "ods".
std::string_view extension(InterchangeFormat format);

struct ImportedGrids {
  std::vector<InterchangeSheet> sheets;
};
struct FinishedExport {
  // The written and synced temporary file in the destination's folder; dropping it removes the file.
  atomic_file::Reservation file;
  // What the user should know about a finished export (left_out_notice), else empty.
  std::string notice;
};

struct InterchangeResult {
  JobDirection direction = JobDirection::Import;
  InterchangeFormat format = InterchangeFormat::Csv;
  std::uint64_t generation = 0;
  std::filesystem::path path;
  // The grids of an import, the temporary file of an export, or the failure.
  std::variant<ImportedGrids, FinishedExport, Error> outcome;
};

// The two halves of run_job, for callers that want the outcome without a channel. Neither throws:
// a failure thrown inside a reader or writer becomes the error text.
[[nodiscard]] Result<std::vector<InterchangeSheet>> import_file(const std::filesystem::path& path,
                                                                InterchangeFormat format);
// An export's notice, when there is one, goes to `notice`. The destination's folder is opened once;
// `guard` looks at it (and the destination's name in it) before the temporary file is made there.
[[nodiscard]] Result<atomic_file::Reservation> export_file(const std::filesystem::path& destination,
                                                           const std::vector<doc::SheetData>& snapshot,
                                                           std::uint64_t generation, InterchangeFormat format,
                                                           std::string* notice = nullptr,
                                                           const atomic_file::FolderCheck& guard = {});

// The notice of an ODS export that left out characters XML cannot carry, naming the cells
// ("characters ODS cannot hold were left out of Sheet1!A2, Sheet2!C3"; the first five, then
// "and {} more cells"); empty for no cells.
std::string left_out_notice(const std::vector<std::string>& cells);

using ImportBody = Result<std::vector<InterchangeSheet>> (*)(const std::filesystem::path&, InterchangeFormat);

struct InterchangeJob {
  worker::Sender<InterchangeResult> sender;
  std::filesystem::path path;          // the file to import, or the export destination
  std::vector<doc::SheetData> snapshot;  // empty for an import
  std::uint64_t generation = 0;
  JobDirection direction = JobDirection::Import;
  InterchangeFormat format = InterchangeFormat::Csv;
  // The file work of an import; tests put one here that fails in ways real files rarely make it.
  ImportBody import_body = import_file;
  // What an export may not write into (the workbook's own files), asked of the open folder.
  atomic_file::FolderCheck guard;
};

// The thread body: does the file work and sends the result (a closed channel is ignored). Every
// failure, thrown ones included, ends as the result's error text, so the job always answers.
void run_job(InterchangeJob job);

// The folder an export goes into: the destination's parent, "." for a bare file name; an error
// for a destination without a file name.
[[nodiscard]] Result<std::filesystem::path> destination_folder(const std::filesystem::path& destination);

// The temporary file's name: ".{name}.vorn-export-{generation}-{uuid}.tmp", the destination's
// file name shortened (at a character boundary) when the whole would pass the file system's
// 255-byte name limit; "workbook" when the destination has no file name or it is not valid text.
std::string temporary_export_name(const std::filesystem::path& destination, std::uint64_t generation,
                                  std::string_view uuid);

// The file filter label and pattern of a format ("CSV", "*.csv"; ...).
struct FilterText {
  std::string_view label;
  std::string_view pattern;
};
FilterText file_filter(InterchangeFormat format);

}  // namespace tabrin::interchange
