// Import and export jobs without a window: a host that records what the jobs ask of the
// application, a real document, and results sent into the jobs' channel by hand.
#include "app/interchange_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <system_error>
#include <thread>
#include <type_traits>

#include "app/operation_protocol.hpp"
#include "doc/apply.hpp"
#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "interchange/csv.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/wait.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using interchange::InterchangeResult;

struct RecordingHost final : InterchangeHost {
  bool waiting = false;                // a client waits for the job
  bool edit_open = false;              // a cell is being edited
  bool typing = false;                 // the user is typing: the imported sheet is not shown
  std::optional<std::string> refusal;  // what dispatch refuses with, if anything
  std::vector<std::string> statuses;
  std::vector<common::Result<std::string>> completions;
  std::vector<std::size_t> shown;
  std::size_t commits = 0;

  model::Currency currency() const override { return model::Currency::USD; }
  std::size_t active_sheet() const override { return 0; }
  bool editing() const override { return edit_open; }
  common::Result<void> dispatch(automerge::Document& doc, const actions::TabrinAction& action) override {
    if (refusal) return common::make_error(*refusal);
    auto applied = doc::apply_action(doc, action);
    if (!applied) return common::make_error(applied.error().display());
    (void)doc.commit();
    return {};
  }
  common::Result<void> dispatch_encoded(automerge::Document& doc, vorn_actions::EncodedAction,
                                        actions::TabrinAction action,
                                        const actions::ApplyAction& apply) override {
    if (refusal) return common::make_error(*refusal);
    auto applied = apply(doc, action);
    if (!applied) return common::make_error(applied.error().display());
    return {};
  }
  bool show_imported_sheet(automerge::Document&, std::size_t index) override {
    if (typing) return false;
    shown.push_back(index);
    return true;
  }
  void commit(automerge::Document&) override { ++commits; }
  void set_status(std::string status) override { statuses.push_back(std::move(status)); }
  void request_repaint() override {}
  bool client_waiting() const override { return waiting; }
  void complete(common::Result<std::string> outcome) override { completions.push_back(std::move(outcome)); }

  std::string last_status() const { return statuses.empty() ? std::string() : statuses.back(); }
};

automerge::Document one_sheet() {
  automerge::Document doc;
  EXPECT_TRUE(doc::add_default_sheet(doc, "One"));
  (void)doc.commit();
  return doc;
}

std::vector<interchange::InterchangeSheet> grids(std::string_view csv, std::string name) {
  std::vector<interchange::InterchangeSheet> sheets;
  auto sheet = interchange::csv::import_text(csv, std::move(name));
  EXPECT_TRUE(sheet);
  if (sheet) sheets.push_back(std::move(*sheet));
  return sheets;
}

// Puts a job's result in the jobs' channel as if a worker had finished generation `generation`.
worker::Sender<InterchangeResult> running(InterchangeJobs& jobs, std::uint64_t generation) {
  auto [sender, receiver] = worker::make_channel<InterchangeResult>();
  jobs.state().receiver.emplace(std::move(receiver));
  jobs.state().pending_generation = generation;
  return std::move(sender);
}

// A finished export's temporary file `name` beside `destination`, holding `bytes`.
atomic_file::Reservation finished_file(const fs::path& destination, std::string name, std::string_view bytes) {
  atomic_file::Options named;
  named.temporary_name = [name = std::move(name)](const fs::path&, int) { return name; };
  auto reserved = atomic_file::reserve(destination, named);
  EXPECT_TRUE(reserved) << reserved.error().message;
  if (!reserved) return {};
  EXPECT_TRUE(reserved->write(bytes));
  EXPECT_TRUE(reserved->finish());
  return std::move(*reserved);
}

// "ok" (with a completion's notice, when there is one) or "error: " and the message.
template <class T>
std::string error_of(const common::Result<T>& r) {
  if (!r) return "error: " + r.error().message;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!r->empty()) return "ok: " + *r;
  }
  return "ok";
}

TEST(InterchangeJobs, BusyWhileAnyPartOfAJobExists) {
  struct Case {
    const char* name;
    void (*set)(InterchangeState&);
  };
  const Case cases[] = {
      {"a channel",
       [](InterchangeState& s) { s.receiver.emplace(worker::make_channel<InterchangeResult>().second); }},
      {"a pending generation", [](InterchangeState& s) { s.pending_generation = 1; }},
      {"a held result", [](InterchangeState& s) { s.held.emplace(); }},
      {"an import being written",
       [](InterchangeState& s) {
         s.applying.emplace(ImportApply{worker::make_channel<ImportApplyResult>().second, {}, {}});
       }},
  };
  EXPECT_FALSE(InterchangeJobs().busy());
  for (const auto& c : cases) {
    InterchangeJobs jobs;
    c.set(jobs.state());
    EXPECT_TRUE(jobs.busy()) << c.name;
  }
}

