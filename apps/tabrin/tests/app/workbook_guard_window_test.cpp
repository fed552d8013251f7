// The real program in a virtual X display keeps its workbook file its own: an export aimed at the
// workbook, its folder or a link to it is refused and the workbook stays as it was; a second window
// is refused whatever happened to the workbook's folder (a lock file deleted, the folder or the
// data directory read-only); and a valid Automerge document that is no workbook is set aside, byte
// for byte, instead of being written over. Skips only when Xvfb or xdotool is missing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/specs.hpp"
#include "doc/reader.hpp"
#include "harness.hpp"
#include "tabrin_window.hpp"
#include "testkit/peers.hpp"
#include "testkit/process.hpp"
#include "testkit/read_only.hpp"
#include "testkit/temp_dir.hpp"
#include "vorn_ui/offscreen.hpp"
#include "vorn_ui/path_prompt.hpp"
#include "vorn_ui/requests.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Op = actions::TabrinOperation;
using vorn_actions::OperationKind;

class WorkbookGuardWindowTest : public testing::TabrinWindowTest {
 protected:
  void SetUp() override {
    extra_env_ = {"-DBUS_SESSION_BUS_ADDRESS"};  // no desktop file chooser: exports ask in the window
    TabrinWindowTest::SetUp();
  }

  fs::path folder() const { return workbook_file().parent_path(); }

  // The raw input of A1 on the first sheet, when there is one.
  static std::optional<std::string> a1(automerge::Document& doc) {
    if (doc::existing_sheet_count(doc) == 0) return std::nullopt;
    const auto sheet = doc::read_sheet(doc, 0, model::Currency::USD);
    const auto cell = sheet.raw.find(doc::CellCoord{0, 0});
    if (cell == sheet.raw.end()) return std::nullopt;
    return cell->second;
  }

  // Starts a second window while the first (`program_`) runs: it must end on its own, with a
  // failure and the one-window message, and leave the first running.
  void expect_second_refused(const std::string& log_name) {
    const pid_t second = start({TABRIN_EXE}, log_name);
    ASSERT_GT(second, 0);
    const int code = finish(second, 0, 120s);
    const std::string text = log(log_name);
    ASSERT_GE(code, 0) << "the second window kept running; its output: " << text;
    EXPECT_NE(code, 0) << text;
    EXPECT_NE(
        text.find("another Tabrin window already has the workbook " + workbook_file().string() + " open"),
        std::string::npos)
        << text;
    EXPECT_FALSE(testkit::ended(program_)) << "the first window is left alone";
  }

  void stop_program() {
    client_.close();
    if (program_ > 0) finish(program_, SIGKILL);
    program_ = -1;
  }

  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WorkbookGuardWindowTest, AnExportOntoTheWorkbookIsRefusedAndTheWorkbookStaysIntact) {
  ASSERT_NO_FATAL_FAILURE(open_window());
  const std::string sheet = sheet_ids().front();
  edit(actions::TabrinAction::set_cell(0, sheet, 0, 0, "precious", std::nullopt));
  ASSERT_TRUE(saved_when([](automerge::Document& d) { return a1(d) == "precious"; })) << log("tabrin.log");
  const std::string before = testkit::read_file(workbook_file());
  ASSERT_FALSE(before.empty());

  const fs::path elsewhere = root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_symlink(workbook_file(), elsewhere / "link.xlsx");
  fs::create_directory_symlink(folder(), elsewhere / "folder-link");
  const std::string own_file = " is Tabrin's own workbook file",
                    own_folder = " is in Tabrin's own workbook folder";
  const struct {
    const char* id;
    Op op;
    std::string refusal;
  } cases[] = {
      {"workbook", Op::ExportXlsx{workbook_file().string()}, workbook_file().string() + own_file},
      {"lock", Op::ExportCsv{workbook_file().string() + ".lock"},
       workbook_file().string() + ".lock" + own_folder},
      {"folder", Op::ExportOds{(folder() / "copy.ods").string()},
       (folder() / "copy.ods").string() + own_folder},
      {"link", Op::ExportXlsx{(elsewhere / "link.xlsx").string()},
       (elsewhere / "link.xlsx").string() + own_file},
      {"through a linked folder", Op::ExportCsv{(elsewhere / "folder-link" / "out.csv").string()},
       (elsewhere / "folder-link" / "out.csv").string() + own_folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ask(request(c.id, OperationKind::Effect, actions::encode_operation(c.op))),
              json({{"id", c.id}, {"result", "started"}}));
    EXPECT_EQ(client_.await(c.id, 1, 120s),
              json({{"id", c.id},
                    {"result", "failed"},
                    {"code", "tabrin.io_failed"},
                    {"message", "Spreadsheet operation failed: " + c.refusal}}));
  }

  // The path typed into the window's own prompt (a File ▸ Export without a file chooser) is refused
  // the same way, after the second Enter that confirms replacing an existing file.
  EXPECT_EQ(
      ask(request("typed", OperationKind::Effect, actions::encode_operation(Op::ExportCsv{std::nullopt}))),
      json({{"id", "typed"}, {"result", "started"}}));
  {
    // Keys go to the prompt once it shows: it is painted offscreen over the same workbook and
    // captures are taken until the window shows it too.
    auto shown = saved_document();
    ASSERT_TRUE(shown);
    testing::Harness expected = testing::Harness::with_document(std::move(*shown));
    vorn_ui::PathPrompt prompt(
        vorn_ui::portal::PickRequest::save("Export spreadsheet", "Export", "Sheet1.csv")
            .filter(vorn_ui::portal::FileFilter("CSV").glob("*.csv")),
        "", home(), home());
    vorn_ui::Scene scene = expected.frame();
    prompt.draw(scene, expected.text, expected.theme, vorn_ui::Size{1280, 800});
    vorn_ui::OffscreenRenderer painted(1280, 800);
    ASSERT_TRUE(painted.render_resilient(scene, expected.theme.colors.window));
    const double top = std::max(16.0, 800.0 / 4 - 98);
    const vorn_ui::Rect panel{(1280 - vorn_ui::PathPrompt::kWidth) / 2 + 12, top + 12,
                              (1280 + vorn_ui::PathPrompt::kWidth) / 2 - 12, top + 196 - 12};
    int difference = 0;
    ASSERT_TRUE(shows(painted, panel, &difference))
        << "no path prompt; " << difference << " pixels differ; " << log("tabrin.log");
  }
  ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", workbook_file().string()}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_EQ(client_.await("typed", 1, 120s),
            json({{"id", "typed"},
                  {"result", "failed"},
                  {"code", "tabrin.io_failed"},
                  {"message", "Spreadsheet operation failed: " + workbook_file().string() + own_file}}));

  // Nothing was written in the folder, and the window goes on saving its workbook there.
  EXPECT_EQ(testkit::read_file(workbook_file()), before);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"workbook.automerge"});
  edit(actions::TabrinAction::set_cell(0, sheet, 1, 0, "later", std::nullopt));
  auto saved = saved_when(
      [](automerge::Document& d) { return doc::read_sheet(d, 0, model::Currency::USD).raw.size() == 2; });
  ASSERT_TRUE(saved) << log("tabrin.log");
  EXPECT_EQ(a1(*saved), "precious");
}

