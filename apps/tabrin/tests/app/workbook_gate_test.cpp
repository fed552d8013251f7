// Document actions from other clients wait for the workbook: while it opens, the live document is
// not the workbook yet, and an edit there would turn the file being loaded into an import of its
// cells. The launch description's decoder and application share the gate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>
#include "actions/action.hpp"
#include "app/launch.hpp"
#include "app/tabrin_app.hpp"
#include "harness.hpp"
#include "testkit/wait.hpp"
#include "vorn_actions/executor.hpp"
#include "vorn_actions/transport.hpp"
#include "vorn_ui/app.hpp"
#include "vorn_ui/client_endpoint.hpp"
#include "vorn_ui/state.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;

TEST(WorkbookGate, ClientActionsWaitForTheWorkbookToOpen) {
  testing::use_default_locale();
  const fs::path data = fs::temp_directory_path() / ("tabrin-gate-" + std::to_string(::getpid()));
  fs::remove_all(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);

  const auto description = launch_description(nullptr);
  vorn_ui::app::App runtime(description.app_id);
  description.register_actions(runtime);
  auto widget = description.create_app();
  auto& app = static_cast<TabrinApp&>(*widget);
  vorn_ui::State state;
  vorn_actions::LocalTransport transport;
  const auto add_sheet = [&](std::string name) {
    const auto& actor = state.doc().actor();
    return vorn_actions::executor::dispatch_encoded(
        state.doc(), runtime.action_registry(),
        vorn_actions::EncodedAction{"tabrin.action", actions::TabrinAction::add_sheet(std::move(name)).serialize()},
        transport, std::vector<std::uint8_t>(actor.begin(), actor.end()), vorn_actions::ActionContext{});
  };
  const auto frame = [&] {
    vorn_ui::widget::UpdateCtx ctx{vorn_ui::clock::now()};
    widget->update(state, ctx);
  };

  // Not open yet: refused, and the document keeps no history that would turn the load into an
  // import. An assistive client's control activation waits the same way.
  auto early = add_sheet("Early");
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().is_refused());
  EXPECT_EQ(early.error().display(), "The workbook is still opening");
  EXPECT_FALSE(app.bound_controls(state, "tabrin.new-sheet", vorn_ui::controls::ActivationRequest::Activate));
  EXPECT_TRUE(state.doc().heads().empty());

  // Resources wait too: a sheet identity handed out now would not be the workbook's, and every
  // action a client then built on it would fail.
  const auto resources = [&](const std::string& line) {
    const auto request = vorn_ui::client_endpoint::parse_request(line);
    EXPECT_TRUE(request) << line;
    if (!request) return nlohmann::json();
    return nlohmann::json::parse(vorn_ui::client_endpoint::resource_reply(*request, app, state.doc()));
  };
  for (const std::string line :
       {R"({"id": "w", "resources": "workbook"})", R"({"id": "w", "resources": "actions"})",
        R"({"id": "w", "resolve": "tabrin.workbook"})"}) {
    EXPECT_EQ(
        resources(line),
        nlohmann::json({{"id", "w"}, {"result", "error"}, {"message", "The workbook is still opening"}}))
        << line;
  }
  for (int i = 0; i < 3 && !app.workbook_ready(); ++i) frame();
  if (!app.workbook_ready()) {
    // Frames while the load runs: still refused.
    EXPECT_EQ(resources(R"({"id": "w", "resources": "actions"})")["message"],
              "The workbook is still opening");
  }

  testkit::wait_until(
      [&] {
        frame();
        return app.workbook_ready();
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(app.workbook_ready());
  // Once open, the sheet a client is handed is the workbook's, and resolves.
  const nlohmann::json tree = resources(R"({"id": "w", "resources": "actions"})");
  ASSERT_EQ(tree["result"], "resources") << tree;
  const std::string sheet = "tabrin.sheet:" + app.sheet_id_at(0);
  EXPECT_EQ(tree["resources"][0]["children"][0]["id"], sheet) << tree;
  EXPECT_EQ(resources(R"({"id": "w", "resolve": ")" + sheet + R"("})")["result"], "resource");
  auto late = add_sheet("Late");
  ASSERT_TRUE(late) << late.error().display();
  frame();
  EXPECT_EQ(app.sheet_names(), (std::vector<std::string>{"Sheet1", "Late"}));
  // The save this edit starts finishes before the folder goes.
  testkit::wait_until(
      [&] {
        frame();
        return app.persistence().saved_heads() == state.doc().heads();
      },
      std::chrono::seconds(120));
  EXPECT_EQ(app.persistence().saved_heads(), state.doc().heads());

  ::unsetenv("XDG_DATA_HOME");
  widget.reset();
  fs::remove_all(data);
}

}  // namespace
}  // namespace tabrin::app
