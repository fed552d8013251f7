// An import or export asked for by a client, through the calls the runtime makes: start, the
// frames that run the job, the go-ahead (a non-cancelling settle) and the collected completion.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "actions/operation.hpp"
#include "actions/specs.hpp"
#include "app/client_operations.hpp"
#include "app/interchange_jobs.hpp"
#include "harness.hpp"
#include "interchange_files.hpp"
#include "vorn_ui/app.hpp"
#include "vorn_ui/requests.hpp"
#include "testkit/wait.hpp"
#include "testkit/temp_dir.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using T = actions::TabrinOperation;
using vorn_actions::OperationKind;

struct TempDir : testkit::TempDir {
  bool has_temporary() const {
    for (const auto& e : fs::directory_iterator(path()))
      if (e.path().filename().string().find(".vorn-export-") != std::string::npos) return true;
    return false;
  }
};

// Builds an invocation id whose first byte is `n` and whose other bytes are zero, so id_of(3) and
// id_of(4) differ only in byte 0 and each test's requests stay distinct.
InvocationId id_of(std::uint8_t n) {
  InvocationId id{};
  id[0] = n;
  return id;
}

// Reduces a start result to text so assertions can compare strings: "started", "failed: " followed
// by the message, or "other" for any other alternative of the variant.
std::string started_text(const vorn_ui::operation::StartResult& r) {
  if (std::holds_alternative<vorn_ui::operation::Started>(r)) return "started";
  if (const auto* f = std::get_if<vorn_ui::operation::Failed>(&r)) return "failed: " + f->message;
  return "other";
}

// Runs frames until the status is `status` (or a minute passes).
bool frames_until(Harness& h, std::string_view status) {
  // Each poll runs exactly one frame and then compares the whole status line for equality; the
  // result is false if the 120 seconds passed here run out first.
  return testkit::wait_until(
      [&] {
        h.frame();
        return h.app->status() == status;
      },
      std::chrono::seconds(120));
}

// The full client import: start, refuse a second start, run frames until the result is held, give
// the go-ahead, apply it on the next frame, then collect the completion with a second call.
TEST(InterchangeLifecycle, ImportWithAPathIsHeldAppliedAndCompleted) {
  TempDir dir;
  std::ofstream(dir.path() / "q1.csv") << "name,amount\nrent,$5\n";
  Harness h = Harness::sample();
  h.frame();
  // Counted after the first frame, so the sample workbook's own sheets are the baseline the import
  // adds one sheet to.
  const std::size_t sheets_before = h.app->sheet_names().size();
  auto started = h.app->start_operation(h.state, id_of(1), OperationKind::Effect,
                                        actions::encode_operation(T::ImportCsv{(dir.path() / "q1.csv").string()}));
  ASSERT_EQ(started_text(started), "started");
  // A second request while this one runs is refused and leaves it alone.
  EXPECT_EQ(started_text(h.app->start_operation(h.state, id_of(2), OperationKind::Effect,
                                                actions::encode_operation(T::ExportCsv{"/tmp/x.csv"}))),
            "failed: a spreadsheet import or export is already in progress");
  // The harness's client waits for this request, so the finished import is held and not applied.
  ASSERT_TRUE(frames_until(h, "Spreadsheet import is ready to apply")) << h.app->status();
  EXPECT_EQ(h.app->sheet_names().size(), sheets_before);  // nothing applied before the go-ahead
  // Passing false does not cancel; it releases the held result, and nullopt means no completion
  // exists yet.
  EXPECT_EQ(h.app->cancel_operation(id_of(1), false), std::nullopt);  // the go-ahead
  // The held import is applied during this frame, not inside the cancel_operation call.
  h.frame();
  EXPECT_EQ(h.app->status(), "Imported 4 cells from .csv q1.csv");
  ASSERT_EQ(h.app->sheet_names().size(), sheets_before + 1);
  // The new sheet becomes the active one because nothing here is typing when it is applied.
  EXPECT_EQ(h.app->sheet_names()[h.app->active_sheet()], "q1");
  // Row 2, column B of the CSV ("rent,$5") keeps its raw text "$5".
  EXPECT_EQ(h.raw("B2"), "$5");
  // The completion now exists, so the same call returns it: Succeeded, with an empty code and an
  // empty message.
  EXPECT_EQ(h.app->cancel_operation(id_of(1), false),
            (Completion{id_of(1), Completion::Outcome::Succeeded, {}, {}}));
  EXPECT_FALSE(h.app->interchange().busy());
}