TEST_F(WorkbookGuardWindowTest, ASecondWindowIsRefusedWhateverBecomesOfTheFolder) {
  // A lock file (of an earlier version, or any file) deleted while the first window runs.
  ASSERT_NO_FATAL_FAILURE(open_window("first.log"));
  for (const auto& entry : fs::directory_iterator(folder())) {
    if (entry.path().extension() == ".lock") fs::remove(entry.path());
  }
  ASSERT_NO_FATAL_FAILURE(expect_second_refused("second.log"));
  stop_program();

  // The workbook's folder read-only (a read-only file system for root, else its permissions), and
  // then the whole data directory with no workbook folder in it yet: the first window runs, unable
  // to save, and the second is refused all the same.
  automerge::Document seeded;
  ASSERT_TRUE(seeded.put(automerge::ObjId::root(), "note", automerge::ScalarValue(std::string("kept"))));
  seed_workbook(seeded);
  const struct {
    const char* name;
    fs::path read_only;
    bool remove_folder;
  } cases[] = {
      {"workbook folder", folder(), false},
      {"data directory", data_home(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.remove_folder) fs::remove_all(data_home() / "vorn");
    testkit::ReadOnlyFolder read_only(c.read_only);
    if (read_only.failure()) GTEST_SKIP() << *read_only.failure();
    const std::string first_log = std::string(c.name) + "-first.log";
    ASSERT_TRUE(start_serving(first_log)) << log(first_log);
    ASSERT_TRUE(testkit::wait_until([&] { return !sheet_ids().empty(); }, 120s)) << log(first_log);
    ASSERT_NO_FATAL_FAILURE(expect_second_refused(std::string(c.name) + "-second.log"));
    // Once the folder can be written again, a window that starts now is still refused.
    read_only.release();
    ASSERT_NO_FATAL_FAILURE(expect_second_refused(std::string(c.name) + "-third.log"));
    stop_program();
  }
}

TEST_F(WorkbookGuardWindowTest, AnAutomergeDocumentThatIsNoWorkbookIsSetAsideNotWrittenOver) {
  TABRIN_NEED_PEER(testkit::missing_automerge_oracle());
  const std::string writer = (testkit::automerge_oracle_dir() / "from_json.mjs").string();
  const std::string shower = (testkit::automerge_oracle_dir() / "show.mjs").string();
  for (const std::string shape : {R"({"wb":"precious string"})", R"({"wb":{"sheets":"…"}})"}) {
    SCOPED_TRACE(shape);
    fs::remove_all(data_home() / "vorn");
    fs::create_directories(folder());
    ASSERT_TRUE(testkit::run({"node", writer, workbook_file().string(), shape}));
    const std::string original = testkit::read_file(workbook_file());
    ASSERT_FALSE(original.empty());

    // It opens as a blank workbook; the file is untouched until there is something to save.
    ASSERT_NO_FATAL_FAILURE(open_window("shape.log"));
    const auto sheets = sheet_ids();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(testkit::read_file(workbook_file()), original);

    edit(actions::TabrinAction::set_cell(0, sheets.front(), 0, 0, "new", std::nullopt));
    auto saved = saved_when([](automerge::Document& d) { return a1(d) == "new"; });
    ASSERT_TRUE(saved) << log("shape.log");
    EXPECT_EQ(doc::sheet_names(*saved), std::vector<std::string>{"Sheet1"});

    // The old file was moved aside before the save and still holds the other program's document.
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder())) {
      if (entry.path().filename().string().starts_with("workbook.automerge.unreadable-"))
        aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testkit::read_file(aside.front()), original);
    EXPECT_EQ(testkit::run({"node", shower, "json", aside.front().string()}), shape + "\n");
    stop_program();
  }
}

}  // namespace
}  // namespace tabrin::app
