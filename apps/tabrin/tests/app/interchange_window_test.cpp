// The real program in a virtual X display takes import and export operations from a local client
// through its endpoint socket: a workbook LibreOffice wrote imports and its cells show in the
// window and in the workbook file the program saves; an ODS export opens in LibreOffice with the
// same values; and while a 64 MiB CSV file imports, the window keeps answering and painting.
// Skips only when Xvfb, xdotool or LibreOffice is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/specs.hpp"
#include "doc/reader.hpp"
#include "harness.hpp"
#include "interchange_files.hpp"
#include "vorn_ui/offscreen.hpp"
#include "tabrin_window.hpp"
#include "testkit/peers.hpp"
#include "testkit/temp_dir.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using testing::office_convert;
using testkit::read_file;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Op = actions::TabrinOperation;

class InterchangeWindowTest : public testing::TabrinWindowTest {
 protected:
  void SetUp() override {
    TabrinWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    files_ = root() / "files";
    fs::create_directories(files_);
    ASSERT_NO_FATAL_FAILURE(open_window());
  }

  void send(const std::string& id, vorn_actions::OperationKind kind, const Op& op) {
    ASSERT_TRUE(client_.send(request(id, kind, actions::encode_operation(op))));
  }
  // The `nth` reply (0-based) for `id`, once it has come; none when it did not in time.
  std::optional<json> await(const std::string& id, int nth, std::chrono::milliseconds timeout) {
    json reply = client_.await(id, nth, timeout);
    if (reply.is_null()) return std::nullopt;
    return reply;
  }

  fs::path files_;
};

