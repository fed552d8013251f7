#include "vorn_ui/client_endpoint.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "operation_widget.hpp"
#include "testkit/process.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/wait.hpp"

namespace {

using namespace vorn_ui;
using client_endpoint::ClientEndpoint;
using vorn_actions::EncodedAction;
using vorn_actions::OperationKind;
namespace fs = std::filesystem;
using json = nlohmann::json;

using vorn_ui_demo::DemoAction;
using vorn_ui_demo::OperationWidget;

using TempDir = tabrin::testkit::TempDir;

// A client connected to the endpoint's socket file.
struct Client {
  int fd = -1;
  std::string pending;

  explicit Client(const fs::path& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Client() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void send(const std::string& text) const {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  // A whole reply line, if one has arrived; "EOF" when the endpoint closed the connection.
  std::optional<std::string> take_line() {
    char buffer[4096];
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (pending.empty()) return std::string("EOF");
        break;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = pending.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    return line;
  }
};

std::string request(const std::string& id, const std::string& kind, const std::string& payload_kind,
                    const std::string& payload) {
  return json{{"id", id}, {"kind", kind}, {"payload_kind", payload_kind}, {"payload", payload}}.dump() + "\n";
}

struct ClientEndpointTest : ::testing::Test {
  TempDir dir;
  app::App application{"org.example.demo"};
  State state;
  OperationWidget root;
  requests::RequestRunner runner;
  std::unique_ptr<ClientEndpoint> endpoint;

  void SetUp() override {
    application.action_registry_mut().insert("demo.action", [](std::string_view payload) {
      return app::App::ActionRegistry::Decoded(std::make_unique<DemoAction>(payload == "refuse"));
    });
    auto opened = ClientEndpoint::open_in(dir.path(), "org.example.demo");
    ASSERT_TRUE(opened) << opened.error().message;
    endpoint = std::move(*opened);
  }

  // One frame as the window runs it: serve, then settle running requests and deliver.
  void frame() {
    endpoint->serve(runner, root, state, application);
    endpoint->deliver(runner.poll(root));
  }

  // Runs frames until the client has a reply line.
  json reply(Client& client) {
    std::optional<std::string> line;
    tabrin::testkit::wait_until(
        [&] {
          frame();
          return (line = client.take_line()).has_value();
        },
        std::chrono::seconds(120), std::chrono::milliseconds(1));
    if (!line) return json("no reply");
    if (*line == "EOF") return json("EOF");
    return json::parse(*line);
  }
};

TEST_F(ClientEndpointTest, RepliesSayHowEachRequestEnded) {
  Client a(endpoint->path());
  ASSERT_GE(a.fd, 0);
  const std::vector<std::pair<std::string, json>> cases = {
      {request("v1", "View", "demo.operation", "go"), {{"id", "v1"}, {"result", "done"}}},
      {request("v2", "View", "demo.operation", "fail"),
       {{"id", "v2"}, {"result", "error"}, {"message", "cell no longer exists"}}},
      {request("v3", "View", "other.operation", "go"),
       {{"id", "v3"}, {"result", "error"}, {"message", "no handler for operations of kind other.operation"}}},
      {request("d1", "Document", "demo.action", "ok"), {{"id", "d1"}, {"result", "done"}}},
      {request("d2", "Document", "demo.action", "refuse"),
       {{"id", "d2"}, {"result", "error"}, {"message", "sheet identity is missing"}}},
      {request("e1", "Effect", "demo.operation", "now"), {{"id", "e1"}, {"result", "done"}}},
      {request("e2", "Effect", "demo.operation", "busy"),
       {{"id", "e2"}, {"result", "error"}, {"message", "a spreadsheet import or export is already in progress"}}},
  };
  for (const auto& [line, expected] : cases) {
    a.send(line);
    EXPECT_EQ(reply(a), expected) << line;
  }
  ASSERT_EQ(runner.transport().entries().size(), 1u);
  EXPECT_EQ(runner.transport().entries()[0].action.payload, "ok");
  EXPECT_EQ(runner.running(), 0u);
}

// A client lists the resources and resolves one by its identifier, in the forms the palette
// uses; an unknown identifier or a malformed resource request gets a clear error.
TEST_F(ClientEndpointTest, ClientsListAndResolveResources) {
  Client a(endpoint->path());
  ASSERT_GE(a.fd, 0);
  const json sheet = {
      {"kind", "demo.sheet"},
      {"id", "sheet:s1"},
      {"label", "Budget"},
      {"actions",
       {{{"id", "open"},
         {"label", "Open sheet"},
         {"address", "sheet:s1#open"},
         {"kind", "View"},
         {"destructive", false},
         {"input", "fixed"},
         {"payload_kind", "demo.operation"},
         {"payload", "{\"Reveal\":\"s1\"}"}},
        {{"id", "rename"},
         {"label", "Rename sheet"},
         {"address", "sheet:s1#rename"},
         {"kind", "Document"},
         {"destructive", false},
         {"input", "text"},
         {"param", "value"},
         {"prompt", "Name"},
         {"placeholder", "sheet name\xE2\x80\xA6"},
         {"optional", false}},
        {{"id", "clear#all"},
         {"label", "Clear everything"},
         {"address", "sheet:s1#clear%23all"},
         {"kind", "Document"},
         {"destructive", true},
         {"input", "fixed"},
         {"deferred", true}}}},
      {"children", json::array()}};
  const json workbook = {{"kind", "demo.workbook"}, {"id", "workbook"}, {"label", "Workbook"}, {"actions", json::array()}};
  json tree = workbook;
  tree["children"] = json::array({sheet});
  json page = workbook;
  page["children"] = json::array();
  const std::vector<std::pair<std::string, json>> cases = {
      {R"({"id": "r1", "resources": "actions"})", {{"id", "r1"}, {"result", "resources"}, {"resources", {tree}}}},
      {R"({"id": "r2", "resources": "workbook"})",
       {{"id", "r2"}, {"result", "resources"}, {"resources", {page}}, {"next", ""}, {"end", true}}},
      {R"({"id": "r3", "resources": "workbook", "offset": 1, "limit": 5})",
       {{"id", "r3"}, {"result", "resources"}, {"resources", json::array()}, {"next", ""}, {"end", true}}},
      {R"({"id": "r4", "resources": "workbook", "limit": 0})",
       {{"id", "r4"}, {"result", "resources"}, {"resources", json::array()}, {"next", ""}, {"end", true}}},
      {R"({"id": "r5", "resolve": "sheet:s1"})", {{"id", "r5"}, {"result", "resource"}, {"resource", sheet}}},
      {R"({"id": "r6", "resolve": "cell:s1:3:4"})",
       {{"id", "r6"},
        {"result", "resource"},
        {"resource",
         {{"kind", "demo.cell"}, {"id", "cell:s1:3:4"}, {"label", "s1:3:4"}, {"actions", json::array()}, {"children", json::array()}}}}},
      {R"({"id": "r7", "resolve": "sheet:gone"})",
       {{"id", "r7"}, {"result", "error"}, {"message", "no resource has the id \"sheet:gone\""}}},
      {R"({"id": "r8", "resolve": "throws"})",
       {{"id", "r8"}, {"result", "error"}, {"message", "the resources could not be read: the tree is being rebuilt"}}},
      {R"({"id": "b1", "resources": "sheets"})",
       {{"id", "b1"}, {"result", "error"}, {"message", "unknown resources \"sheets\"; expected \"actions\" or \"workbook\""}}},
      {R"({"id": "b2", "resources": "actions", "resolve": "sheet:s1"})",
       {{"id", "b2"}, {"result", "error"}, {"message", "a request takes \"resources\" or \"resolve\", not both"}}},
      {R"({"id": "b3", "resources": "actions", "offset": 2})",
       {{"id", "b3"}, {"result", "error"}, {"message", "\"offset\" and \"limit\" go with \"resources\": \"workbook\" only"}}},
      {R"({"id": "b4", "resources": "workbook", "offset": -1})",
       {{"id", "b4"}, {"result", "error"}, {"message", "\"offset\" must be a whole number of 0 or more"}}},
      {R"({"id": "b5", "resolve": "sheet:s1", "kind": "View"})",
       {{"id", "b5"}, {"result", "error"}, {"message", "a resource request does not take \"kind\""}}},
      {R"({"id": "b6", "resolve": 5})", {{"id", "b6"}, {"result", "error"}, {"message", "\"resolve\" must be a string"}}},
      {R"({"id": "b7", "kind": "View", "payload_kind": "demo.operation", "payload": "go", "limit": 1})",
       {{"id", "b7"}, {"result", "error"}, {"message", "\"offset\" and \"limit\" go with \"resources\": \"workbook\" only"}}},
  };
  for (const auto& [line, expected] : cases) {
    a.send(line + "\n");
    EXPECT_EQ(reply(a), expected) << line;
  }
  // The listed payload is one a client can send straight back.
  a.send(request("back", "View", sheet["actions"][0]["payload_kind"], sheet["actions"][0]["payload"]));
  EXPECT_EQ(reply(a), json({{"id", "back"}, {"result", "done"}}));
  EXPECT_TRUE(runner.transport().entries().empty());  // listing ran nothing
  // The widget read the served state's document, handed to it for each call.
  EXPECT_EQ(root.lent, &state.doc());
}

// While the widget cannot hand out its resources (its document is still being opened), every
// resource request gets its reason; a malformed one still gets its own error. Afterwards they
// are served again.
TEST_F(ClientEndpointTest, ResourceRequestsGetTheWidgetsReasonWhileItHasOne) {
  Client a(endpoint->path());
  ASSERT_GE(a.fd, 0);
  root.unavailable = "The document is still opening";
  const json waiting = {{"result", "error"}, {"message", "The document is still opening"}};
  for (const auto& [id, line] :
       std::vector<std::pair<std::string, std::string>>{{"r1", R"({"id": "r1", "resources": "actions"})"},
                                                        {"r2", R"({"id": "r2", "resources": "workbook"})"},
                                                        {"r3", R"({"id": "r3", "resolve": "sheet:s1"})"}}) {
    json expected = waiting;
    expected["id"] = id;
    a.send(line + "\n");
    EXPECT_EQ(reply(a), expected) << line;
  }
  EXPECT_EQ(root.lent, nullptr) << "the widget's resources were read";
  a.send(R"({"id": "b1", "resources": "sheets"})"
         "\n");
  EXPECT_EQ(reply(a)["message"], "unknown resources \"sheets\"; expected \"actions\" or \"workbook\"");

  root.unavailable.reset();
  a.send(R"({"id": "r4", "resolve": "sheet:s1"})"
         "\n");
  EXPECT_EQ(reply(a)["result"], "resource");
}

TEST_F(ClientEndpointTest, CompletionsGoToTheConnectionThatStartedTheRequest) {
  Client a(endpoint->path());
  Client b(endpoint->path());
  a.send(request("same", "Effect", "demo.operation", "import-a"));
  EXPECT_EQ(reply(a), json({{"id", "same"}, {"result", "started"}}));
  b.send(request("same", "Effect", "demo.operation", "import-b"));
  EXPECT_EQ(reply(b), json({{"id", "same"}, {"result", "started"}}));
  // A second request under a running id is refused on that connection.
  a.send(request("same", "Effect", "demo.operation", "import-c"));
  EXPECT_EQ(reply(a), json({{"id", "same"}, {"result", "error"}, {"message", "a request with the id \"same\" is still running"}}));
  EXPECT_EQ(runner.running(), 2u);

  for (int i = 0; i < 20; ++i) frame();  // go-aheads, nothing finished
  EXPECT_EQ(a.take_line(), std::nullopt);
  root.fail("import-b");
  EXPECT_EQ(reply(b), json({{"id", "same"}, {"result", "failed"}, {"code", "demo.io_failed"}, {"message", "disk full"}}));
  EXPECT_EQ(a.take_line(), std::nullopt);
  EXPECT_EQ(runner.running(), 1u);
  // The id is free again on b once its request ended.
  b.send(request("same", "View", "demo.operation", "go"));
  EXPECT_EQ(reply(b), json({{"id", "same"}, {"result", "done"}}));
}

TEST_F(ClientEndpointTest, BadLinesGetAnErrorAndTheConnectionStaysOpen) {
  Client a(endpoint->path());
  const std::vector<std::pair<std::string, json>> cases = {
      {"{\"id\": \"x\", \"kind\": \n", {{"id", "x"}, {"result", "error"}}},
      {"[1, 2]\n", {{"id", nullptr}, {"result", "error"}, {"message", "a request must be a JSON object"}}},
      {"\"text\"\n", {{"id", nullptr}, {"result", "error"}, {"message", "a request must be a JSON object"}}},
      {"{} {}\n", {{"id", nullptr}, {"result", "error"}}},
      {"{\"id\": \"\xff\"}\n", {{"id", nullptr}, {"result", "error"}}},
      {"{}\n", {{"id", nullptr}, {"result", "error"}, {"message", "a request needs an \"id\" text"}}},
      {"{\"id\": 7}\n", {{"id", nullptr}, {"result", "error"}, {"message", "\"id\" must be a string"}}},
      {"{\"id\": \"b1\", \"colour\": \"red\"}\n",
       {{"id", "b1"}, {"result", "error"}, {"message", "unknown member \"colour\""}}},
      {"{\"id\": \"b2\", \"kind\": \"View\", \"kind\": \"Effect\"}\n",
       {{"id", "b2"}, {"result", "error"}, {"message", "member \"kind\" appears more than once"}}},
      {"{\"id\": \"b3\", \"kind\": \"Later\", \"payload_kind\": \"demo.operation\", \"payload\": \"go\"}\n",
       {{"id", "b3"},
        {"result", "error"},
        {"message", "unknown kind \"Later\"; expected \"Document\", \"Effect\" or \"View\""}}},
      {"{\"id\": \"b4\", \"kind\": \"View\", \"payload\": \"go\"}\n",
       {{"id", "b4"}, {"result", "error"}, {"message", "a request needs a \"payload_kind\" text"}}},
      {"{\"id\": \"b5\", \"kind\": \"View\", \"payload_kind\": \"demo.operation\", \"payload\": {\"a\": 1}}\n",
       {{"id", "b5"}, {"result", "error"}, {"message", "\"payload\" must be a string"}}},
      {"{\"id\": \"b6\", \"cancel\": false}\n", {{"id", "b6"}, {"result", "error"}, {"message", "\"cancel\" must be true"}}},
      {"{\"id\": \"b7\", \"cancel\": true, \"kind\": \"View\"}\n",
       {{"id", "b7"}, {"result", "error"}, {"message", "a cancel request takes only \"id\" and \"cancel\""}}},
      {"{\"id\": \"b8\", \"cancel\": true}\n",
       {{"id", "b8"}, {"result", "error"}, {"message", "no request with the id \"b8\" is running"}}},
  };
  for (const auto& [line, expected] : cases) {
    a.send(line);
    json got = reply(a);
    if (!expected.contains("message")) got.erase("message");
    EXPECT_EQ(got, expected) << line;
    a.send(request("ok", "View", "demo.operation", "go"));
    EXPECT_EQ(reply(a), json({{"id", "ok"}, {"result", "done"}})) << "after " << line;
  }
  a.send("{\"id\": \"x\", \"kind\": \n");
  const json syntax = reply(a);
  EXPECT_TRUE(syntax["message"].get<std::string>().starts_with("the request is not valid JSON: parse error at line 1"))
      << syntax;
  // Blank lines are skipped; the last line before the client's end of file needs no line feed.
  a.send("\n  \r\n" + request("last", "View", "demo.operation", "go").substr(0, 80));
  ::shutdown(a.fd, SHUT_WR);
  EXPECT_EQ(reply(a), json({{"id", "last"}, {"result", "done"}}));
  EXPECT_EQ(reply(a), json("EOF"));
}

TEST_F(ClientEndpointTest, AnOverLongLineIsRefusedAndTheConnectionClosed) {
  Client a(endpoint->path());
  Client b(endpoint->path());
  a.send(request("r", "Effect", "demo.operation", "import"));
  EXPECT_EQ(reply(a), json({{"id", "r"}, {"result", "started"}}));
  // The line never ends: the endpoint reads no further than the limit and answers.
  const std::string chunk(64 * 1024, 'x');
  std::size_t sent = 0;
  std::optional<std::string> answer;
  for (int i = 0; i < 5000 && !answer; ++i) {
    const ssize_t n = ::send(a.fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) sent += static_cast<std::size_t>(n);
    frame();
    answer = a.take_line();
  }
  EXPECT_GT(sent, client_endpoint::kMaxLineBytes);
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::parse(*answer), json({{"id", nullptr},
                                        {"result", "error"},
                                        {"message", "the request line is longer than 1048576 bytes"}}));
  EXPECT_EQ(reply(a), json("EOF"));
  // What the closed connection started is cancelled; the other connection is unaffected.
  ASSERT_EQ(root.cancelled.size(), 1u);
  EXPECT_EQ(root.cancelled[0], root.started.at("import"));
  EXPECT_EQ(runner.running(), 0u);
  b.send(request("b", "View", "demo.operation", "go"));
  EXPECT_EQ(reply(b), json({{"id", "b"}, {"result", "done"}}));
}

// What a client reads on its own thread, as fast as it can or slowly, until the endpoint closes
// the connection, while the test's thread runs the window's frames.
struct Reader {
  int fd;
  std::size_t chunk;                // bytes asked for by each read
  std::chrono::microseconds pause;  // after each read
  std::string got;
  std::atomic<bool> done{false};
  std::thread thread;

