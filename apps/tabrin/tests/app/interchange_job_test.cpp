// The import and export job: its limits and their order, sheet names from file names, the
// exclusive temporary file of an export and what is left on disk after every outcome.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <stdexcept>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "interchange_files.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/wait.hpp"
#include "actions/uuid.hpp"
#include "formula/evaluator.hpp"
#include "model/value_display.hpp"
#include "worker/channel.hpp"
#include "worker/named_thread.hpp"
#include "interchange/csv.hpp"
#include "interchange/job.hpp"
#include "interchange/publish.hpp"

namespace tabrin::interchange {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;

struct TempDir : testkit::TempDir {
  fs::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path() / name, std::ios::binary) << bytes;
    return path() / name;
  }
  // Every file in the folder whose name marks it as an export temporary.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(path()))
      if (e.path().filename().string().find(".vorn-export-") != std::string::npos) found.push_back(e.path().filename());
    return found;
  }
};

doc::SheetData sheet(std::string name, std::map<doc::CellCoord, std::string> raw) {
  return doc::SheetData{std::move(name), std::move(raw), {}};
}

TEST(InterchangeJob, ImportLimitsInOrderWithTheirMessages) {
  TempDir dir;
  // Over the size limit (sparse) and full of cells besides: the size is checked first.
  {
    std::ofstream big(dir.path() / "big.csv");
    big << std::string(200'000, ',') << "x\n";
  }
  fs::resize_file(dir.path() / "big.csv", max_import_file_bytes + 1);
  fs::create_directory(dir.path() / "folder.csv");
  std::string many;
  for (int i = 0; i < 65'537; ++i) many += "1\n";
  // A far cell first, then too many cells: the cell count wins over the grid check.
  const std::string far_then_many = std::string(16'384, ',') + "x\n" + many;
  struct Case {
    fs::path path;
    std::string message;
  } cases[] = {
      {dir.path() / "missing.csv", "cannot inspect missing.csv: No such file or directory"},
      {dir.path() / "big.csv", "big.csv is larger than the 64 MiB import limit"},
      {dir.path() / "folder.csv", "the selected path is not a regular file"},
      {dir.write("many.csv", many), "more than 65536 populated cells"},
      {dir.write("farmany.csv", far_then_many), "more than 65536 populated cells"},
      {dir.write("far.csv", std::string(16'384, ',') + "x\n"), "a cell is outside the supported workbook grid"},
      {dir.write("area.csv", "a\n" + std::string(998, '\n') + std::string(1000, ',') + "z\n"),
       "CSV dimensions require 1001000 cells, above the 1000000 import limit"},
  };
  for (const auto& c : cases) {
    auto result = import_file(c.path, InterchangeFormat::Csv);
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error().message, c.message) << c.path;
  }
  // The size limit holds for every format, before any reader looks at the bytes.
  auto xlsx = import_file(dir.path() / "big.csv", InterchangeFormat::Xlsx);
  ASSERT_FALSE(xlsx);
  EXPECT_EQ(xlsx.error().message, "big.csv is larger than the 64 MiB import limit");
}

TEST(InterchangeJob, SheetNamesFromFileNames) {
  TempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"data.csv", "data"}, {"archive.2024.csv", "archive.2024"}, {".csv", ".csv"},
      {"..csv", "."},       {"noext", "noext"},                   {"\xff\xfe.csv", "Imported"},
  };
  for (const auto& [file, name] : cases) {
    auto sheets = import_file(dir.write(file, "1,2\n"), InterchangeFormat::Csv);
    ASSERT_TRUE(sheets) << file << ": " << sheets.error().message;
    ASSERT_EQ(sheets->size(), 1u);
    EXPECT_EQ(sheets->front().name, name) << file;
  }
  // An empty file is one sheet of one empty cell.
  auto empty = import_file(dir.write("empty.csv", ""), InterchangeFormat::Csv);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->front().row_count(), 1u);
  EXPECT_EQ(empty->front().column_count(), 1u);
  EXPECT_FALSE(empty->front().cell(0, 0).text);
}

TEST(InterchangeJob, TemporaryNameBesideTheDestination) {
  EXPECT_EQ(temporary_export_name("/x/report.ods", 7, "u-u-i-d"), ".report.ods.vorn-export-7-u-u-i-d.tmp");
  EXPECT_EQ(temporary_export_name("/x/\xff.ods", 1, "u"), ".workbook.vorn-export-1-u.tmp");
  // A 250-byte name of two-byte characters still gives a name the file system takes, cut
  // between characters.
  std::string long_name;
  for (int i = 0; i < 125; ++i) long_name += "\xC3\xA9";
  const std::string uuid = actions::new_uuid();
  const std::string cut = temporary_export_name("/x/" + long_name, 12, uuid);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_TRUE(cut.ends_with(fmt::format(".vorn-export-12-{}.tmp", uuid)));
  EXPECT_EQ((cut.size() - fmt::format(".vorn-export-12-{}.tmp", uuid).size() - 1) % 2, 0u);

  TempDir dir;
  auto temporary = export_file(dir.path() / long_name, {sheet("S", {{{0, 0}, "1"}})}, 12, InterchangeFormat::Csv);
  ASSERT_TRUE(temporary) << temporary.error().message;
  ASSERT_TRUE(publish_export(*temporary));
  EXPECT_EQ(read_file(dir.path() / long_name), "1\n");
  EXPECT_TRUE(dir.temporaries().empty());
}

TEST(InterchangeJob, ExportReplacesTheDestinationWhole) {
  TempDir dir;
  const fs::path destination = dir.write("report.csv", std::string(10'000, 'x'));
  std::vector<doc::SheetData> snapshot{sheet("S", {{{0, 0}, "a"}, {{1, 1}, "=1+2"}})};
  auto temporary = export_file(destination, snapshot, 7, InterchangeFormat::Csv);
  ASSERT_TRUE(temporary) << temporary.error().message;
  const std::string name = temporary->temporary().filename().string();
  const std::string prefix = ".report.csv.vorn-export-7-";
  ASSERT_TRUE(name.starts_with(prefix) && name.ends_with(".tmp")) << name;
  const std::string uuid = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  ASSERT_EQ(uuid.size(), 36u) << name;
  EXPECT_EQ(uuid[14], '4') << name;  // a version 4 identity
  EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef-"), std::string::npos) << name;
  EXPECT_EQ(temporary->temporary().parent_path(), destination.parent_path());
  EXPECT_EQ(fs::status(temporary->temporary()).permissions() & fs::perms::others_write,
            fs::perms::none);  // umask applies
  ASSERT_TRUE(publish_export(*temporary));
  EXPECT_EQ(read_file(destination), "a,\n,3\n");  // the formula's value, the old bytes gone
  EXPECT_TRUE(dir.temporaries().empty());
}

TEST(InterchangeJob, NoTemporaryLeftAfterAFailure) {
  TempDir dir;
  // No sheet to write: the temporary was already reserved and is removed again.
  auto none = export_file(dir.path() / "out.csv", {}, 3, InterchangeFormat::Csv);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "there is no active sheet to export");
  EXPECT_TRUE(dir.temporaries().empty());
  // A parent that is a file: nothing can be created.
  dir.write("file", "x");
  auto blocked = export_file(dir.path() / "file" / "out.csv", {sheet("S", {})}, 4, InterchangeFormat::Csv);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(dir.temporaries().empty());
  // Publishing into a folder that was removed meanwhile fails with the system's message, does not
  // make the folder again and leaves no temporary.
  auto temporary = export_file(dir.path() / "gone" / "a.csv", {sheet("S", {{{0, 0}, "1"}})}, 5, InterchangeFormat::Csv);
  ASSERT_TRUE(temporary);
  fs::remove_all(dir.path() / "gone");
  auto published = publish_export(*temporary);
  ASSERT_FALSE(published);
  EXPECT_NE(published.error().message.find("No such file or directory"), std::string::npos) << published.error().message;
  EXPECT_TRUE(dir.temporaries().empty());
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));
  // No parent at all.
  auto rootless = export_file("/", {sheet("S", {})}, 6, InterchangeFormat::Csv);
  ASSERT_FALSE(rootless);
  EXPECT_EQ(rootless.error().message, "export destination has no parent directory");
}

TEST(InterchangeJob, FourTakenNamesGiveUp) {
  TempDir dir;
  const fs::path destination = dir.path() / "t.csv";
  actions::seed_uuid_generator(99);
  for (int i = 0; i < 4; ++i) dir.write(temporary_export_name(destination, 1, actions::new_uuid()), "");
  actions::seed_uuid_generator(99);
  auto result = export_file(destination, {sheet("S", {})}, 1, InterchangeFormat::Csv);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "could not reserve an exclusive export temporary file");
  EXPECT_EQ(dir.temporaries().size(), 4u);  // only the ones that were there
  actions::seed_uuid_generator(static_cast<std::uint64_t>(::getpid()) * 7919u + 1);
}

