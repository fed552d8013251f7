// The real program in a virtual X display under a file-size limit (RLIMIT_FSIZE, set by prlimit),
// with the limit's signal left at its default action, as a user's shell leaves it: a large import
// whose save would pass the limit leaves the program running, says on the status line that the
// workbook cannot be saved, and quitting names what was not saved and exits with 1; an export past
// the limit fails with its reason. Neither leaves a temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/specs.hpp"
#include "app/interchange_jobs.hpp"
#include "doc/reader.hpp"
#include "harness.hpp"
#include "tabrin_window.hpp"
#include "testkit/peers.hpp"
#include "testkit/process.hpp"
#include "vorn_ui/offscreen.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Op = actions::TabrinOperation;

// Bytes a file of the program may grow to: far above the workbook of one edited cell, far below
// the same workbook with the import below in it, or that sheet as CSV.
constexpr std::uintmax_t kFileSizeLimit = 300000;
constexpr std::string_view kCannotSave = "Could not save workbook: File too large; changes will be retried";

// 256 rows of 256 six-digit numbers: 65,536 cells, as many as one import may hold.
void write_large_csv(const fs::path& path) {
  std::ofstream out(path);
  for (int r = 0; r < 256; ++r) {
    for (int c = 0; c < 256; ++c) out << (c ? "," : "") << 100000 + (r * 256 + c) * 7919 % 900000;
    out << '\n';
  }
}

// The temporary files in `dir`: a save's or an export's, left behind.
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp") || name.find(".tmp-") != std::string::npos) found.push_back(name);
  }
  return found;
}

class SaveLimitsWindowTest : public testing::TabrinWindowTest {
 protected:
  void SetUp() override {
    TabrinWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TABRIN_NEED_PEER(testkit::missing_program("prlimit"));
    files_ = root() / "files";
    fs::create_directories(files_);
  }

  // Starts the program under the file-size limit with SIGXFSZ at its default action (so that only
  // the program itself can keep the signal from ending it), keeps its standard error (through a
  // pipe: a log file would fall under the limit too), and waits for its workbook to open.
  void start_limited() {
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const auto old_handler = ::signal(SIGXFSZ, SIG_DFL);
    program_ = testkit::spawn({"prlimit", "--fsize=" + std::to_string(kFileSizeLimit), TABRIN_EXE}, env(),
                              {.err = err[1]});
    ::signal(SIGXFSZ, old_handler);
    ::close(err[1]);
    if (program_ <= 0) ::close(err[0]);
    ASSERT_GT(program_, 0);
    reader_ = std::thread([this, fd = err[0]] {
      char buffer[1024];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) stderr_.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
    });
    ASSERT_TRUE(testkit::wait_until(
                    [&] { return client_.connect(socket_path()) || testkit::ended(program_); }, 120s) &&
                client_.connected())
        << "the endpoint did not appear";
    ASSERT_NE(wait_window(program_), 0u) << "the window did not appear";
    ASSERT_TRUE(testkit::wait_until([&] { return !sheet_ids().empty(); }, 120s))
        << "the workbook did not open";
    ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(window(program_)), "5", "5"}));
  }

  bool alive() { return !testkit::ended(program_); }

  // The program's exit status once it ended (within 120 seconds); none when it was killed or
  // ended by a signal.
  std::optional<int> wait_exit() {
    const int code = testkit::wait_exit(program_, 120s);
    program_ = -1;
    if (reader_.joinable()) reader_.join();
    if (code < 0) return std::nullopt;
    return code;
  }

  void send(const std::string& id, vorn_actions::OperationKind kind, const Op& op) {
    ASSERT_TRUE(client_.send(request(id, kind, actions::encode_operation(op))));
  }

  void TearDown() override {
    client_.close();
    if (program_ > 0) testkit::stop(program_, SIGKILL);
    program_ = -1;
    if (reader_.joinable()) reader_.join();
    TabrinWindowTest::TearDown();
  }

  fs::path files_;
  std::thread reader_;
  std::string stderr_;
};

