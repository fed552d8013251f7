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
#include "child_process.hpp"
#include "harness.hpp"
#include "interchange_files.hpp"
#include "vorn_ui/offscreen.hpp"
#include "x_capture.hpp"

extern char** environ;

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using testing::find_program;
using testing::office_convert;
using testing::read_all;
using testing::run;
using testing::spawn;
using testing::stop;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Op = actions::TabrinOperation;

class InterchangeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto xvfb = find_program("Xvfb");
    xdotool_ = find_program("xdotool");
    if (!xvfb || !xdotool_) GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup installs them)";
    std::string pattern = (fs::temp_directory_path() / "tabrin-io-window-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    for (const char* d : {"data", "config", "home", "run", "files"}) fs::create_directories(root_ / d);
    fs::permissions(root_ / "run", fs::perms::owner_all);

    auto display = testing::VirtualDisplay::start();
    if (!display) GTEST_SKIP() << "Xvfb did not start";
    xvfb_ = display->pid;
    display_ = display->name;

    const int log = ::open((root_ / "tabrin.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    program_ = spawn({TABRIN_EXE}, env(), {.out = log, .err = log});
    ::close(log);
    ASSERT_GT(program_, 0);
    socket_ = root_ / "run" / "vorn" / "dev.vorn.tabrin.sock";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline && (window_ == 0 || client_ < 0)) {
      if (window_ == 0) window_ = find_window();
      if (client_ < 0) client_ = connect_to(socket_);
      if (window_ == 0 || client_ < 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(window_, 0u) << "the window did not appear; " << read_all(root_ / "tabrin.log");
    ASSERT_GE(client_, 0) << "the endpoint did not appear at " << socket_ << "; " << read_all(root_ / "tabrin.log");
    // The window is settled once the same one is listed twice in a row.
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(500ms);
      const unsigned long again = find_window();
      if (again == 0) continue;  // the search itself can fail under load
      if (again == window_) break;
      window_ = again;
    }
  }

  void TearDown() override {
    if (client_ >= 0) ::close(client_);
    stop(program_, SIGTERM);
    if (xvfb_ > 0) stop(xvfb_, SIGTERM);
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::vector<std::string> env() const {
    return {"DISPLAY=" + display_,
            "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "HOME=" + (root_ / "home").string(),
            "ASAN_OPTIONS=detect_leaks=0"};
  }

  // The program's visible window, 0 when there is none (yet). The last one listed is the newest:
  // SDL may replace its first window while setting up.
  unsigned long find_window() {
    auto found = run({xdotool_->string(), "search", "--onlyvisible", "--name", "^Tabrin$"}, env());
    if (!found || found->empty()) return 0;
    const std::size_t end = found->find_last_not_of('\n');
    const std::size_t start = found->find_last_of('\n', end);
    return std::stoul(found->substr(start == std::string::npos ? 0 : start + 1));
  }

  std::optional<Pixels> capture() const {
    if (window_ == 0) return std::nullopt;
    return grab_window(display_, window_);
  }

  static int connect_to(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
  }

  void send(const std::string& id, vorn_actions::OperationKind kind, const Op& op) {
    const auto encoded = actions::encode_operation(op);
    const std::string line = json{{"id", id},
                                  {"kind", kind == vorn_actions::OperationKind::View ? "View" : "Effect"},
                                  {"payload_kind", encoded.kind},
                                  {"payload", encoded.payload}}
                                 .dump() +
                             "\n";
    ASSERT_EQ(::send(client_, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  }

  // Reads what the program sent so far, waiting at most `wait` for something.
  void receive(std::chrono::milliseconds wait) {
    pollfd p{client_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    char buffer[4096];
    const ssize_t n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return;
    pending_.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      replies_.push_back(json::parse(pending_.substr(0, end)));
      pending_.erase(0, end + 1);
    }
  }

  // The position of the `nth` reply (0-based) for `id` among all replies, once it has come.
  std::optional<std::size_t> await(const std::string& id, int nth, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      int seen = 0;
      for (std::size_t i = 0; i < replies_.size(); ++i)
        if (replies_[i]["id"] == id && seen++ == nth) return i;
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      receive(100ms);
    }
  }

  std::optional<automerge::Document> saved_document() const {
    const std::string bytes = read_all(root_ / "data" / "vorn" / "tabrin" / "workbook.automerge");
    if (bytes.empty()) return std::nullopt;
    auto doc = automerge::Document::load(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!doc) return std::nullopt;
    return std::move(*doc);
  }

  fs::path root_;
  fs::path socket_;
  std::string display_;
  std::optional<fs::path> xdotool_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
  unsigned long window_ = 0;
  int client_ = -1;
  std::string pending_;
  std::vector<json> replies_;
};

// Pixels of `rect` in the window that differ from the same pixels painted offscreen.
int differing_pixels(const Pixels& shown, const vorn_ui::OffscreenRenderer& expected, const vorn_ui::Rect& rect) {
  int differing = 0;
  for (int y = static_cast<int>(rect.top) + 2; y < static_cast<int>(rect.bottom) - 1; ++y) {
    for (int x = static_cast<int>(rect.left) + 2; x < static_cast<int>(rect.right) - 1; ++x) {
      const auto got = shown.at(x, y);
      const auto want = expected.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const std::array<int, 3> w{static_cast<int>(want.r * 255 + 0.5f), static_cast<int>(want.g * 255 + 0.5f),
                                 static_cast<int>(want.b * 255 + 0.5f)};
      for (int k = 0; k < 3; ++k)
        if (std::abs(got[k] - w[k]) > 3) {
          ++differing;
          break;
        }
    }
  }
  return differing;
}

int ink(const Pixels& shown, const vorn_ui::Rect& rect) {
  int dark = 0;
  for (int y = static_cast<int>(rect.top) + 2; y < static_cast<int>(rect.bottom) - 1; ++y)
    for (int x = static_cast<int>(rect.left) + 2; x < static_cast<int>(rect.right) - 1; ++x) {
      const auto p = shown.at(x, y);
      if (p[0] + p[1] + p[2] < 3 * 128) ++dark;
    }
  return dark;
}

TEST_F(InterchangeWindowTest, AWorkbookFromLibreOfficeImportsAndAnOdsExportOpensInIt) {
  if (!find_program("soffice")) GTEST_SKIP() << "LibreOffice is not installed (scripts/setup installs it)";
  const fs::path files = root_ / "files";
  std::ofstream(files / "office.csv") << "Item,Amount\nRent,1200\nFood,345.5\nTotal,=B2+B3\n";
  ASSERT_TRUE(office_convert(root_ / "profile", "xlsx", files / "office.csv", files, env()));
  ASSERT_TRUE(fs::exists(files / "office.xlsx"));

  send("import", vorn_actions::OperationKind::Effect, Op::ImportXlsx{(files / "office.xlsx").string()});
  const auto started = await("import", 0, 60s);
  ASSERT_TRUE(started);
  EXPECT_EQ(replies_[*started], json({{"id", "import"}, {"result", "started"}}));
  const auto finished = await("import", 1, 120s);
  ASSERT_TRUE(finished);
  EXPECT_EQ(replies_[*finished], json({{"id", "import"}, {"result", "succeeded"}, {"code", ""}, {"message", ""}}));

  // The program saves the workbook with the imported sheet in the background.
  std::optional<automerge::Document> saved;
  std::optional<std::size_t> sheet;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!sheet && std::chrono::steady_clock::now() < deadline) {
    saved = saved_document();
    if (saved) {
      const auto names = doc::sheet_names(*saved);
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == "office") sheet = i;
    }
    if (!sheet) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(sheet) << "the saved workbook has no imported sheet";
  const auto data = doc::read_sheet(*saved, *sheet, model::Currency::USD);
  const std::map<doc::CellCoord, std::string> want{{{0, 0}, "Item"},   {{1, 0}, "Amount"}, {{0, 1}, "Rent"},
                                                   {{1, 1}, "1200"},   {{0, 2}, "Food"},   {{1, 2}, "345.5"},
                                                   {{0, 3}, "Total"},  {{1, 3}, "=B2+B3"}};
  EXPECT_EQ(data.raw, want);

  // The window shows the imported sheet: its cells look exactly as the same workbook painted
  // offscreen by the same code with that sheet revealed.
  const auto shown = capture();
  ASSERT_TRUE(shown);
  testing::Harness expected = testing::Harness::with_document(std::move(*saved));
  const auto sheet_id = doc::sheet_resource_id(expected.doc(), *sheet);
  ASSERT_TRUE(sheet_id);
  ASSERT_EQ(expected.app->decode_operation(expected.state, vorn_actions::OperationKind::View,
                                           actions::encode_operation(Op::RevealSheet{*sheet_id})),
            vorn_ui::operation::DecodeResult(vorn_ui::operation::Handled{}));
  expected.frame();
  EXPECT_EQ(expected.shown("B4"), "1545.5");
  vorn_ui::OffscreenRenderer renderer(static_cast<std::uint32_t>(shown->width), static_cast<std::uint32_t>(shown->height));
  ASSERT_TRUE(renderer.render_resilient(expected.frame(), expected.theme.colors.window));
  for (const auto& [col, row] : {std::pair{0u, 1u}, std::pair{1u, 1u}, std::pair{0u, 3u}, std::pair{1u, 3u}}) {
    const vorn_ui::Rect cell = expected.app->grid().cell_rect(col, row);
    EXPECT_GT(ink(*shown, cell), 10) << "no text in cell " << col << "," << row;
    EXPECT_EQ(differing_pixels(*shown, renderer, cell), 0) << "cell " << col << "," << row << " differs";
  }

  // Export every sheet to ODS; LibreOffice reads the imported one back with the same values.
  send("export", vorn_actions::OperationKind::Effect, Op::ExportOds{(files / "out" / "back.ods").string()});
  const auto exported = await("export", 1, 120s);
  ASSERT_TRUE(exported);
  EXPECT_EQ(replies_[*exported], json({{"id", "export"}, {"result", "succeeded"}, {"code", ""}, {"message", ""}}));
  fs::create_directory(files / "csv");
  ASSERT_TRUE(office_convert(root_ / "profile",
                             "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                             files / "out" / "back.ods", files / "csv", env()));
  EXPECT_EQ(read_all(files / "csv" / "back-office.csv"), "Item,Amount\nRent,1200\nFood,345.5\nTotal,1545.5\n");

  // The program removes its socket file when it ends.
  ::close(client_);
  client_ = -1;
  EXPECT_TRUE(stop(program_, SIGTERM, 30s)) << "the program did not end on SIGTERM";
  program_ = -1;
  EXPECT_FALSE(fs::exists(socket_));
}

TEST_F(InterchangeWindowTest, TheWindowKeepsPaintingWhileA64MiBCsvImports) {
  const fs::path big = root_ / "files" / "big.csv";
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
  ASSERT_EQ(replies_[*started]["result"], "started");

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
    EXPECT_EQ(replies_[*answered], json({{"id", id}, {"result", "done"}}));
    bool finished = await("big", 1, 0s).has_value();
    if (i == 0) {
      bool matched = false;
      const auto until = std::chrono::steady_clock::now() + 120s;
      while (!matched && !finished && std::chrono::steady_clock::now() < until) {
        const auto shown = capture();
        ASSERT_TRUE(shown);
        matched = differing_pixels(*shown, *painted[i], name_box) == 0;
        receive(0ms);
        finished = await("big", 1, 0s).has_value();
        if (!matched) std::this_thread::sleep_for(10ms);
      }
      if (finished) break;
      ASSERT_TRUE(matched) << "the name box never showed " << refs[i];
      painted_while_importing = true;
    }
    if (finished) break;
    ++rounds_while_importing;
  }
  const auto finished = await("big", 1, 600s);
  ASSERT_TRUE(finished);
  EXPECT_EQ(replies_[*finished], json({{"id", "big"}, {"result", "succeeded"}, {"code", ""}, {"message", ""}}));
  RecordProperty("rounds_while_importing", rounds_while_importing);
  RecordProperty("import_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - job_start)
                                                   .count()));
  EXPECT_TRUE(painted_while_importing) << "the import ended before the window could show a new cell";
  EXPECT_GE(rounds_while_importing, 3) << "the import ended before the window answered three requests";
}

}  // namespace
}  // namespace tabrin::app