  Reader(int fd_, std::size_t chunk_, std::chrono::microseconds pause_)
      : fd(fd_), chunk(chunk_), pause(pause_) {}
  void start(std::string to_send = {}) {
    thread = std::thread([this, to_send = std::move(to_send)] {
      for (std::size_t sent = 0; sent < to_send.size();) {
        const ssize_t n = ::send(fd, to_send.data() + sent, to_send.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      std::string buffer(chunk, '\0');
      while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 120'000) <= 0) break;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;  // the endpoint closed the connection
        got.append(buffer.data(), static_cast<std::size_t>(n));
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
      }
      done = true;
    });
  }
  // The lines read; a last piece without its line feed is kept as the last element.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t end; (end = got.find('\n', from)) != std::string::npos; from = end + 1)
      out.push_back(got.substr(from, end - from));
    if (from < got.size()) out.push_back(got.substr(from));
    return out;
  }
  ~Reader() {
    if (thread.joinable()) thread.join();
  }
};

std::string resource_requests(std::size_t count) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i)
    lines += json{{"id", std::to_string(i)}, {"resources", "actions"}}.dump() + "\n";
  return lines;
}

// The replies to resource_requests(count), in order, each a whole line listing the whole tree.
void expect_resource_replies(const std::vector<std::string>& lines, std::size_t count, std::size_t sheets) {
  ASSERT_GE(lines.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    const json reply = json::parse(lines[i], nullptr, false);
    ASSERT_FALSE(reply.is_discarded())
        << "reply " << i << " is not a whole JSON line: " << lines[i].size() << " bytes ending "
        << lines[i].substr(lines[i].size() - std::min<std::size_t>(lines[i].size(), 40));
    ASSERT_EQ(reply["id"], std::to_string(i));
    ASSERT_EQ(reply["result"], "resources");
    ASSERT_EQ(reply["resources"][0]["children"].size(), sheets) << i;
  }
}