TEST_F(SaveLimitsWindowTest, ASaveOrAnExportPastTheFileSizeLimitFailsAndTheProgramGoesOn) {
  const fs::path csv = files_ / "big.csv";
  write_large_csv(csv);
  ASSERT_NO_FATAL_FAILURE(start_limited());
  const fs::path folder = workbook_file().parent_path();

  // One edit is saved within the limit: the file holds Sheet1 with it.
  const std::string sheet1 = sheet_ids().at(0);
  edit(actions::TabrinAction::set_cell(0, sheet1, 0, 0, "before", std::nullopt));
  auto saved = saved_when([](automerge::Document& d) { return doc::cell_raw(d, 0, 0, 0) == "before"; });
  ASSERT_TRUE(saved) << "the first edit was not saved; " << stderr_;
  const std::string saved_bytes = testkit::read_file(workbook_file());

  // The same workbook with the import in it, painted offscreen with the status a failed save
  // gives; it is also larger than the limit, or this test would show nothing.
  testing::Harness expected = testing::Harness::with_document(std::move(*saved));
  ASSERT_TRUE(
      expected.app->start_interchange(expected.doc(), Direction::Import, InterchangeFormat::Csv, csv));
  ASSERT_TRUE(testkit::wait_until(
      [&] {
        expected.frame();
        return !expected.app->interchange().busy();
      },
      120s));
  ASSERT_EQ(expected.app->status(), "Imported 65536 cells from .csv big.csv");
  ASSERT_GT(expected.doc().save().size(), kFileSizeLimit);
  expected.app->set_status(std::string(kCannotSave));
  expected.frame();
  ASSERT_EQ(expected.app->status_line(), std::string(kCannotSave));
  vorn_ui::OffscreenRenderer painted(1280, 800);
  ASSERT_TRUE(painted.render_resilient(expected.frame(), expected.theme.colors.window));

  // The import goes in; its save passes the limit and fails, and the program goes on.
  send("import", vorn_actions::OperationKind::Effect, Op::ImportCsv{csv.string()});
  const json imported = client_.await("import", 1, 600s);
  ASSERT_EQ(imported, json({{"id", "import"}, {"result", "succeeded"}, {"code", ""}, {"message", ""}}))
      << stderr_;
  const vorn_ui::Rect grid = expected.app->shell_layout().grid_area;
  int difference = 0;
  EXPECT_TRUE(shows(painted,
                    vorn_ui::Rect{grid.right - 700, grid.bottom - 90, grid.right - 4, grid.bottom - 4},
                    &difference))
      << "the status line does not say \"" << kCannotSave << "\"; " << difference << " pixels differ; "
      << stderr_;
  ASSERT_TRUE(alive()) << stderr_;
  EXPECT_EQ(sheet_ids().size(), 2u);
  EXPECT_EQ(temporaries(folder), std::vector<std::string>{});
  EXPECT_EQ(testkit::read_file(workbook_file()), saved_bytes) << "the failed saves left the file as it was";

  // An export of the imported sheet as CSV passes the limit too: it fails with its reason, and
  // leaves nothing beside its destination.
  const fs::path out = files_ / "out";
  fs::create_directories(out);
  send("export", vorn_actions::OperationKind::Effect, Op::ExportCsv{(out / "big-copy.csv").string()});
  const json exported = client_.await("export", 1, 300s);
  EXPECT_EQ(exported, json({{"id", "export"},
                            {"result", "failed"},
                            {"code", "tabrin.io_failed"},
                            {"message", "File too large"}}))
      << stderr_;
  ASSERT_TRUE(alive()) << stderr_;
  EXPECT_EQ(sheet_ids().size(), 2u) << "the program no longer answers";
  EXPECT_TRUE(fs::is_empty(out)) << temporaries(out).size() << " files left";

  // Quitting cannot save the import: it says so, names it and fails.
  ::kill(program_, SIGTERM);
  const auto status = wait_exit();
  ASSERT_TRUE(status) << "the program did not exit on its own; " << stderr_;
  EXPECT_EQ(*status, 1) << stderr_;
  EXPECT_NE(stderr_.find("tabrin: could not save the workbook before quitting: File too large\n"),
            std::string::npos)
      << stderr_;
  EXPECT_NE(
      stderr_.find("tabrin: 1 change since the last save is not in the saved workbook: Import workbook\n"),
      std::string::npos)
      << stderr_;
  EXPECT_EQ(temporaries(folder), std::vector<std::string>{});
  EXPECT_EQ(testkit::read_file(workbook_file()), saved_bytes);
}

}  // namespace
}  // namespace tabrin::app