TEST(InterchangeJobs, StartRefusalsSayWhyAndEndTheClientsRequest) {
  automerge::Document doc = one_sheet();
  RecordingHost host;
  InterchangeJobs jobs;
  auto sender = running(jobs, 1);
  EXPECT_EQ(error_of(jobs.start(doc, host, Direction::Import, InterchangeFormat::Csv, "a.csv")),
            "error: " + std::string(kBusyMessage));

  InterchangeJobs refused;
  refused.state().start_thread = [](std::move_only_function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  refused.start_or_report(doc, host, Direction::Export, InterchangeFormat::Ods, "a.ods");
  EXPECT_FALSE(refused.busy());
  ASSERT_EQ(host.completions.size(), 1u);
  EXPECT_TRUE(
      host.last_status().starts_with("Spreadsheet operation failed: could not start spreadsheet worker: "))
      << host.last_status();
  // The client is told exactly what the status says.
  EXPECT_EQ(error_of(host.completions[0]), "error: " + host.last_status());

  InterchangeJobs exhausted;
  exhausted.state().generation_counter = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(error_of(exhausted.start(doc, host, Direction::Import, InterchangeFormat::Csv, "a.csv")),
            "error: spreadsheet operation generation is exhausted; restart Tabrin");
  EXPECT_FALSE(exhausted.busy());
}

// An export aimed at the workbook is refused before any job starts; one whose destination became
// a link to the workbook while the job ran is refused when it would be published, and its file is
// removed. Either way the workbook keeps its bytes and the client is told why.
TEST(InterchangeJobs, ExportsNeverReplaceTheWorkbook) {
  testkit::TempDir dir;
  const fs::path workbook = dir.path() / "data" / "vorn" / "tabrin" / "workbook.automerge";
  fs::create_directories(workbook.parent_path());
  std::ofstream(workbook) << "saved";
  const auto seam = [workbook]() -> std::optional<fs::path> { return workbook; };
  automerge::Document doc = one_sheet();
  RecordingHost host;

  InterchangeJobs refused;
  refused.state().workbook_path = seam;
  refused.start_or_report(doc, host, Direction::Export, InterchangeFormat::Xlsx, workbook);
  EXPECT_FALSE(refused.busy());
  EXPECT_EQ(refused.state().generation_counter, 0u) << "no job was started";
  const std::string own =
      "Spreadsheet operation failed: " + workbook.string() + " is Tabrin's own workbook file";
  EXPECT_EQ(host.last_status(), own);
  ASSERT_EQ(host.completions.size(), 1u);
  EXPECT_EQ(error_of(host.completions[0]), "error: " + own);

  InterchangeJobs late;
  late.state().workbook_path = seam;
  const fs::path destination = dir.path() / "out.xlsx";
  const fs::path temporary = dir.path() / ".out.xlsx.vorn-export-4-x.tmp";
  auto file = finished_file(destination, temporary.filename().string(), "xlsx");
  fs::create_symlink(workbook, destination);
  auto sender = running(late, 4);
  ASSERT_TRUE(sender.send({interchange::JobDirection::Export, interchange::InterchangeFormat::Xlsx, 4,
                           destination, interchange::FinishedExport{std::move(file)}}));
  late.poll(doc, host);
  EXPECT_EQ(host.last_status(),
            "Spreadsheet operation failed: " + destination.string() + " is Tabrin's own workbook file");
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(testkit::read_file(workbook), "saved");
  EXPECT_FALSE(late.busy());
}

// Another program flips links on the way to the destination while exports run: a folder link
// between a folder of its own and the workbook's folder, and the destination itself between
// absent, a link to a file of its own and a link to the workbook. Whatever the timing, an export
// lands in the folder that was checked or not at all: the workbook keeps its bytes, nothing is
// added to its folder and no temporary file is left anywhere.
TEST(InterchangeJobs, ExportsRacingALinkFlipNeverReachTheWorkbook) {
  testkit::TempDir dir;
  const fs::path folder = dir.path() / "data" / "vorn" / "tabrin";
  const fs::path workbook = folder / "workbook.automerge";
  const fs::path safe = dir.make("safe");
  const fs::path links = dir.make("links");
  fs::create_directories(folder);
  const std::string saved = "the saved workbook, byte for byte";
  std::ofstream(workbook) << saved;

  // Every flip is one rename of a fresh link over the old name, as a racing program would do it.
  const auto relink = [](const fs::path& at, const fs::path& target) {
    const fs::path fresh = at.parent_path() / (".flip-" + at.filename().string());
    std::error_code ignored;
    fs::remove(fresh, ignored);
    fs::create_symlink(target, fresh, ignored);
    fs::rename(fresh, at, ignored);
  };
  relink(dir.path() / "d", safe);
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (std::uint64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      relink(dir.path() / "d", i % 2 == 0 ? folder : safe);
      switch (i % 3) {
        case 0: relink(links / "out.xlsx", workbook); break;
        case 1: relink(links / "out.xlsx", safe / "real.xlsx"); break;
        default: {
          std::error_code ignored;
          fs::remove(links / "out.xlsx", ignored);
        }
      }
      relink(links / "out.csv", i % 2 == 0 ? workbook : safe / "real.csv");
    }
  });

  automerge::Document doc = one_sheet();
  RecordingHost host;
  InterchangeJobs jobs;
  jobs.state().workbook_path = [workbook]() -> std::optional<fs::path> { return workbook; };
  const struct {
    fs::path destination;
    InterchangeFormat format;
  } targets[] = {
      {dir.path() / "d" / "workbook.automerge", InterchangeFormat::Xlsx},
      {dir.path() / "d" / "workbook.automerge", InterchangeFormat::Csv},
      {dir.path() / "d" / "x.csv", InterchangeFormat::Csv},
      {links / "out.xlsx", InterchangeFormat::Xlsx},
      {links / "out.csv", InterchangeFormat::Csv},
  };
  int exported = 0;
  for (int i = 0; i < 300; ++i) {
    const auto& target = targets[static_cast<std::size_t>(i) % std::size(targets)];
    if (!jobs.start(doc, host, Direction::Export, target.format, target.destination)) continue;
    ASSERT_TRUE(testkit::wait_until(
        [&] {
          jobs.poll(doc, host);
          return !jobs.busy();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(2)))
        << "export " << i << " did not finish";
    if (host.last_status().starts_with("Exported")) ++exported;
  }
  stop = true;
  flipper.join();

  EXPECT_EQ(testkit::read_file(workbook), saved);
  std::vector<std::string> in_folder;
  for (const auto& entry : fs::directory_iterator(folder)) in_folder.push_back(entry.path().filename().string());
  EXPECT_EQ(in_folder, std::vector<std::string>{"workbook.automerge"});
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.path().filename().string().find(".vorn-export-") != std::string::npos)
      left.push_back(entry.path().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
  // Not every export may be refused: the race is only shown when some of them go through.
  EXPECT_GT(exported, 0);
}