// The test never creates the "out" folder; the checks at the end need it to hold the published
// file and nothing else.
TEST(InterchangeLifecycle, ExportWithAPathPublishesOnTheGoAhead) {
  TempDir dir;
  const fs::path destination = dir.path() / "out" / "book.xlsx";
  Harness h = Harness::sample();
  h.frame();
  ASSERT_EQ(started_text(h.app->start_operation(h.state, id_of(3), OperationKind::Effect,
                                                actions::encode_operation(T::ExportXlsx{destination.string()}))),
            "started");
  ASSERT_TRUE(frames_until(h, "Spreadsheet export is ready to save")) << h.app->status();
  // While the export is held, its bytes are not at the destination yet.
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_EQ(h.app->cancel_operation(id_of(3), false), std::nullopt);
  h.frame();
  EXPECT_EQ(h.app->status(), "Exported .xlsx to book.xlsx");
  EXPECT_GT(fs::file_size(destination), 0u);
  EXPECT_FALSE(h.app->interchange().busy());
  EXPECT_EQ(h.app->cancel_operation(id_of(3), false)->outcome, Completion::Outcome::Succeeded);
  // Every entry in the folder must be book.xlsx, so no export temporary was left beside it.
  for (const auto& e : fs::directory_iterator(destination.parent_path()))
    EXPECT_EQ(e.path().filename(), "book.xlsx");
}

// Passing true while an export is held cancels it at once; the completion comes back from the call
// itself, and the temporary is removed on the next frame.
TEST(InterchangeLifecycle, CancelBeforeTheGoAheadChangesNothing) {
  TempDir dir;
  Harness h = Harness::sample();
  h.frame();
  ASSERT_EQ(started_text(h.app->start_operation(h.state, id_of(4), OperationKind::Effect,
                                                actions::encode_operation(T::ExportOds{(dir.path() / "c.ods").string()}))),
            "started");
  ASSERT_TRUE(frames_until(h, "Spreadsheet export is ready to save"));
  // Held bytes sit in a ".vorn-export-" temporary next to c.ods.
  EXPECT_TRUE(dir.has_temporary());
  const auto done = h.app->cancel_operation(id_of(4), true);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, Completion::Outcome::Cancelled);
  // The temporary is removed during this frame, not by the cancel call.
  h.frame();
  EXPECT_FALSE(dir.has_temporary());
  EXPECT_FALSE(fs::exists(dir.path() / "c.ods"));
  EXPECT_FALSE(h.app->interchange().busy());

  // An import cancelled while its job still runs: its result is dropped when it arrives.
  std::ofstream(dir.path() / "i.csv") << "x\n";
  const std::size_t sheets_before = h.app->sheet_names().size();
  ASSERT_EQ(started_text(h.app->start_operation(h.state, id_of(5), OperationKind::Effect,
                                                actions::encode_operation(T::ImportCsv{(dir.path() / "i.csv").string()}))),
            "started");
  // One frame so the job is running when it is cancelled; its later result must change no sheets.
  h.frame();  // the job starts
  ASSERT_EQ(h.app->cancel_operation(id_of(5), true)->outcome, Completion::Outcome::Cancelled);
  // The outcome of the wait is not asserted here; the busy check that follows it fails if the job
  // never ended.
  testkit::wait_until(
      [&] {
        h.frame();
        return !h.app->interchange().busy();
      },
      std::chrono::seconds(120));
  EXPECT_FALSE(h.app->interchange().busy());
  EXPECT_EQ(h.app->sheet_names().size(), sheets_before);
}

// A FIFO where the file should be fails at once, whatever the format, and the worker is free
// for the next request: nothing waits for a writer that never comes.
TEST(InterchangeLifecycle, ImportOfAFifoFailsAtOnceAndTheWorkerIsFree) {
  // Opening a FIFO for reading blocks until a writer appears, so an import that opened it would
  // never finish; each format must reject it as a non-regular file instead.
  TempDir dir;
  Harness h = Harness::sample();
  h.frame();
  const std::pair<std::string, actions::TabrinOperation> imports[] = {
      {"csv", T::ImportCsv{(dir.path() / "pipe.csv").string()}},
      {"xlsx", T::ImportXlsx{(dir.path() / "pipe.xlsx").string()}},
      {"ods", T::ImportOds{(dir.path() / "pipe.ods").string()}},
  };
  // Pre-increment makes the first id 21, and the cancel_operation call inside the loop reuses the
  // same value.
  std::uint8_t id = 20;
  for (const auto& [ext, operation] : imports) {
    // Each FIFO is made just before its own import, with owner-only read and write permissions.
    ASSERT_EQ(::mkfifo((dir.path() / ("pipe." + ext)).c_str(), 0600), 0);
    ASSERT_EQ(started_text(h.app->start_operation(h.state, id_of(++id), OperationKind::Effect,
                                                  actions::encode_operation(operation))),
              "started");
    ASSERT_TRUE(
        frames_until(h, "Spreadsheet ." + ext + " operation failed: the selected path is not a regular file"))
        << h.app->status();
    // Collecting the failed completion with the go-ahead call gives the I/O failure code.
    EXPECT_EQ(h.app->cancel_operation(id_of(id), false)->code, "tabrin.io_failed");
    EXPECT_FALSE(h.app->interchange().busy());
  }
  // One more import after the three failures shows the worker takes new work and goes through the
  // usual hold and go-ahead.
  std::ofstream(dir.path() / "after.csv") << "1,2\n";
  ASSERT_EQ(started_text(h.app->start_operation(
                h.state, id_of(++id), OperationKind::Effect,
                actions::encode_operation(T::ImportCsv{(dir.path() / "after.csv").string()}))),
            "started");
  ASSERT_TRUE(frames_until(h, "Spreadsheet import is ready to apply")) << h.app->status();
  EXPECT_EQ(h.app->cancel_operation(id_of(id), false), std::nullopt);
  h.frame();
  // "1,2" is one row of two cells.
  EXPECT_EQ(h.app->status(), "Imported 2 cells from .csv after.csv");
}

