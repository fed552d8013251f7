// The real program in a virtual X display, with its own data and runtime directories: one window
// per workbook (a second start is refused while the first runs, and a window killed with SIGKILL
// leaves no lock behind), and a client's document action that arrives while the workbook still
// loads is refused instead of turning the file into an import of its cells, as is its request for
// resources (whose sheet identities would not be the workbook's). Skips only when no X server can
// be started.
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
#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "tabrin_window.hpp"
#include "testkit/process.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

class PersistenceWindowTest : public testing::TabrinWindowTest {
 protected:
  void SetUp() override {
    peers_.clear();  // no keys are typed: Xvfb is all it needs
    TabrinWindowTest::SetUp();
  }

  // Connects to the endpoint of the running window `pid` once it serves one; false when the
  // program ended first or the time ran out.
  bool connect_when_serving(pid_t pid, std::chrono::seconds timeout) {
    return testkit::wait_until([&] { return client_.connect(socket_path()) || testkit::ended(pid); }, timeout) &&
           client_.connected();
  }

  void send_action(const std::string& id, const actions::TabrinAction& action) {
    ASSERT_TRUE(client_.send(
        json{{"id", id}, {"kind", "Document"}, {"payload_kind", "tabrin.action"}, {"payload", action.serialize()}}));
  }

  // The next reply line, or none when none came in time.
  std::optional<json> reply(std::chrono::seconds timeout) { return client_.next(timeout); }
};

TEST_F(PersistenceWindowTest, ASecondWindowIsRefusedAndAKilledFirstLeavesNoLock) {
  const pid_t first = start({TABRIN_EXE}, "first.log");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(connect_when_serving(first, 120s)) << log("first.log");

  const pid_t second = start({TABRIN_EXE}, "second.log");
  ASSERT_GT(second, 0);
  // It ends on its own (a program that keeps running is stopped at the deadline and fails here).
  const int code = finish(second, 0, 120s);
  const std::string text = log("second.log");
  const bool ended = code >= 0;
  ASSERT_TRUE(ended) << "the second window kept running; its output: " << text;
  EXPECT_NE(code, 0);
  EXPECT_NE(text.find("another Tabrin window already has the workbook " + workbook_file().string() + " open"),
            std::string::npos)
      << text;
  EXPECT_FALSE(testkit::ended(first)) << "the first window is left alone";

  // SIGKILL gives the first no chance to clean up; the kernel drops its lock all the same.
  EXPECT_EQ(finish(first, SIGKILL), -SIGKILL);
  const pid_t third = start({TABRIN_EXE}, "third.log");
  ASSERT_GT(third, 0);
  EXPECT_TRUE(connect_when_serving(third, 120s)) << log("third.log");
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
  seed_workbook(original);
  const pid_t program = start({TABRIN_EXE}, "tabrin.log");
  ASSERT_GT(program, 0);
  ASSERT_TRUE(connect_when_serving(program, 120s)) << log("tabrin.log");

  // The endpoint serves from the first frame; the load has only begun.
  send_action("early", actions::TabrinAction::add_sheet("Early"));
  const auto early = reply(120s);
  ASSERT_TRUE(early) << log("tabrin.log");
  ASSERT_EQ(*early, json({{"id", "early"}, {"result", "error"}, {"message", "The workbook is still opening"}}))
      << "carried out while the workbook was still opening, or the load finished before the request came "
         "(then the workbook must be larger)";

  // Once it is open, the same request is carried out.
  std::optional<json> late;
  const bool done = testkit::wait_until(
      [&] {
        send_action("late", actions::TabrinAction::add_sheet("Late"));
        late = reply(60s);
        return !late || (*late)["result"] == "done" || (*late)["message"] != "The workbook is still opening";
      },
      300s) &&
                    late && (*late)["result"] == "done";
  ASSERT_TRUE(late) << "no reply";
  ASSERT_TRUE(done) << *late;
  ASSERT_TRUE(done);

  // The save that follows writes the loaded workbook with the new sheet, and all of the rest.
  auto saved = saved_when([](automerge::Document& doc) { return doc::sheet_names(doc).size() == 3; });
  ASSERT_TRUE(saved);
  EXPECT_EQ(doc::sheet_names(*saved), (std::vector<std::string>{"Data", "Notes", "Late"}));
  EXPECT_EQ(doc::sheet_resource_id(*saved, 0), doc::sheet_resource_id(original, 0));
  EXPECT_EQ(doc::sheet_resource_id(*saved, 1), doc::sheet_resource_id(original, 1));
  EXPECT_EQ(doc::sheet_color(*saved, 1), std::optional<std::uint32_t>(3));
  EXPECT_EQ(doc::read_charts(*saved, 1), doc::read_charts(original, 1));
  EXPECT_EQ(doc::read_comments(*saved, 1), doc::read_comments(original, 1));
  EXPECT_EQ(doc::doc_settings(*saved), doc::doc_settings(original));
  EXPECT_EQ(doc::read_sheet(*saved, 0, model::Currency::USD), doc::read_sheet(original, 0, model::Currency::USD));
  for (const auto& entry : fs::directory_iterator(workbook_file().parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(".unreadable-"), std::string::npos)
        << "the file was merged, not set aside: " << entry.path();
  }
}

// Resources asked for while the workbook loads are refused with the same text; once it is open,
// the sheet a client is handed is the file's, and an edit addressed to it is carried out.
TEST_F(PersistenceWindowTest, ResourcesAskedForDuringTheLoadAreRefusedUntilTheWorkbookIsOpen) {
  automerge::Document original = large_workbook();
  seed_workbook(original);
  const pid_t program = start({TABRIN_EXE}, "tabrin.log");
  ASSERT_GT(program, 0);
  ASSERT_TRUE(connect_when_serving(program, 120s)) << log("tabrin.log");

  const std::vector<json> early = {
      {{"id", "workbook"}, {"resources", "workbook"}},
      {{"id", "actions"}, {"resources", "actions"}},
      {{"id", "resolve"}, {"resolve", "tabrin.sheet:11111111-1111-4111-8111-111111111111"}},
  };
  for (const json& request : early) ASSERT_TRUE(client_.send(request));
  for (const json& request : early) {
    const auto answer = reply(120s);
    ASSERT_TRUE(answer) << log("tabrin.log");
    EXPECT_EQ(
        *answer,
        json({{"id", request["id"]}, {"result", "error"}, {"message", "The workbook is still opening"}}))
        << "answered while the workbook was still opening, or the load finished before the request came "
           "(then the workbook must be larger)";
  }

  // Once open: the file's sheets, and an edit on the first one is carried out.
  std::vector<std::string> sheets;
  ASSERT_TRUE(testkit::wait_until([&] { return !(sheets = sheet_ids()).empty(); }, 300s))
      << log("tabrin.log");
  EXPECT_EQ(sheets, (std::vector<std::string>{"11111111-1111-4111-8111-111111111111",
                                              "22222222-2222-4222-8222-222222222222"}));
  const json resolved = ask({{"id", "again"}, {"resolve", "tabrin.sheet:" + sheets[0]}});
  EXPECT_EQ(resolved["result"], "resource") << resolved;
  edit(actions::TabrinAction::set_cell(0, sheets[0], 0, 0, "after the load", std::nullopt));
  auto saved =
      saved_when([](automerge::Document& doc) { return doc::cell_raw(doc, 0, 0, 0) == "after the load"; });
  ASSERT_TRUE(saved);
  EXPECT_EQ(doc::sheet_resource_id(*saved, 0), doc::sheet_resource_id(original, 0));
}

}  // namespace
}  // namespace tabrin::app