TEST(InterchangeJob, BareFileNamePublishesIntoTheCurrentFolder) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  auto temporary = export_file("bare.csv", {sheet("S", {{{0, 0}, "7"}})}, 2, InterchangeFormat::Csv);
  auto published = temporary ? publish_export(*temporary) : Result<void>(std::unexpected(temporary.error()));
  fs::current_path(before);
  ASSERT_TRUE(published) << published.error().message;
  EXPECT_EQ(read_file(dir.path() / "bare.csv"), "7\n");
  EXPECT_TRUE(dir.temporaries().empty());
}

// The job on its own thread with the result channel: a receiver that went away (the request was
// cancelled) leaves no temporary behind.
TEST(InterchangeJob, ACancelledExportRemovesItsTemporary) {
  TempDir dir;
  auto [sender, receiver] = worker::make_channel<InterchangeResult>();
  std::optional<worker::Receiver<InterchangeResult>> held(std::move(receiver));
  held.reset();
  InterchangeJob job{std::move(sender), dir.path() / "c.ods", {sheet("S", {{{0, 0}, "1"}})}, 9, JobDirection::Export,
                     InterchangeFormat::Ods};
  std::thread([job = std::move(job)]() mutable { run_job(std::move(job)); }).join();
  EXPECT_TRUE(dir.temporaries().empty());
  EXPECT_FALSE(fs::exists(dir.path() / "c.ods"));
}