// ODS cannot hold some characters; the export still succeeds, and both its status and the
// client's completion name the cells they were left out of.
TEST(InterchangeLifecycle, OdsExportNamesTheCellsThatLostCharacters) {
  TempDir dir;
  Harness h = Harness::sample();
  h.frame();
  const std::size_t active = h.app->active_sheet();
  // Column 1 and row 40 count from zero, so the cell is B41; its text ends in the BEL control
  // character, which ODS cannot hold.
  ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::set_cell(active, h.app->sheet_id_at(active), 1,
                                                                       40, "bell\x07", std::nullopt)));
  h.frame();
  ASSERT_EQ(started_text(h.app->start_operation(
                h.state, id_of(30), OperationKind::Effect,
                actions::encode_operation(T::ExportOds{(dir.path() / "c.ods").string()}))),
            "started");
  ASSERT_TRUE(frames_until(h, "Spreadsheet export is ready to save")) << h.app->status();
  EXPECT_EQ(h.app->cancel_operation(id_of(30), false), std::nullopt);
  h.frame();
  const std::string sheet = h.app->sheet_names()[active];
  // A sheet name made only of ASCII letters, digits and underscores is written bare in the notice,
  // as in One!B41; any other name is single-quoted, as in 'My Sheet'!B41.
  const bool plain =
      sheet.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
      std::string::npos;
  const std::string notice =
      "characters ODS cannot hold were left out of " + (plain ? sheet : "'" + sheet + "'") + "!B41";
  // The status is the export message, then "; " and the notice.
  EXPECT_EQ(h.app->status(), "Exported .ods to c.ods; " + notice);
  EXPECT_TRUE(fs::exists(dir.path() / "c.ods"));
  // The client is told what the status line says.
  EXPECT_EQ(h.app->cancel_operation(id_of(30), false),
            (Completion{id_of(30), Completion::Outcome::Succeeded, {}, notice}));
}

// Two failures, a directory given as the CSV path and a worker thread that cannot start, both
// complete with the code "tabrin.io_failed".
TEST(InterchangeLifecycle, FailuresCompleteWithTheIoCode) {
  TempDir dir;
  Harness h = Harness::sample();
  h.frame();
  ASSERT_EQ(started_text(h.app->start_operation(h.state, id_of(6), OperationKind::Effect,
                                                actions::encode_operation(T::ImportCsv{dir.path().string()}))),
            "started");
  ASSERT_TRUE(frames_until(h, "Spreadsheet .csv operation failed: the selected path is not a regular file"))
      << h.app->status();
  EXPECT_EQ(h.app->cancel_operation(id_of(6), false),
            (Completion{id_of(6), Completion::Outcome::Failed, "tabrin.io_failed", "the selected path is not a regular file"}));
  // A worker that cannot start.
  h.app->interchange().state().start_thread = [](std::move_only_function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  // The start is still accepted, because the worker is launched on the next frame; the failure
  // only shows after that frame.
  ASSERT_EQ(started_text(h.app->start_operation(h.state, id_of(7), OperationKind::Effect,
                                                actions::encode_operation(T::ExportCsv{(dir.path() / "a.csv").string()}))),
            "started");
  h.frame();
  EXPECT_TRUE(h.app->status().starts_with("Spreadsheet operation failed: could not start spreadsheet worker: "))
      << h.app->status();
  const auto failed = h.app->cancel_operation(id_of(7), false);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, "tabrin.io_failed");
}

