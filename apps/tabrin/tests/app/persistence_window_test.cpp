// The real program in a virtual X display, with its own data and runtime directories: one window
// per workbook (a second start is refused while the first runs, and a window killed with SIGKILL
// leaves no lock behind), and a client's document action that arrives while the workbook still
// loads is refused instead of turning the file into an import of its cells. Skips only when no X
// server can be started.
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "child_process.hpp"
#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "interchange_files.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::read_all;
using testing::spawn;
using testing::stop;
using testing::VirtualDisplay;

class PersistenceWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = VirtualDisplay::start();
    if (!display_) GTEST_SKIP() << "no X server could be started (scripts/setup installs Xvfb)";
    std::string pattern = (fs::temp_directory_path() / "tabrin-persistence-window-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* d : {"data", "config", "home", "run"}) fs::create_directories(root_ / d);
    fs::permissions(root_ / "run", fs::perms::owner_all);
    file_ = root_ / "data" / "vorn" / "tabrin" / "workbook.automerge";
    socket_ = root_ / "run" / "vorn" / "dev.vorn.tabrin.sock";
  }

  void TearDown() override {
    if (client_ >= 0) ::close(client_);
    for (const pid_t pid : programs_) stop(pid, SIGKILL);
    if (display_) stop(display_->pid, SIGTERM);
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::vector<std::string> env() const {
    return {"DISPLAY=" + display_->name,
            "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "HOME=" + (root_ / "home").string(),
            "ASAN_OPTIONS=detect_leaks=0"};
  }

  // Starts the program with its output in `log` (under the test's folder).
  pid_t start(const std::string& log) {
    const int fd = ::open((root_ / log).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawn({TABRIN_EXE}, env(), {.out = fd, .err = fd});
    ::close(fd);
    if (pid > 0) programs_.push_back(pid);
    return pid;
  }

  static bool running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

  // Connects to the endpoint of the running window `pid` once it serves one; false when the
  // program ended first or the time ran out.
  bool connect_when_serving(pid_t pid, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && running(pid)) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        if (client_ >= 0) ::close(client_);
        client_ = fd;
        return true;
      }
      ::close(fd);
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  void send_action(const std::string& id, const actions::TabrinAction& action) {
    const std::string line =
        json{{"id", id}, {"kind", "Document"}, {"payload_kind", "tabrin.action"}, {"payload", action.serialize()}}
            .dump() +
        "\n";
    ASSERT_EQ(::send(client_, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  }

  // The next reply line, or none when none came in time.
  std::optional<json> reply(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        json line = json::parse(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{client_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buffer[4096];
      const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  std::optional<automerge::Document> saved_document() const {
    const std::string bytes = read_all(file_);
    if (bytes.empty()) return std::nullopt;
    auto doc = automerge::Document::load(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!doc) return std::nullopt;
    return std::move(*doc);
  }

  std::optional<VirtualDisplay> display_;
  fs::path root_, file_, socket_;
  std::vector<pid_t> programs_;
  int client_ = -1;
  std::string pending_;
};

TEST_F(PersistenceWindowTest, ASecondWindowIsRefusedAndAKilledFirstLeavesNoLock) {
  const pid_t first = start("first.log");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(connect_when_serving(first, 120s)) << read_all(root_ / "first.log");

  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const pid_t second = spawn({TABRIN_EXE}, env(), {.out = testing::kDiscard, .err = err[1]});
  ::close(err[1]);
  ASSERT_GT(second, 0);
  programs_.push_back(second);
  // Its standard error until it ends (a program that keeps running is stopped at the deadline).
  std::string text;
  int status = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd p{err[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buffer[1024];
      const ssize_t n = ::read(err[0], buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    ended = ::waitpid(second, &status, WNOHANG) == second;
  }
  ::close(err[0]);
  ASSERT_TRUE(ended) << "the second window kept running; its output: " << text;
  programs_.pop_back();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find("another Tabrin window already has the workbook " + file_.string() + " open"),
            std::string::npos)
      << text;
  EXPECT_TRUE(running(first)) << "the first window is left alone";

  // SIGKILL gives the first no chance to clean up; the kernel drops its lock all the same.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_EQ(::waitpid(first, nullptr, 0), first);
  programs_.erase(programs_.begin());
  const pid_t third = start("third.log");
  ASSERT_GT(third, 0);
  EXPECT_TRUE(connect_when_serving(third, 120s)) << read_all(root_ / "third.log");
}

// A workbook with history enough that loading it takes a while, and with everything an import of
// its cells would lose: settings, a tab colour, a chart, a comment thread and sheet identities.
automerge::Document large_workbook() {
  automerge::Document doc;
  EXPECT_TRUE(doc::add_sheet(doc, "Data", "11111111-1111-4111-8111-111111111111"));
  for (std::uint32_t row = 0; row < 1500; ++row) {
    for (std::uint32_t col = 0; col < 40; ++col) {
      EXPECT_TRUE(doc::set_cell_raw(doc, 0, col, row, std::to_string(row * 40 + col)));
    }
  }
  EXPECT_TRUE(doc::add_sheet(doc, "Notes", "22222222-2222-4222-8222-222222222222"));
  EXPECT_TRUE(doc::set_cell_raw(doc, 1, 0, 0, "Plan"));
  EXPECT_TRUE(doc::set_sheet_color(doc, 1, 3));
  doc::ChartRecord chart;
  chart.chart_id = "33333333-3333-4333-8333-333333333333";
  chart.title = "Totals";
  chart.c1 = 4;
  chart.r1 = 9;
  chart.kind = doc::ChartKind{doc::ChartKind::line};
  EXPECT_TRUE(doc::put_chart(doc, 1, chart));
  doc::CommentRecord comment;
  comment.comment_id = "44444444-4444-4444-8444-444444444444";
  comment.author = "Ada";
  comment.body = "Check the totals";
  comment.replies.push_back({"55555555-5555-4555-8555-555555555555", "Ben", "Done"});
  comment.c0 = comment.c1 = 1;
  comment.r0 = comment.r1 = 1;
  EXPECT_TRUE(doc::put_comment(doc, 1, comment));
  model::WorkbookSettings settings;
  settings.currency = model::Currency::EUR;
  settings.date_format = model::DateFormat::Eu;
  settings.time_format = model::TimeFormat::H12;
  EXPECT_TRUE(doc::set_doc_settings(doc, settings));
  return doc;
}

TEST_F(PersistenceWindowTest, AClientActionDuringTheLoadIsRefusedAndTheFileKeepsEverything) {
  automerge::Document original = large_workbook();
  fs::create_directories(file_.parent_path());
  {
    const auto bytes = original.save();
    std::ofstream(file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const pid_t program = start("tabrin.log");
  ASSERT_GT(program, 0);
  ASSERT_TRUE(connect_when_serving(program, 120s)) << read_all(root_ / "tabrin.log");

  // The endpoint serves from the first frame; the load has only begun.
  send_action("early", actions::TabrinAction::add_sheet("Early"));
  const auto early = reply(120s);
  ASSERT_TRUE(early) << read_all(root_ / "tabrin.log");
  ASSERT_EQ(*early, json({{"id", "early"}, {"result", "error"}, {"message", "The workbook is still opening"}}))
      << "carried out while the workbook was still opening, or the load finished before the request came "
         "(then the workbook must be larger)";

  // Once it is open, the same request is carried out.
  bool done = false;
  for (int attempt = 0; attempt < 600 && !done; ++attempt) {
    send_action("late", actions::TabrinAction::add_sheet("Late"));
    const auto late = reply(60s);
    ASSERT_TRUE(late);
    done = (*late)["result"] == "done";
    if (!done) {
      ASSERT_EQ((*late)["message"], "The workbook is still opening") << *late;
      std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_TRUE(done);

  // The save that follows writes the loaded workbook with the new sheet, and all of the rest.
  std::optional<automerge::Document> saved;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    saved = saved_document();
    if (saved && doc::sheet_names(*saved).size() == 3) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(saved);
  EXPECT_EQ(doc::sheet_names(*saved), (std::vector<std::string>{"Data", "Notes", "Late"}));
  EXPECT_EQ(doc::sheet_resource_id(*saved, 0), doc::sheet_resource_id(original, 0));
  EXPECT_EQ(doc::sheet_resource_id(*saved, 1), doc::sheet_resource_id(original, 1));
  EXPECT_EQ(doc::sheet_color(*saved, 1), std::optional<std::uint32_t>(3));
  EXPECT_EQ(doc::read_charts(*saved, 1), doc::read_charts(original, 1));
  EXPECT_EQ(doc::read_comments(*saved, 1), doc::read_comments(original, 1));
  EXPECT_EQ(doc::doc_settings(*saved), doc::doc_settings(original));
  EXPECT_EQ(doc::read_sheet(*saved, 0, model::Currency::USD), doc::read_sheet(original, 0, model::Currency::USD));
  for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(".unreadable-"), std::string::npos)
        << "the file was merged, not set aside: " << entry.path();
  }
}

}  // namespace
}  // namespace tabrin::app