// Many requests with large replies sent at once: replies wait for the client instead of being
// cut off, whether it reads as fast as it can or slowly; every one arrives whole, in order, and
// the connection ends only after the last.
TEST_F(ClientEndpointTest, APipeliningClientGetsEveryReplyWhole) {
  root.more_sheets = 150;  // about 100 KB per reply
  struct Case {
    const char* name;
    std::size_t requests;
    std::size_t chunk;
    std::chrono::microseconds pause;
  };
  const Case cases[] = {
      {"reading as fast as it can", 400, 256 * 1024, std::chrono::microseconds(0)},
      {"reading slowly", 60, 4096, std::chrono::microseconds(200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(endpoint->path());
    ASSERT_GE(client.fd, 0);
    // Every request is written before any reply is read; then the client ends its side.
    client.send(resource_requests(c.requests));
    ::shutdown(client.fd, SHUT_WR);
    Reader reader(client.fd, c.chunk, c.pause);
    reader.start();
    EXPECT_TRUE(tabrin::testkit::wait_until(
        [&] {
          frame();
          return reader.done.load();
        },
        std::chrono::seconds(300), std::chrono::milliseconds(1)));
    if (!reader.done) ::shutdown(client.fd, SHUT_RDWR);
    reader.thread.join();
    const auto lines = reader.lines();
    EXPECT_EQ(lines.size(), c.requests);
    ASSERT_FALSE(reader.got.empty());
    EXPECT_EQ(reader.got.back(), '\n');
    expect_resource_replies(lines, c.requests, 151);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(endpoint->connections(), 0u);
  }
}

// A connection that must be closed hears why, whole, after whole replies to the lines before:
// an over-long line sent behind requests whose replies the client reads slowly.
TEST_F(ClientEndpointTest, AClosedConnectionGetsItsRepliesAndTheErrorLineWhole) {
  root.more_sheets = 150;
  constexpr std::size_t kRequests = 60;  // about 6 MB of replies
  Client client(endpoint->path());
  ASSERT_GE(client.fd, 0);
  Reader reader(client.fd, 4096, std::chrono::microseconds(100));
  reader.start(resource_requests(kRequests) + std::string(client_endpoint::kMaxLineBytes + 1, 'x'));
  EXPECT_TRUE(tabrin::testkit::wait_until(
      [&] {
        frame();
        return reader.done.load();
      },
      std::chrono::seconds(300), std::chrono::milliseconds(1)));
  if (!reader.done) ::shutdown(client.fd, SHUT_RDWR);
  reader.thread.join();
  const auto lines = reader.lines();
  ASSERT_EQ(lines.size(), kRequests + 1);
  expect_resource_replies(lines, kRequests, 151);
  EXPECT_EQ(json::parse(lines.back(), nullptr, false),
            json({{"id", nullptr},
                  {"result", "error"},
                  {"message", "the request line is longer than 1048576 bytes"}}));
  ASSERT_FALSE(reader.got.empty());
  EXPECT_EQ(reader.got.back(), '\n');
  EXPECT_EQ(endpoint->connections(), 0u);
}

TEST_F(ClientEndpointTest, CancelAndDisconnectEndRunningRequests) {
  Client a(endpoint->path());
  a.send(request("one", "Effect", "demo.operation", "import-1"));
  EXPECT_EQ(reply(a), json({{"id", "one"}, {"result", "started"}}));
  a.send("{\"id\": \"one\", \"cancel\": true}\n");
  EXPECT_EQ(reply(a), json({{"id", "one"},
                            {"result", "cancelled"},
                            {"code", ""},
                            {"message", "cancelled before it changed data"}}));
  ASSERT_EQ(root.cancelled.size(), 1u);
  EXPECT_EQ(root.cancelled[0], root.started.at("import-1"));
  EXPECT_EQ(runner.running(), 0u);

  // A client that only ends its sending side (socat at the end of its input) is still there:
  // it hears the completion, then the endpoint closes the connection.
  {
    Client half(endpoint->path());
    half.send(request("h", "Effect", "demo.operation", "import-h"));
    ::shutdown(half.fd, SHUT_WR);
    EXPECT_EQ(reply(half), json({{"id", "h"}, {"result", "started"}}));
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(half.take_line(), std::nullopt);
    root.fail("import-h");
    EXPECT_EQ(reply(half), json({{"id", "h"}, {"result", "failed"}, {"code", "demo.io_failed"}, {"message", "disk full"}}));
    EXPECT_EQ(reply(half), json("EOF"));
    EXPECT_EQ(root.cancelled.size(), 1u);
  }

  // A client that goes away while its request runs leaves nothing pending.
  a.send(request("two", "Effect", "demo.operation", "import-2"));
  EXPECT_EQ(reply(a), json({{"id", "two"}, {"result", "started"}}));
  a.close();
  for (int i = 0; i < 5; ++i) frame();
  ASSERT_EQ(root.cancelled.size(), 2u);
  EXPECT_EQ(root.cancelled[1], root.started.at("import-2"));
  EXPECT_EQ(runner.running(), 0u);
  EXPECT_EQ(endpoint->connections(), 0u);
}

TEST_F(ClientEndpointTest, ConnectionsAreBounded) {
  std::vector<std::unique_ptr<Client>> clients;
  for (std::size_t i = 0; i < client_endpoint::kMaxConnections; ++i) {
    clients.push_back(std::make_unique<Client>(endpoint->path()));
    frame();
  }
  EXPECT_EQ(endpoint->connections(), client_endpoint::kMaxConnections);
  Client extra(endpoint->path());
  EXPECT_EQ(reply(extra), json({{"id", nullptr}, {"result", "error"}, {"message", "too many connections (at most 16)"}}));
  EXPECT_EQ(reply(extra), json("EOF"));
  clients.front()->close();
  frame();
  Client again(endpoint->path());
  again.send(request("in", "View", "demo.operation", "go"));
  EXPECT_EQ(reply(again), json({{"id", "in"}, {"result", "done"}}));
}

// Sixteen clients that never finish a line keep a seventeenth out only until they have been idle
// for the timeout; then the one idle longest, with nothing running, makes room. The clock is the
// test's own, so no test waits for the timeout.
TEST_F(ClientEndpointTest, IdleConnectionsGiveWayToAWaitingClient) {
  using namespace std::chrono_literals;
  static std::chrono::steady_clock::time_point now{};
  endpoint->set_idle_rule(10s, [] { return now; });
  std::vector<std::unique_ptr<Client>> clients;
  for (std::size_t i = 0; i < client_endpoint::kMaxConnections; ++i) {
    clients.push_back(std::make_unique<Client>(endpoint->path()));
    now += 1ms;  // the first connected has been idle longest
    frame();
  }
  // The first client's request runs: it waits for us, not we for it.
  clients[0]->send(request("r", "Effect", "demo.operation", "import"));
  EXPECT_EQ(reply(*clients[0]), json({{"id", "r"}, {"result", "started"}}));
  for (std::size_t i = 1; i < clients.size(); ++i) clients[i]->send("{\"id\": \"never ends");
  ASSERT_EQ(endpoint->connections(), client_endpoint::kMaxConnections);

  const json full = {{"id", nullptr}, {"result", "error"}, {"message", "too many connections (at most 16)"}};
  now += 9s;
  Client early(endpoint->path());
  EXPECT_EQ(reply(early), full);
  EXPECT_EQ(reply(early), json("EOF"));
  // A complete line keeps the second client's place; the third is now the idlest without work.
  clients[1]->send("\"}\n");
  EXPECT_EQ(reply(*clients[1])["message"], "a request needs a \"kind\": \"Document\", \"Effect\" or \"View\"");

  now += 2s;
  Client late(endpoint->path());
  late.send(request("in", "View", "demo.operation", "go"));
  EXPECT_EQ(reply(late), json({{"id", "in"}, {"result", "done"}}));
  EXPECT_EQ(reply(*clients[2]),
            json({{"id", nullptr}, {"result", "error"}, {"message", "connection closed: no request while other clients wait"}}));
  EXPECT_EQ(reply(*clients[2]), json("EOF"));
  EXPECT_EQ(endpoint->connections(), client_endpoint::kMaxConnections);
  EXPECT_TRUE(root.cancelled.empty());
  for (std::size_t i : {0u, 1u, 3u, 15u}) EXPECT_EQ(clients[i]->take_line(), std::nullopt) << i;
  // Each waiting client takes one more idle place, never a busy one.
  Client next(endpoint->path());
  next.send(request("n", "View", "demo.operation", "go"));
  EXPECT_EQ(reply(next), json({{"id", "n"}, {"result", "done"}}));
  EXPECT_EQ(reply(*clients[3])["message"], "connection closed: no request while other clients wait");
  EXPECT_EQ(clients[0]->take_line(), std::nullopt);
  EXPECT_EQ(runner.running(), 1u);
}

// A client that has not read its replies is owed them: a waiting client takes the place of one
// that has read everything, never cuts a reply short.
TEST_F(ClientEndpointTest, AClientWithUnreadRepliesKeepsItsPlace) {
  using namespace std::chrono_literals;
  static std::chrono::steady_clock::time_point now{};
  endpoint->set_idle_rule(10s, [] { return now; });
  root.more_sheets = 150;
  std::vector<std::unique_ptr<Client>> clients;
  // The first client asks for more than its socket holds and reads nothing for now; it has been
  // idle longest when the others have come.
  clients.push_back(std::make_unique<Client>(endpoint->path()));
  Client& owed = *clients[0];
  owed.send(resource_requests(4));
  for (int i = 0; i < 20; ++i) frame();
  while (clients.size() < client_endpoint::kMaxConnections) {
    now += 1ms;
    clients.push_back(std::make_unique<Client>(endpoint->path()));
    frame();
  }
  now += 11s;
  Client late(endpoint->path());
  late.send(request("in", "View", "demo.operation", "go"));
  EXPECT_EQ(reply(late), json({{"id", "in"}, {"result", "done"}}));
  EXPECT_EQ(reply(*clients[1]),
            json({{"id", nullptr},
                  {"result", "error"},
                  {"message", "connection closed: no request while other clients wait"}}));
  EXPECT_EQ(reply(*clients[1]), json("EOF"));

  std::vector<std::string> lines;
  for (std::size_t i = 0; i < 4; ++i) {
    std::optional<std::string> line;
    ASSERT_TRUE(tabrin::testkit::wait_until(
        [&] {
          frame();
          return (line = owed.take_line()).has_value();
        },
        std::chrono::seconds(120), std::chrono::milliseconds(1)));
    lines.push_back(*line);
  }
  expect_resource_replies(lines, 4, 151);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(owed.take_line(), std::nullopt);  // still connected, nothing more to say
}

// With nobody waiting, an idle client keeps its place however long it stays silent.
TEST_F(ClientEndpointTest, AnIdleClientWithNobodyWaitingIsKept) {
  using namespace std::chrono_literals;
  static std::chrono::steady_clock::time_point now{};
  endpoint->set_idle_rule(10s, [] { return now; });
  Client quiet(endpoint->path());
  frame();
  quiet.send(request("late", "View", "demo.operation", "go").substr(0, 20));
  for (int i = 0; i < 10; ++i) {
    now += 1h;
    frame();
  }
  EXPECT_EQ(endpoint->connections(), 1u);
  EXPECT_EQ(quiet.take_line(), std::nullopt);
  quiet.send(request("late", "View", "demo.operation", "go").substr(20));
  EXPECT_EQ(reply(quiet), json({{"id", "late"}, {"result", "done"}}));
}

TEST_F(ClientEndpointTest, OnlyTheSameUserIsServed) {
  // Another user is the unprivileged 65534, which only root can become.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root to connect as another user";
  // Let another user reach the socket, which the private directory otherwise prevents.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(dir.path() / "vorn", fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(endpoint->path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                        fs::perms::others_write);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0 || ::geteuid() != 65534)
      ::_exit(2);
    Client stranger(endpoint->path());
    if (stranger.fd < 0) ::_exit(3);
    stranger.send(request("x", "View", "demo.operation", "go"));
    [[maybe_unused]] auto w = ::write(ready[1], "c", 1);
    // The endpoint closes the connection without a reply (unread data makes it a reset).
    pollfd p{stranger.fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) ::_exit(4);
    char c;
    const ssize_t n = ::recv(stranger.fd, &c, 1, 0);
    ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 5);
  }
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  int status = 0;
  ASSERT_TRUE(tabrin::testkit::wait_until(
      [&] {
        frame();
        return tabrin::testkit::ended(child, &status);
      },
      std::chrono::seconds(120), std::chrono::milliseconds(2)))
      << "the other user's client never ended";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(endpoint->connections(), 0u);
  EXPECT_TRUE(root.started.empty());
}