// The worker evaluates with the same depth as the window: a long chain of references gives the
// value the window shows.
TEST(InterchangeJob, ExportHoldsTheValuesTheWindowShows) {
  TempDir dir;
  std::map<doc::CellCoord, std::string> raw{{{0, 0}, "1"}};
  formula::RawInputs inputs{{model::CellPos{0, 0}, "1"}};
  for (std::uint32_t r = 1; r < 400; ++r) {
    const std::string f = fmt::format("=A{}+1", r);
    raw[{0, r}] = f;
    inputs.emplace(model::CellPos{0, r}, f);
  }
  const formula::ValueMap window = formula::recalculate(inputs);
  auto [sender, receiver] = worker::make_channel<InterchangeResult>();
  InterchangeJob job{std::move(sender), dir.path() / "deep.csv", {sheet("S", raw)}, 1, JobDirection::Export,
                     InterchangeFormat::Csv};
  std::thread([job = std::move(job)]() mutable { run_job(std::move(job)); }).join();
  auto got = receiver.try_receive();
  ASSERT_TRUE(std::holds_alternative<InterchangeResult>(got));
  const auto& result = std::get<InterchangeResult>(got);
  ASSERT_TRUE(std::holds_alternative<FinishedExport>(result.outcome));
  const std::string text = read_file(std::get<FinishedExport>(result.outcome).file.temporary());
  const std::string last_line = text.substr(text.rfind('\n', text.size() - 2) + 1);
  const formula::Value& last = window.at(model::CellPos{0, 399});
  EXPECT_EQ(last_line, fmt::format("{}\n", model::format_value(last, model::CellFormat{}))) << text.substr(0, 200);
}