TEST_F(InterchangeWindowTest, AWorkbookFromLibreOfficeImportsAndAnOdsExportOpensInIt) {
  TABRIN_NEED_PEER(testkit::missing_program("soffice"));
  const fs::path files = files_;
  std::ofstream(files / "office.csv") << "Item,Amount\nRent,1200\nFood,345.5\nTotal,=B2+B3\n";
  ASSERT_TRUE(office_convert(root() / "profile", "xlsx", files / "office.csv", files, env()));
  ASSERT_TRUE(fs::exists(files / "office.xlsx"));

  send("import", vorn_actions::OperationKind::Effect, Op::ImportXlsx{(files / "office.xlsx").string()});
  const auto started = await("import", 0, 60s);
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, json({{"id", "import"}, {"result", "started"}}));
  const auto finished = await("import", 1, 120s);
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished, json({{"id", "import"}, {"result", "succeeded"}, {"code", ""}, {"message", ""}}));

  // The program saves the workbook with the imported sheet in the background.
  std::optional<std::size_t> sheet;
  auto saved = saved_when([&](automerge::Document& doc) {
    const auto names = doc::sheet_names(doc);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == "office") sheet = i;
    return sheet.has_value();
  });
  ASSERT_TRUE(sheet) << "the saved workbook has no imported sheet";
  const auto data = doc::read_sheet(*saved, *sheet, model::Currency::USD);
  const std::map<doc::CellCoord, std::string> want{{{0, 0}, "Item"},   {{1, 0}, "Amount"}, {{0, 1}, "Rent"},
                                                   {{1, 1}, "1200"},   {{0, 2}, "Food"},   {{1, 2}, "345.5"},
                                                   {{0, 3}, "Total"},  {{1, 3}, "=B2+B3"}};
  EXPECT_EQ(data.raw, want);

  // The window shows the imported sheet: its cells look exactly as the same workbook painted
  // offscreen by the same code with that sheet revealed.
  testing::Harness expected = testing::Harness::with_document(std::move(*saved));
  const auto sheet_id = doc::sheet_resource_id(expected.doc(), *sheet);
  ASSERT_TRUE(sheet_id);
  ASSERT_EQ(expected.app->decode_operation(expected.state, vorn_actions::OperationKind::View,
                                           actions::encode_operation(Op::RevealSheet{*sheet_id})),
            vorn_ui::operation::DecodeResult(vorn_ui::operation::Handled{}));
  expected.frame();
  EXPECT_EQ(expected.shown("B4"), "1545.5");
  vorn_ui::OffscreenRenderer renderer(1280, 800);
  ASSERT_TRUE(renderer.render_resilient(expected.frame(), expected.theme.colors.window));
  // The window repaints after the import on its own frame: captures are taken until it shows.
  std::string mismatch = "no capture";
  testkit::wait_until(
      [&] {
        const auto shown = capture(program_);
        if (!shown) return false;
        mismatch.clear();
        for (const auto& [col, row] : {std::pair{0u, 1u}, std::pair{1u, 1u}, std::pair{0u, 3u}, std::pair{1u, 3u}}) {
          const vorn_ui::Rect cell = expected.app->grid().cell_rect(col, row);
          if (testing::ink(*shown, cell) <= 10)
            mismatch += "no text in cell " + std::to_string(col) + "," + std::to_string(row) + "; ";
          if (const int d = testing::differing_pixels(*shown, renderer, cell, 2); d != 0)
            mismatch += "cell " + std::to_string(col) + "," + std::to_string(row) + " differs in " + std::to_string(d) +
                        " pixels; ";
        }
        return mismatch.empty();
      },
      120s);
  EXPECT_EQ(mismatch, "");

  // Export every sheet to ODS; LibreOffice reads the imported one back with the same values.
  send("export", vorn_actions::OperationKind::Effect, Op::ExportOds{(files / "out" / "back.ods").string()});
  const auto exported = await("export", 1, 120s);
  ASSERT_TRUE(exported);
  EXPECT_EQ(*exported, json({{"id", "export"}, {"result", "succeeded"}, {"code", ""}, {"message", ""}}));
  fs::create_directory(files / "csv");
  ASSERT_TRUE(office_convert(root() / "profile",
                             "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                             files / "out" / "back.ods", files / "csv", env()));
  EXPECT_EQ(read_file(files / "csv" / "back-office.csv"), "Item,Amount\nRent,1200\nFood,345.5\nTotal,1545.5\n");

  // The program removes its socket file when it ends.
  client_.close();
  EXPECT_EQ(finish(program_, SIGTERM, 60s), 0) << "the program did not end well on SIGTERM";
  program_ = -1;
  EXPECT_FALSE(fs::exists(socket_path()));
}

TEST_F(InterchangeWindowTest, TheWindowKeepsPaintingWhileA64MiBCsvImports) {
  const fs::path big = files_ / "big.csv";
  testing::write_64mib_csv(big);
  ASSERT_EQ(fs::file_size(big), 64u * 1024 * 1024);

  // What the name box looks like for each cell the client goes to, painted offscreen beforehand.
  const std::vector<std::string> refs{"C3", "H12", "D40", "K7", "B20", "F5", "M30", "E9"};
  testing::Harness expected = testing::Harness::sample();
  const vorn_ui::Rect name_box = expected.app->shell_layout().name_box;
  std::vector<std::unique_ptr<vorn_ui::OffscreenRenderer>> painted;
  for (const auto& ref : refs) {
    ASSERT_EQ(expected.app->decode_operation(expected.state, vorn_actions::OperationKind::View,
                                             actions::encode_operation(Op::GoToCell{ref})),
              vorn_ui::operation::DecodeResult(vorn_ui::operation::Handled{}));
    painted.push_back(std::make_unique<vorn_ui::OffscreenRenderer>(1280, 800));
    ASSERT_TRUE(painted.back()->render_resilient(expected.frame(), expected.theme.colors.window));
  }

  const auto job_start = std::chrono::steady_clock::now();
  send("big", vorn_actions::OperationKind::Effect, Op::ImportCsv{big.string()});
  const auto started = await("big", 0, 60s);
  ASSERT_TRUE(started);
  ASSERT_EQ((*started)["result"], "started");

  // Go from cell to cell while the job runs: each request is answered by the window's frame loop,
  // and the first one is also seen painted in the name box. Rounds count only while the import's
  // completion has not been sent (the frame that applies the import may serve a request too).
  // Later rounds wait for the answer only, so that a quick import still leaves room for several.
  int rounds_while_importing = 0;
  bool painted_while_importing = false;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const std::string id = "go" + std::to_string(i);
    send(id, vorn_actions::OperationKind::View, Op::GoToCell{refs[i]});
    const auto answered = await(id, 0, 120s);
    ASSERT_TRUE(answered);
    EXPECT_EQ(*answered, json({{"id", id}, {"result", "done"}}));
    bool finished = await("big", 1, 0s).has_value();
    if (i == 0) {
      bool matched = false;
      testkit::wait_until(
          [&] {
            const auto shown = capture(program_);
            matched = shown && testing::differing_pixels(*shown, *painted[i], name_box, 2) == 0;
            finished = await("big", 1, 0ms).has_value();
            return matched || finished;
          },
          120s, 10ms);
      if (finished) break;
      ASSERT_TRUE(matched) << "the name box never showed " << refs[i];
      painted_while_importing = true;
    }
    if (finished) break;
    ++rounds_while_importing;
  }
  const auto finished = await("big", 1, 600s);
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished, json({{"id", "big"}, {"result", "succeeded"}, {"code", ""}, {"message", ""}}));
  RecordProperty("rounds_while_importing", rounds_while_importing);
  RecordProperty("import_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - job_start)
                                                   .count()));
  EXPECT_TRUE(painted_while_importing) << "the import ended before the window could show a new cell";
  EXPECT_GE(rounds_while_importing, 3) << "the import ended before the window answered three requests";
}

}  // namespace
}  // namespace tabrin::app
