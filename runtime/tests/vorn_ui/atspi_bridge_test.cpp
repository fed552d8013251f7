// The accessibility bridge against a real client: this test process runs the bridge on a private
// session bus (the accessibility bus and registry start on demand) and a pyatspi client
// (atspi_client.py) reads the exported tree, hears what a new tree changes, and invokes actions,
// which only queue activations here. Skips when dbus-daemon or pyatspi is missing.
#include "vorn_ui/atspi_bridge.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/peers.hpp"
#include "testkit/process.hpp"

namespace {

namespace testkit = tabrin::testkit;
using namespace std::chrono_literals;
using json = nlohmann::json;
using vorn_ui::AccessNode;
using vorn_ui::Rect;
using vorn_ui::a11y::Role;
using vorn_ui::controls::ActivationRequest;

constexpr const char* kPython = "/usr/bin/python3";  // the system's, which has pyatspi

// A child whose standard input and output are pipes of ours.
struct Talker {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string pending;

  static std::optional<Talker> start(const std::vector<std::string>& argv) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    std::vector<std::string> args = argv;
    std::vector<char*> ptrs;
    for (auto& a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    Talker t;
    const int rc = posix_spawn(&t.pid, ptrs[0], &actions, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    t.in = to[1];
    t.out = from[0];
    if (rc != 0) return std::nullopt;
    return t;
  }
  void say(const std::string& line) { (void)!::write(in, (line + "\n").data(), line.size() + 1); }
  // The next line, serving `serve` between reads; none at end of output or after `timeout`.
  template <typename Serve>
  std::optional<std::string> line(Serve serve, std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto end = pending.find('\n'); end != std::string::npos) {
        std::string out = pending.substr(0, end);
        pending.erase(0, end + 1);
        return out;
      }
      serve();
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }
  void end() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid > 0) testkit::wait_exit(pid, 10000ms);
  }
};

// A window: a field with a value, a button, a node the second tree drops, a list of cells.
AccessNode tree(bool second) {
  AccessNode field = AccessNode(Role::TextField).with_label_str("Field").with_control_id("demo.field");
  field.with_value(second ? "two" : "one");
  field.bounds = Rect{10, 20, 110, 40};
  field.states.focusable = true;
  field.states.focused = second;
  AccessNode button =
      AccessNode(Role::Button).with_label_str(second ? "Okay" : "OK").with_control_id("demo.ok");
  button.with_description_str("Accept");
  button.states.focusable = true;
  std::vector<AccessNode> cells;
  for (int i = 0; i < 2; ++i) {
    AccessNode cell = AccessNode(Role::Cell).with_label("C" + std::to_string(i + 1));
    cell.position_in_set = static_cast<std::uint64_t>(i + 1);
    cell.set_size = 2;
    cell.states.selected = i == 0;
    cells.push_back(std::move(cell));
  }
  std::vector<AccessNode> children{field, button,
                                   AccessNode(Role::Row).with_label_str("Row").with_children(cells)};
  if (!second) children.push_back(AccessNode(Role::Group).with_label_str("Gone soon"));
  return AccessNode(Role::Application).with_label_str("Window").with_children(std::move(children));
}

class AtspiBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TABRIN_NEED_PEER(testkit::missing_python_module("pyatspi"));
    TABRIN_NEED_PEER(testkit::missing_program("dbus-daemon"));
    auto bus = testkit::spawn_captured({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"});
    ASSERT_TRUE(bus.has_value()) << "dbus-daemon did not start";
    bus_ = bus->pid;
    // The bus also logs to this pipe: it stays open while the bus runs.
    bus_out_ = bus->out;
    auto address = testkit::read_line(bus_out_, 30000ms);
    ASSERT_TRUE(address && !address->empty()) << "the session bus did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("NO_AT_BRIDGE");
  }
  void TearDown() override {
    if (bus_ > 0) {
      testkit::stop(bus_, SIGTERM);
    }
    if (bus_out_ >= 0) ::close(bus_out_);
  }
  pid_t bus_ = -1;
  int bus_out_ = -1;
};

// Names of a described tree's children.
std::vector<std::string> names(const json& node) {
  std::vector<std::string> out;
  for (const auto& c : node["children"]) out.push_back(c["name"]);
  return out;
}

