// Import and export through the desktop file chooser: a stand-in portal on a private session bus
// answers the application's requests (a picked file or a cancel) and records what was asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "actions/specs.hpp"
#include "app/client_operations.hpp"
#include "app/interchange_jobs.hpp"
#include "harness.hpp"
#include "testkit/fake_portal.hpp"
#include "testkit/peers.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/wait.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Harness;
using T = actions::TabrinOperation;

// Starts a private session bus and the fake portal for each test. When no bus can be started, the
// test is skipped through TABRIN_NEED_PEER with the reason.
class InterchangeChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bus_ = testkit::SessionBus::start(&why);
    TABRIN_NEED_PEER(bus_ ? std::nullopt : std::optional<std::string>(why));
    ASSERT_TRUE(portal_->start(&why)) << why;
  }
  void TearDown() override {
    // The portal goes first, in the reverse order of starting, while its bus still exists.
    portal_.reset();
    bus_.reset();
  }
  // Runs one frame per poll, every 10 ms for up to 120 s, so the application can pick up the
  // portal's answer. Returns whether done became true.
  static bool frames_until(Harness& h, const std::function<bool()>& done) {
    return testkit::wait_until(
        [&] {
          h.frame();
          return done();
        },
        120s, 10ms);
  }
  // The portal answers with `uri` chosen, or cancels when it is empty.
  void answer_with(const std::string& uri) {
    // An empty uri makes the portal cancel instead of choosing a file.
    portal_->answer_with(uri.empty() ? testkit::FakePortal::cancelled() : testkit::FakePortal::chosen(uri));
  }
  // "title|accept|name|label:pattern;..." of the last request.
  std::string last_request() {
    const auto r = portal_->last_request();
    // Fields are joined with '|', so an empty current name shows as two bars in a row.
    return r.title + "|" + r.accept_label + "|" + r.current_name + "|" + r.filters;
  }
  std::optional<testkit::SessionBus> bus_;
  // Constructed with the fixture but only started in SetUp, after the bus is up.
  std::optional<testkit::FakePortal> portal_{std::in_place};
  testkit::TempDir dir_holder_{"tabrin-io"};
  // Must stay declared after dir_holder_, because members are initialised in declaration order.
  const fs::path dir_ = dir_holder_.path();
};

// Only the first byte is set, so different n give different ids.
InvocationId id_of(std::uint8_t n) {
  InvocationId id{};
  id[0] = n;
  return id;
}

TEST_F(InterchangeChooser, AClientImportThroughThePickedFile) {
  std::ofstream(dir_ / "picked.csv") << "7,8\n";
  answer_with("file://" + (dir_ / "picked.csv").string());
  Harness h = Harness::sample();
  h.frame();
  auto started = h.app->start_operation(h.state, id_of(1), vorn_actions::OperationKind::Effect,
                                        actions::encode_operation(T::ImportCsv{}));
  // The chooser runs asynchronously: the operation only starts here, and the status asks for a
  // file.
  ASSERT_TRUE(std::holds_alternative<vorn_ui::operation::Started>(started));
  EXPECT_EQ(h.app->status(), "Choose a .csv file to import…");
  ASSERT_TRUE(frames_until(h, [&] { return h.app->status() == "Spreadsheet import is ready to apply"; }))
      << h.app->status();
  EXPECT_EQ(last_request(), "Import spreadsheet|Import||CSV:*.csv;All files:*;");
  // No completion yet, because the import is ready but not applied. The next frame applies it,
  // after which the same call reports success.
  EXPECT_EQ(h.app->cancel_operation(id_of(1), false), std::nullopt);
  h.frame();
  EXPECT_EQ(h.app->status(), "Imported 2 cells from .csv picked.csv");
  // The picked file held "7,8", so B1 gets the second field.
  EXPECT_EQ(h.raw("B1"), "8");
  EXPECT_EQ(h.app->cancel_operation(id_of(1), false)->outcome, Completion::Outcome::Succeeded);
}

TEST_F(InterchangeChooser, AClientExportCancelledInTheChooser) {
  answer_with("");
  Harness h = Harness::sample();
  h.frame();
  // Captured up front, because the export chooser suggests "<sheet>.xlsx" as the current name.
  const std::string sheet = h.app->sheet_names()[h.app->active_sheet()];
  ASSERT_TRUE(std::holds_alternative<vorn_ui::operation::Started>(h.app->start_operation(
      h.state, id_of(2), vorn_actions::OperationKind::Effect, actions::encode_operation(T::ExportXlsx{}))));
  EXPECT_EQ(h.app->status(), "Choose where to save…");
  std::optional<Completion> done;
  // Polls cancel_operation with false until the cancelled chooser produces a completion.
  ASSERT_TRUE(frames_until(h, [&] { return (done = h.app->cancel_operation(id_of(2), false)).has_value(); }));
  EXPECT_EQ(*done, (Completion{id_of(2), Completion::Outcome::Cancelled, {}, "spreadsheet file selection was cancelled"}));
  EXPECT_EQ(last_request(), "Export spreadsheet|Export|" + sheet + ".xlsx|Excel workbook:*.xlsx;");
  EXPECT_FALSE(h.app->interchange().busy());
}

TEST_F(InterchangeChooser, TheFileMenuExportPublishesAtOnce) {
  answer_with("file://" + (dir_ / "menu.ods").string());
  Harness h = Harness::sample();
  h.frame();
  ASSERT_TRUE(h.app->choose_export_path(InterchangeFormat::Ods));
  ASSERT_TRUE(frames_until(h, [&] { return h.app->status() == "Exported .ods to menu.ods"; })) << h.app->status();
  EXPECT_GT(fs::file_size(dir_ / "menu.ods"), 0u);
  // Compares only the filter part, from the last '|' on.
  EXPECT_EQ(last_request().substr(last_request().rfind('|')), "|Calc spreadsheet:*.ods;");
}

}  // namespace
}  // namespace tabrin::app
