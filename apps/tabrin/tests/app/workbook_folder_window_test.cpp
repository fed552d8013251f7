// The real program in a virtual X display saves into the workbook folder it holds, whatever becomes
// of that folder's path while it runs: a folder renamed keeps receiving the first window's saves
// while a second window, started then, makes and fills a new one; a folder deleted makes the
// first window's saves fail on the status line, and quitting names the edits the file does not
// hold and exits with 1, never writing into the second window's folder. A workbook file deleted
// while the window runs is written again before it quits. Skips only when Xvfb or xdotool is
// missing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/specs.hpp"
#include "doc/reader.hpp"
#include "tabrin_window.hpp"
#include "testkit/process.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

// The raw input of A1 on the first sheet of the workbook file at `path`, when there is one.
std::optional<std::string> a1_in(const fs::path& path) {
  const std::string bytes = testkit::read_file(path);
  if (bytes.empty()) return std::nullopt;
  auto doc = automerge::Document::load(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  if (!doc || doc::existing_sheet_count(*doc) == 0) return std::nullopt;
  return doc::cell_raw(*doc, 0, 0, 0);
}

class WorkbookFolderWindowTest : public testing::TabrinWindowTest {
 protected:
  fs::path folder() const { return workbook_file().parent_path(); }

  // A second window on the same data directory, with a runtime directory (and so an endpoint) of
  // its own, connected to `client` once it serves and its workbook is open.
  pid_t start_second(testkit::EndpointClient& client) {
    const fs::path run = root() / "run-second";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    const pid_t second = start({TABRIN_EXE}, "second.log", {"XDG_RUNTIME_DIR=" + run.string()});
    EXPECT_GT(second, 0);
    if (second <= 0) return second;
    const fs::path socket = run / "vorn" / "dev.vorn.tabrin.sock";
    EXPECT_TRUE(testkit::wait_until([&] { return client.connect(socket) || testkit::ended(second); }, 120s) &&
                client.connected())
        << log("second.log");
    EXPECT_TRUE(testkit::wait_until([&] { return !sheets_of(client).empty(); }, 120s)) << log("second.log");
    return second;
  }

  std::vector<std::string> sheets_of(testkit::EndpointClient& client) {
    const json reply = client.ask({{"id", "tree" + std::to_string(++asks_)}, {"resources", "actions"}}, 0, 120s);
    std::vector<std::string> out;
    if (!reply.is_object() || !reply.contains("resources") || reply["resources"].empty()) return out;
    for (const auto& sheet : reply["resources"][0]["children"])
      out.push_back(sheet["id"].get<std::string>().substr(std::string("tabrin.sheet:").size()));
    return out;
  }

  // Sets A1 of the first sheet of the window behind `client`.
  void set_a1(testkit::EndpointClient& client, const std::string& text) {
    const std::vector<std::string> sheets = sheets_of(client);
    ASSERT_FALSE(sheets.empty());
    const std::string id = "edit" + std::to_string(++asks_);
    const auto action = actions::TabrinAction::set_cell(0, sheets.front(), 0, 0, text, std::nullopt);
    EXPECT_EQ(client.ask(request(id, vorn_actions::OperationKind::Document, actions::encode_action(action)), 0, 120s),
              json({{"id", id}, {"result", "done"}}));
  }

  // Waits until the workbook file at `path` holds `text` in A1.
  static bool a1_saved(const fs::path& path, const std::string& text) {
    return testkit::wait_until([&] { return a1_in(path) == text; }, 120s);
  }
};

TEST_F(WorkbookFolderWindowTest, ARenamedFolderKeepsItsWindowsSavesAndASecondWindowMakesANewOne) {
  ASSERT_NO_FATAL_FAILURE(open_window("first.log"));
  ASSERT_NO_FATAL_FAILURE(set_a1(client_, "one"));
  ASSERT_TRUE(a1_saved(workbook_file(), "one")) << log("first.log");

  const fs::path old_folder = folder().parent_path() / "tabrin.old";
  fs::rename(folder(), old_folder);
  testkit::EndpointClient second_client;
  const pid_t second = start_second(second_client);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(a1_in(workbook_file()), std::nullopt) << "the second window opened the moved workbook";
  ASSERT_NO_FATAL_FAILURE(set_a1(second_client, "two"));
  ASSERT_TRUE(a1_saved(workbook_file(), "two")) << log("second.log");

  // The first window's next edit goes into the folder it holds, now under its new name.
  ASSERT_NO_FATAL_FAILURE(set_a1(client_, "w1-second"));
  ASSERT_TRUE(a1_saved(old_folder / "workbook.automerge", "w1-second")) << log("first.log");
  EXPECT_EQ(a1_in(workbook_file()), "two");

  // Both quit with everything saved, each in its own folder.
  second_client.close();
  client_.close();
  EXPECT_EQ(finish(program_, SIGTERM), 0) << log("first.log");
  program_ = -1;
  EXPECT_EQ(finish(second, SIGTERM), 0) << log("second.log");
  EXPECT_EQ(a1_in(old_folder / "workbook.automerge"), "w1-second");
  EXPECT_EQ(a1_in(workbook_file()), "two");
}

TEST_F(WorkbookFolderWindowTest, ADeletedFolderFailsItsWindowsSavesAndQuittingNamesTheEdit) {
  ASSERT_NO_FATAL_FAILURE(open_window("first.log"));
  ASSERT_NO_FATAL_FAILURE(set_a1(client_, "one"));
  ASSERT_TRUE(a1_saved(workbook_file(), "one")) << log("first.log");

  const std::string held = folder().string();
  fs::remove_all(folder());
  testkit::EndpointClient second_client;
  const pid_t second = start_second(second_client);
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(set_a1(second_client, "two"));
  ASSERT_TRUE(a1_saved(workbook_file(), "two")) << log("second.log");

  // The first window's save fails, and its status line says why for as long as it does.
  const std::string reason = held + " was deleted while Tabrin had it open";
  const testing::ExpectedPill pill =
      testing::expected_pill("Could not save workbook: " + reason + "; changes will be retried");
  ASSERT_GT(pill.text_pixels, 100u) << "the expected pill was not found";
  ASSERT_NO_FATAL_FAILURE(set_a1(client_, "w1-second"));
  std::size_t differing = pill.text.size();
  testkit::wait_until(
      [&] {
        // The second window opened over the first (there is no window manager to stack them).
        xdotool({"windowraise", std::to_string(window(program_))});
        const auto shown = capture(program_);
        if (shown) differing = testing::text_mismatch(*shown, pill);
        return differing <= pill.text_pixels / 20;
      },
      120s);
  EXPECT_LE(differing, pill.text_pixels / 20) << "the status line does not report the failed save; "
                                              << log("first.log");
  EXPECT_EQ(a1_in(workbook_file()), "two") << "the first window wrote into the second's folder";

  // Quitting cannot save it: it says so, names the edit and fails.
  client_.close();
  EXPECT_EQ(finish(program_, SIGTERM), 1) << log("first.log");
  program_ = -1;
  const std::string report = log("first.log");
  EXPECT_NE(report.find("tabrin: could not save the workbook before quitting: " + reason + "\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("tabrin: 1 change since the last save is not in the saved workbook: Sheet1!A1\n"),
            std::string::npos)
      << report;
  second_client.close();
  EXPECT_EQ(finish(second, SIGTERM), 0) << log("second.log");
  EXPECT_EQ(a1_in(workbook_file()), "two");
}

TEST_F(WorkbookFolderWindowTest, AWorkbookFileDeletedWhileTheWindowRunsIsWrittenAgainOnQuit) {
  ASSERT_NO_FATAL_FAILURE(open_window());
  ASSERT_NO_FATAL_FAILURE(set_a1(client_, "kept"));
  ASSERT_TRUE(a1_saved(workbook_file(), "kept")) << log("tabrin.log");

  fs::remove(workbook_file());
  client_.close();
  EXPECT_EQ(finish(program_, SIGTERM), 0) << log("tabrin.log");
  program_ = -1;
  EXPECT_EQ(a1_in(workbook_file()), "kept") << log("tabrin.log");
}

}  // namespace
}  // namespace tabrin::app