// Served as the window serves it: by a pump every frame, and between frames only when the
// bridge's watcher says that the bus has calls. Reading the tree and invoking are served on wakes
// alone; the changes by pumps alone.
TEST_F(AtspiBridgeTest, AClientReadsTheTreeHearsChangesAndQueuesActivations) {
  auto bridge = vorn_ui::atspi::Bridge::start("Demo", "1.0");
  ASSERT_NE(bridge, nullptr) << "the bridge did not start on a bus that has an accessibility bus";
  bridge->set_placement({100, 50, 2.0});
  const std::vector<vorn_ui::controls::ControlBinding> bindings{{"demo.row:0", "res#act", "Run thing"}};
  bridge->publish(tree(false), bindings);
  std::atomic<int> wakes = 0;
  bridge->watch([&] { ++wakes; });

  auto client = Talker::start({kPython, VORN_UI_TEST_DIR "/atspi_client.py"});
  ASSERT_TRUE(client.has_value());
  int answered = 0;
  bool activation_waiting = false;
  // Nothing is served unless the watcher woke us.
  auto on_wake = [&] {
    for (; answered < wakes; ++answered) activation_waiting = bridge->answer_waiting() || activation_waiting;
  };
  auto serve = [&] { bridge->pump(); };

  const auto read = client->line(on_wake);
  ASSERT_TRUE(read && read->starts_with("read ")) << read.value_or("(nothing)");
  const json first = json::parse(read->substr(5));
  EXPECT_EQ(first["application"], "Demo");
  EXPECT_EQ(first["toolkit"], "vorn");
  const json& window = first["tree"];
  EXPECT_EQ(window["name"], "Window");
  EXPECT_EQ(window["role"], "frame");
  // The unnamed binding comes last, as a button under "Commands".
  EXPECT_EQ(names(window), (std::vector<std::string>{"Field", "OK", "Row", "Gone soon", "Commands"}));
  const json& field = window["children"][0];
  EXPECT_EQ(field["role"], "entry");
  EXPECT_EQ(field["text"], "one");
  EXPECT_EQ(field["states"], json({"editable", "focusable"}));
  EXPECT_EQ(field["actions"], json({"activate"}));
  // Window coordinates are the layout's, scaled.
  EXPECT_EQ(field["extents"], json({20, 40, 200, 40}));
  const json& button = window["children"][1];
  EXPECT_EQ(button["role"], "push button");
  EXPECT_EQ(button["description"], "Accept");
  EXPECT_EQ(button["actions"], json({"click"}));
  const json& row = window["children"][2];
  EXPECT_EQ(row["role"], "table row");
  EXPECT_EQ(names(row), (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(row["children"][0]["states"], json({"selected", "editable"}));
  EXPECT_EQ(row["children"][1]["posinset"], json({2, 2}));
  EXPECT_EQ(window["children"][4]["children"][0]["name"], "Run thing");

  // A second tree: the bus hears the text, the name, the removal and the focus, and no more.
  bridge->publish(tree(true), bindings);
  client->say("changed");
  const auto heard = client->line(serve);
  ASSERT_TRUE(heard && heard->starts_with("events ")) << heard.value_or("(nothing)");
  const json second = json::parse(heard->substr(7));
  const json& events = second["events"];
  auto has = [&](const json& e) { return std::find(events.begin(), events.end(), e) != events.end(); };
  EXPECT_TRUE(has(json({"object:text-changed:delete", "Field", "one"}))) << events;
  EXPECT_TRUE(has(json({"object:text-changed:insert", "Field", "two"}))) << events;
  EXPECT_TRUE(has(json({"object:property-change:accessible-name", "Okay", "Okay"}))) << events;
  EXPECT_TRUE(has(json({"object:state-changed:focused", "Field", nullptr}))) << events;
  EXPECT_TRUE(has(json({"object:children-changed:remove", "Window", nullptr}))) << events;
  for (const auto& e : events) EXPECT_NE(e[1], "C1") << "an unchanged node was announced: " << e;
  EXPECT_EQ(names(second["tree"]), (std::vector<std::string>{"Field", "Okay", "Row", "Commands"}));
  EXPECT_EQ(second["tree"]["children"][0]["text"], "two");

  // Invoking only queues: nothing runs until the window takes the activations. From here on the
  // bus is served on wakes alone, so the wake must come for them. A last frame's pump serves what
  // the changes left; the wakes counted until it are its own.
  answered = wakes;
  bridge->pump();
  client->say("invoke");
  const auto invoked = client->line(on_wake);
  ASSERT_TRUE(invoked && invoked->starts_with("invoked ")) << invoked.value_or("(nothing)");
  EXPECT_EQ(json::parse(invoked->substr(8)), json({true, true, true}));
  EXPECT_TRUE(activation_waiting);
  const auto activations = bridge->take_activations();
  ASSERT_EQ(activations.size(), 3u);
  EXPECT_EQ(activations[0].control_id, "demo.ok");
  EXPECT_EQ(activations[0].request, ActivationRequest::Activate);
  EXPECT_FALSE(activations[0].action_id.has_value());
  EXPECT_EQ(activations[0].label, "Okay");
  EXPECT_EQ(activations[1].control_id, "demo.row:0");
  EXPECT_EQ(activations[1].action_id, "res#act");
  EXPECT_EQ(activations[1].label, "Run thing");
  EXPECT_EQ(activations[2].control_id, "demo.ok");
  EXPECT_EQ(activations[2].request, ActivationRequest::Focus);
  EXPECT_TRUE(bridge->take_activations().empty());
  client->say("bye");
  client->end();
}

TEST(AtspiBridge, DoesNotStartWithoutABus) {
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_FALSE(vorn_ui::atspi::accessibility_bus_reachable());
  EXPECT_EQ(vorn_ui::atspi::Bridge::start("Demo", "1.0"), nullptr);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> kept = runtime ? std::optional<std::string>(runtime) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  EXPECT_FALSE(vorn_ui::atspi::accessibility_bus_reachable());
  // Later tests of this process (the portal's on a private bus) need the real one back.
  if (kept) {
    ::setenv("XDG_RUNTIME_DIR", kept->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