// A finished job's result: applied at once, or held while a client waits and applied on its
// go-ahead; a failure reaches the status and the client with the same text.
TEST(InterchangeJobs, ResultsAreAppliedOrHeldForTheClient) {
  struct Case {
    const char* name;
    bool waiting;
    std::optional<std::string> job_error;
    std::optional<std::string> refusal;
    std::string status;
    std::string completion;  // "" when no client is told
    bool typing = false;     // the user types as the result arrives
  };
  const Case cases[] = {
      {"applied at once", false, {}, {}, "Imported 4 cells from .csv q1.csv", ""},
      {"applied on the go-ahead", true, {}, {}, "Imported 4 cells from .csv q1.csv", "ok"},
      // The sheet is not shown while the user types; the status says where the cells went.
      {"applied while typing",
       false,
       {},
       {},
       "Imported 4 cells from .csv q1.csv into sheet q1; Control+K opens it",
       "",
       true},
      {"applied on the go-ahead while typing",
       true,
       {},
       {},
       "Imported 4 cells from .csv q1.csv into sheet q1; Control+K opens it",
       "ok",
       true},
      {"refused at once", false, {}, "too many sheets", "Spreadsheet operation failed: too many sheets", ""},
      {"refused on the go-ahead",
       true,
       {},
       "too many sheets",
       "Spreadsheet operation failed: too many sheets",
       "error: too many sheets"},
      {"job failed", false, "unreadable", {}, "Spreadsheet .csv operation failed: unreadable", ""},
      {"job failed, client told",
       true,
       "unreadable",
       {},
       "Spreadsheet .csv operation failed: unreadable",
       "error: unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    automerge::Document doc = one_sheet();
    RecordingHost host;
    host.waiting = c.waiting;
    host.refusal = c.refusal;
    host.typing = c.typing;
    InterchangeJobs jobs;
    auto sender = running(jobs, 3);
    InterchangeResult result{interchange::JobDirection::Import, interchange::InterchangeFormat::Csv, 3,
                             "/d/q1.csv", interchange::ImportedGrids{grids("name,amount\nrent,$5\n", "q1")}};
    if (c.job_error) result.outcome = common::Error{*c.job_error};
    ASSERT_TRUE(sender.send(std::move(result)));
    jobs.poll(doc, host);
    const bool held = c.waiting && !c.job_error;
    if (held) {
      EXPECT_EQ(host.last_status(), "Spreadsheet import is ready to apply");
      EXPECT_EQ(doc::sheet_count(doc), 1u);  // nothing applied before the go-ahead
      EXPECT_TRUE(jobs.busy());
      jobs.release_held(doc, host);
    }
    EXPECT_EQ(host.last_status(), c.status);
    EXPECT_FALSE(jobs.busy());
    const bool applied = !c.job_error && !c.refusal;
    EXPECT_EQ(doc::sheet_count(doc), applied ? 2u : 1u);
    EXPECT_EQ(host.shown, applied && !c.typing ? std::vector<std::size_t>{1} : std::vector<std::size_t>{});
    if (c.completion.empty()) {
      EXPECT_TRUE(host.completions.empty());
    } else {
      ASSERT_EQ(host.completions.size(), 1u);
      EXPECT_EQ(error_of(host.completions[0]), c.completion);
    }
  }
}

// A result that answers an older request, or a cancelled job's, is dropped with its export file.
TEST(InterchangeJobs, StaleAndCancelledResultsAreDropped) {
  testkit::TempDir dir;
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "stale");
    const fs::path temporary = dir.path() / ".out.csv.vorn-export-1-x.tmp";
    auto file = finished_file(dir.path() / "out.csv", temporary.filename().string(), "1\n");
    automerge::Document doc = one_sheet();
    RecordingHost host;
    host.waiting = true;
    InterchangeJobs jobs;
    auto sender = running(jobs, cancel ? 5 : 6);
    if (cancel) jobs.discard();
    ASSERT_TRUE(sender.send({interchange::JobDirection::Export, interchange::InterchangeFormat::Csv, 5,
                             dir.path() / "out.csv", interchange::FinishedExport{std::move(file)}}));
    jobs.poll(doc, host);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(fs::exists(dir.path() / "out.csv"));
    EXPECT_FALSE(jobs.busy());
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_TRUE(host.completions.empty());
  }
}