// A result that answers an older request is dropped, and a finished export's file with it.
TEST(InterchangeLifecycle, StaleGenerationsAreDropped) {
  TempDir dir;
  atomic_file::Options named;
  // A fixed temporary name, so the test can check that the stale result's file is deleted.
  named.temporary_name = [](const fs::path&, int) { return ".old.csv.vorn-export-5-x.tmp"; };
  auto reserved = atomic_file::reserve(dir.path() / "old.csv", named);
  ASSERT_TRUE(reserved && reserved->write("1\n") && reserved->finish());
  const fs::path stale = reserved->temporary();
  Harness h = Harness::sample();
  h.frame();
  const std::string status = h.app->status();
  const std::size_t sheets = h.app->sheet_names().size();
  // The channel is installed by hand with pending generation 6, while the result it carries is for
  // generation 5.
  auto [sender, receiver] = worker::make_channel<interchange::InterchangeResult>();
  auto& io = h.app->interchange().state();
  io.receiver.emplace(std::move(receiver));
  io.pending_generation = 6;
  ASSERT_TRUE(sender.send({interchange::JobDirection::Export, interchange::InterchangeFormat::Csv, 5,
                           dir.path() / "old.csv", interchange::FinishedExport{std::move(*reserved)}}));
  h.frame();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(dir.path() / "old.csv"));
  EXPECT_FALSE(h.app->interchange().busy());
  // A dropped stale result sets no status, so the line is unchanged.
  EXPECT_EQ(h.app->status(), status);
  // An import answering an older request changes nothing either.
  auto [sender2, receiver2] = worker::make_channel<interchange::InterchangeResult>();
  io.receiver.emplace(std::move(receiver2));
  io.pending_generation = 8;
  std::vector<interchange::InterchangeSheet> grids;
  grids.emplace_back("Old", 1, 1);
  // Generation 7 against pending 8: an older import's grids that must add no sheet.
  ASSERT_TRUE(sender2.send({interchange::JobDirection::Import, interchange::InterchangeFormat::Csv, 7,
                            dir.path() / "old.csv", interchange::ImportedGrids{std::move(grids)}}));
  h.frame();
  EXPECT_EQ(h.app->sheet_names().size(), sheets);
  EXPECT_FALSE(h.app->interchange().busy());
}

// The runtime's own request runner: it starts the request, gives the go-ahead every frame and
// collects the completion.
TEST(InterchangeLifecycle, ThroughTheRuntimesRequestRunner) {
  TempDir dir;
  std::ofstream(dir.path() / "runner.csv") << "1,=A1*2\n";
  Harness h = Harness::sample();
  h.frame();
  // A runtime app value that carry_out receives alongside the harness's app and state.
  vorn_ui::app::App app("tabrin-test");
  vorn_ui::requests::RequestRunner runner;
  // Each request is a palette request labelled "io", of kind Effect, carrying the encoded
  // operation; carry_out returns an error when the request is refused.
  const auto request = [&](const T& op) {
    vorn_ui::widget::command_palette::PaletteRequest r;
    r.label = "io";
    r.kind = OperationKind::Effect;
    r.encoded = actions::encode_operation(op);
    return runner.carry_out(r, *h.app, h.state, app);
  };
  ASSERT_TRUE(request(T::ImportCsv{(dir.path() / "runner.csv").string()}));
  auto busy = request(T::ExportOds{(dir.path() / "x.ods").string()});
  // The import from the line above is still running, so the export is refused with the busy
  // message.
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, "a spreadsheet import or export is already in progress");
  std::vector<Completion> done;
  // Runs frames and polls the runner until it hands back at least one completion, or the 120
  // seconds pass.
  const auto frames_until_done = [&] {
    testkit::wait_until(
        [&] {
          h.frame();
          done = runner.poll(*h.app);
          return !done.empty();
        },
        std::chrono::seconds(120));
  };
  frames_until_done();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].outcome, Completion::Outcome::Succeeded) << done[0].message;
  EXPECT_EQ(h.app->status(), "Imported 2 cells from .csv runner.csv");
  // The formula stays as raw input, and because A1 holds 1 it shows 2.
  EXPECT_EQ(h.raw("B1"), "=A1*2");
  EXPECT_EQ(h.shown("B1"), "2");

  // An export the same way, then a stale-free idle state.
  ASSERT_TRUE(request(T::ExportCsv{(dir.path() / "back.csv").string()}));
  done.clear();
  frames_until_done();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].outcome, Completion::Outcome::Succeeded) << done[0].message;
  std::ifstream back(dir.path() / "back.csv");
  // The export writes shown values, so the formula in B1 comes back as 2 and the row reads "1,2".
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "1,2\n");
  // Publishing leaves no export temporary in the folder.
  EXPECT_FALSE(dir.has_temporary());
}

}  // namespace
}  // namespace tabrin::app