TEST(ClientEndpointFile, APrivateSocketThatIsRemovedReplacedOrRefused) {
  TempDir dir;
  const fs::path sock = dir.path() / "vorn" / "org.example.demo.sock";
  {
    auto first = ClientEndpoint::open_in(dir.path(), "org.example.demo");
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ((*first)->path(), sock);
    struct stat st {};
    ASSERT_EQ(::lstat((dir.path() / "vorn").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(sock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second instance finds the first one answering.
    auto second = ClientEndpoint::open_in(dir.path(), "org.example.demo");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "another instance is serving " + sock.string());
    EXPECT_TRUE(fs::exists(sock));
  }
  EXPECT_FALSE(fs::exists(sock));

  // A socket file whose owner is gone is replaced.
  {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    auto replaced = ClientEndpoint::open_in(dir.path(), "org.example.demo");
    ASSERT_TRUE(replaced) << replaced.error().message;
    Client client(sock);
    EXPECT_GE(client.fd, 0);
  }

  // Directories and names that cannot hold the socket.
  fs::permissions(dir.path() / "vorn", fs::perms::owner_all | fs::perms::group_all);
  auto shared = ClientEndpoint::open_in(dir.path(), "org.example.demo");
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error().message, (dir.path() / "vorn").string() + " is writable by other users");
  if (::geteuid() == 0) {
    fs::permissions(dir.path() / "vorn", fs::perms::owner_all);
    ASSERT_EQ(::chown((dir.path() / "vorn").c_str(), 65534, 65534), 0);
    auto foreign = ClientEndpoint::open_in(dir.path(), "org.example.demo");
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().message, (dir.path() / "vorn").string() + " belongs to another user");
  }
  fs::remove_all(dir.path() / "vorn");
  std::ofstream(dir.path() / "vorn") << "x";
  auto file = ClientEndpoint::open_in(dir.path(), "org.example.demo");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, (dir.path() / "vorn").string() + " is not a directory");
  auto missing = ClientEndpoint::open_in(dir.path() / "gone", "org.example.demo");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("could not create")) << missing.error().message;
  EXPECT_FALSE(ClientEndpoint::open_in(dir.path(), "../escape"));

  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  auto unset = ClientEndpoint::open("org.example.demo");
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().message, "XDG_RUNTIME_DIR is not set");
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

}  // namespace