TEST(InterchangeJobs, DiscardRemovesAHeldExportsFile) {
  testkit::TempDir dir;
  const fs::path temporary = dir.path() / ".held.csv.vorn-export-2-x.tmp";
  auto file = finished_file(dir.path() / "held.csv", temporary.filename().string(), "1\n");
  InterchangeJobs jobs;
  jobs.state().held =
      InterchangeResult{interchange::JobDirection::Export, interchange::InterchangeFormat::Csv, 2,
                        dir.path() / "held.csv", interchange::FinishedExport{std::move(file)}};
  jobs.discard();
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_FALSE(jobs.busy());
}

TEST(InterchangeJobs, ImportWhoseSheetWasNotCreatedFails) {
  automerge::Document doc = one_sheet();
  // A dispatch that reports success without writing: the sheet the import names is not there.
  struct SilentHost final : InterchangeHost {
    RecordingHost inner;
    model::Currency currency() const override { return inner.currency(); }
    std::size_t active_sheet() const override { return 0; }
    bool editing() const override { return false; }
    common::Result<void> dispatch(automerge::Document&, const actions::TabrinAction&) override { return {}; }
    common::Result<void> dispatch_encoded(automerge::Document&, vorn_actions::EncodedAction,
                                          actions::TabrinAction, const actions::ApplyAction&) override {
      return {};
    }
    bool show_imported_sheet(automerge::Document& d, std::size_t i) override {
      return inner.show_imported_sheet(d, i);
    }
    void commit(automerge::Document& d) override { inner.commit(d); }
    void set_status(std::string s) override { inner.set_status(std::move(s)); }
    void request_repaint() override {}
    bool client_waiting() const override { return false; }
    void complete(common::Result<std::string> r) override { inner.complete(std::move(r)); }
  } host;
  InterchangeJobs jobs;
  auto applied = jobs.apply_import(doc, host, grids("1,2\n", "q"));
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message, "the imported sheet was not created");
  EXPECT_TRUE(host.inner.shown.empty());
}

}  // namespace
}  // namespace tabrin::app
