// tabrin-convert IN OUT [--time]
//
// Converts a spreadsheet file the way the program imports and exports one: IN (.csv, .xlsx,
// .ods, by extension) is read by the program's reader, turned into its import action and applied
// to a fresh workbook document; every sheet is then read back, recalculated into the export grid
// and written to OUT (.csv, .xlsx, .ods) by the program's writer (a CSV output is the first sheet).
// --time prints the milliseconds of reading, applying, taking the export snapshot (reading the
// sheets back and recalculating them) and writing on stderr, then the page faults of each step
// (on a machine where a fault is dear they explain much of the time). Any failure prints
// the program's message on stderr and exits 1. OUT is replaced whole through a temporary file
// beside it (a link is followed and stays a link), so a failed write leaves it as it was, also
// when OUT is IN.
#include <sys/resource.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "atomic_file/atomic_file.hpp"
#include "automerge/document.hpp"
#include "doc/apply.hpp"
#include "doc/reader.hpp"
#include "interchange/csv.hpp"
#include "interchange/import_action.hpp"
#include "interchange/job.hpp"
#include "interchange/ods.hpp"
#include "interchange/xlsx.hpp"

namespace {

using namespace tabrin;
using Clock = std::chrono::steady_clock;

std::string extension(std::string_view path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

long faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Writes `grids` to `out` in the format its extension names, through a temporary file in OUT's
// folder that replaces it only once it is whole; a notice of left-out characters goes to `notice`.
interchange::Result<void> write_output(const std::string& out, const std::string& out_ext,
                                       const std::vector<interchange::InterchangeSheet>& grids, std::string& notice) {
  if (grids.empty()) return common::make_error("there is no active sheet to export");
  atomic_file::Options options;
  options.mode = 0666;  // as a newly created file, before the file-creation mask
  auto file = atomic_file::reserve(out, options);
  if (!file) return common::make_error(file.error().message);
  interchange::Result<void> written;
  if (out_ext == "csv") {
    interchange::Error failure;
    const bool ok = interchange::csv::write_grid(grids.front(), [&](std::string_view piece) {
      auto put = file->write(piece);
      if (!put) failure.message = put.error().code != 0 ? std::strerror(put.error().code) : put.error().message;
      return put.has_value();
    });
    if (!ok) written = std::unexpected(std::move(failure));
  } else if (out_ext == "xlsx") {
    written = interchange::xlsx::write_workbook(grids, file->fd());
  } else {
    auto ods = interchange::ods::write_workbook(grids, file->fd());
    if (!ods) {
      written = std::unexpected(std::move(ods.error()));
    } else {
      notice = interchange::left_out_notice(*ods);
    }
  }
  if (!written) return common::make_error("could not write " + out + ": " + written.error().message);
  if (auto finished = file->finish(); !finished) return common::make_error(finished.error().message);
  if (auto placed = file->place(); !placed) return common::make_error(placed.error().message);
  if (auto synced = file->sync_folder(); !synced) return common::make_error(synced.error().message);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write then fails with EFBIG, which is reported, instead of ending the
  // tool on the spot.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> paths;
  bool timing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--time") == 0) {
      timing = true;
    } else {
      paths.emplace_back(argv[i]);
    }
  }
  if (paths.size() != 2) return fail("usage: tabrin-convert IN OUT [--time]");
  const std::string& in = paths[0];
  const std::string& out = paths[1];
  const std::string in_ext = extension(in);
  const std::string out_ext = extension(out);
  if (in_ext != "csv" && in_ext != "xlsx" && in_ext != "ods") return fail("IN must end in .csv, .xlsx or .ods");
  if (out_ext != "csv" && out_ext != "xlsx" && out_ext != "ods") return fail("OUT must end in .csv, .xlsx or .ods");

  long f0 = faults();
  auto t0 = Clock::now();
  interchange::Result<std::vector<interchange::InterchangeSheet>> sheets;
  if (in_ext == "csv") {
    auto sheet = interchange::csv::read_workbook(in);
    if (!sheet) return fail(sheet.error().message);
    sheets.emplace();
    sheets->push_back(std::move(*sheet));
  } else if (in_ext == "xlsx") {
    sheets = interchange::xlsx::read_workbook(in);
  } else {
    sheets = interchange::ods::read_workbook(in);
  }
  if (!sheets) return fail(sheets.error().message);
  const double read_ms = ms_since(t0);
  const long read_faults = faults() - f0;

  f0 = faults();
  t0 = Clock::now();
  auto import = interchange::build_import_action(*sheets, model::Currency::USD);
  if (!import) return fail(import.error().message);
  automerge::Document document;
  if (auto applied = doc::apply_action(document, import->action); !applied) return fail(applied.error().display());
  document.commit();
  const double apply_ms = ms_since(t0);
  const long apply_faults = faults() - f0;

  f0 = faults();
  t0 = Clock::now();
  std::vector<interchange::InterchangeSheet> grids;
  const std::size_t count = doc::sheet_count(document);
  for (std::size_t pos = 0; pos < count; ++pos) {
    grids.push_back(interchange::sheet_grid(doc::read_sheet(document, pos, model::Currency::USD)));
    if (out_ext == "csv") break;
  }
  const double snapshot_ms = ms_since(t0);
  const long snapshot_faults = faults() - f0;

  f0 = faults();
  t0 = Clock::now();
  std::string notice;
  const interchange::Result<void> written = write_output(out, out_ext, grids, notice);
  if (!notice.empty()) std::fprintf(stderr, "tabrin-convert: %s\n", notice.c_str());
  if (!written) return fail(written.error().message);
  const double write_ms = ms_since(t0);
  const long write_faults = faults() - f0;
  if (timing) {
    std::fprintf(stderr, "read %.1f ms, apply %.1f ms, snapshot %.1f ms, write %.1f ms; faults %ld %ld %ld %ld\n",
                 read_ms, apply_ms, snapshot_ms, write_ms, read_faults, apply_faults, snapshot_faults, write_faults);
  }
  return 0;
}