// What an export may replace: a regular file, or the regular file a link leads to (the link
// stays); anything else that exists is refused before a byte is written and stays as it was,
// and no temporary file is left behind either way.
TEST(InterchangeJob, ExportDestinationsByType) {
  TempDir dir;
  const std::vector<doc::SheetData> snapshot{sheet("S", {{{0, 0}, "1"}})};
  fs::create_directory(dir.path() / "target");
  std::ofstream(dir.path() / "target" / "real.csv") << "old";
  fs::create_symlink("target/real.csv", dir.path() / "link.csv");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.csv").c_str(), 0600), 0);
  fs::create_symlink("pipe.csv", dir.path() / "link-to-pipe.csv");
  fs::create_directories(dir.path() / "folder.csv" / "inside");
  std::ofstream(dir.path() / "plain.csv") << "old";
  const struct {
    fs::path destination;
    fs::path written;  // where the export lands; empty: refused
    fs::file_type type;  // the destination's type afterwards (links not followed)
  } cases[] = {
      {dir.path() / "plain.csv", dir.path() / "plain.csv", fs::file_type::regular},
      {dir.path() / "link.csv", dir.path() / "target" / "real.csv", fs::file_type::symlink},
      {dir.path() / "new.csv", dir.path() / "new.csv", fs::file_type::regular},
      {dir.path() / "pipe.csv", {}, fs::file_type::fifo},
      {dir.path() / "link-to-pipe.csv", {}, fs::file_type::symlink},
      {dir.path() / "folder.csv", {}, fs::file_type::directory},
      {"/dev/null", {}, fs::file_type::character},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination.string());
    auto temporary = export_file(c.destination, snapshot, 3, InterchangeFormat::Csv);
    Result<void> published =
        temporary ? publish_export(*temporary) : Result<void>(std::unexpected(temporary.error()));
    if (c.written.empty()) {
      ASSERT_FALSE(published);
      EXPECT_EQ(published.error().message, "could not replace " + c.destination.string() + ": not a regular file");
      EXPECT_FALSE(temporary.has_value()) << "refused before anything was written";
    } else {
      ASSERT_TRUE(published) << published.error().message;
      EXPECT_EQ(read_file(c.written), "1\n");
    }
    EXPECT_EQ(fs::symlink_status(c.destination).type(), c.type);
  }
  EXPECT_EQ(fs::status(dir.path() / "link-to-pipe.csv").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::exists(dir.path() / "folder.csv" / "inside"));
  EXPECT_TRUE(dir.temporaries().empty());
  for (const auto& e : fs::directory_iterator(dir.path() / "target")) EXPECT_EQ(e.path().filename(), "real.csv");

  // The destination turned into a pipe while the job ran: publishing refuses and cleans up.
  auto temporary = export_file(dir.path() / "later.csv", snapshot, 4, InterchangeFormat::Csv);
  ASSERT_TRUE(temporary) << temporary.error().message;
  ASSERT_EQ(::mkfifo((dir.path() / "later.csv").c_str(), 0600), 0);
  auto published = publish_export(*temporary);
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().message, "could not replace " + (dir.path() / "later.csv").string() + ": not a regular file");
  EXPECT_EQ(fs::symlink_status(dir.path() / "later.csv").type(), fs::file_type::fifo);
  EXPECT_TRUE(dir.temporaries().empty());
}

// A failure thrown inside an import still answers with the job's own result, so the user reads
// what went wrong with the import rather than that the worker went away.
TEST(InterchangeJob, AThrowingImportAnswersWithItsOwnFailure) {
  const struct {
    ImportBody body;
    const char* message;
  } cases[] = {
      {[](const fs::path&, InterchangeFormat) -> Result<std::vector<InterchangeSheet>> {
         throw std::runtime_error("unreadable shared strings");
       },
       "unreadable shared strings"},
      {[](const fs::path&, InterchangeFormat) -> Result<std::vector<InterchangeSheet>> { throw std::bad_alloc(); },
       "out of memory"},
      {[](const fs::path&, InterchangeFormat) -> Result<std::vector<InterchangeSheet>> { throw 42; },
       "unexpected failure"},
  };
  for (const auto& c : cases) {
    auto [sender, receiver] = worker::make_channel<InterchangeResult>();
    InterchangeJob job{std::move(sender), "/tmp/in.xlsx", {}, 8, JobDirection::Import, InterchangeFormat::Xlsx,
                       c.body};
    auto started = worker::spawn_named("tabrin-interchange",
                                       [job = std::move(job)]() mutable { run_job(std::move(job)); });
    ASSERT_TRUE(started) << started.error();
    auto got = receiver.try_receive();
    testkit::wait_until(
        [&] {
          if (std::holds_alternative<worker::Empty>(got)) got = receiver.try_receive();
          return !std::holds_alternative<worker::Empty>(got);
        },
        std::chrono::seconds(120), std::chrono::milliseconds(2));
    ASSERT_TRUE(std::holds_alternative<InterchangeResult>(got)) << c.message;
    const auto& result = std::get<InterchangeResult>(got);
    EXPECT_EQ(result.generation, 8u);
    EXPECT_EQ(result.direction, JobDirection::Import);
    ASSERT_TRUE(std::holds_alternative<Error>(result.outcome));
    EXPECT_EQ(std::get<Error>(result.outcome).message, c.message);
  }
}

}  // namespace
}  // namespace tabrin::interchange
