// The window's client endpoint: a local program hands the running window a document action or an
// operation, the same requests the command palette makes, and learns how each one ended.
//
// Where: a Unix-domain stream socket at $XDG_RUNTIME_DIR/vorn/<app_id>.sock, created when the
// window starts and removed when it ends. The vorn directory is created with mode 0700 when it is
// missing and refused when it is not a directory of ours or others may write to it; the socket has
// mode 0600, and a connection whose peer runs under another user is closed at once. Without a
// usable XDG_RUNTIME_DIR, or while another live instance serves the same socket, the window runs
// without an endpoint. A socket file whose owner is gone is replaced.
//
// Protocol: one JSON object per line, each way. Requests:
//
//   {"id": "<client text>", "kind": "Document" | "Effect" | "View",
//    "payload_kind": "<such as app.action or app.operation>", "payload": "<the payload's JSON, as a string>",
//    "label": "<optional; names the request in action records and messages>"}
//   {"id": "<id of a started request>", "cancel": true}
//
// Replies, each carrying the request's id:
//
//   {"id": …, "result": "done"}                  carried out at once
//   {"id": …, "result": "started"}               runs on; exactly one completion follows later:
//   {"id": …, "result": "succeeded" | "failed" | "cancelled", "code": "…", "message": "…"}
//   {"id": …, "result": "error", "message": "…"} refused, failed or unreadable (id null when the
//                                                line gave none); the connection stays open
//
// A client also reads what the window publishes, with the identifiers and encoded forms the
// command palette uses (resource identifiers, action addresses as ActionAddress::encode writes
// them, payload kinds and payloads):
//
//   {"id": …, "resources": "actions"}             every action resource, as one tree
//   {"id": …, "resources": "workbook", "offset": N, "limit": N}
//                                                 a page of the top-level resources (offset 0 and
//                                                 limit 100 unless given)
//   {"id": …, "resolve": "<resource identifier>"} the one resource with that identifier
//
// answered with
//
//   {"id": …, "result": "resources", "resources": [R, …]}                       (actions)
//   {"id": …, "result": "resources", "resources": [R, …], "next": "…", "end": true|false}
//   {"id": …, "result": "resource", "resource": R}
//   {"id": …, "result": "error", "message": "no resource has the id \"…\""}
//
// where a resource R is {"kind", "id", "label", "actions": [A, …], "children": [R, …]} and an
// action A is {"id", "label", "address", "kind": "Document" | "Effect" | "View", "destructive",
// "input": "fixed" | "text", …}: a fixed action carries the "payload_kind" and "payload" to send
// back as a request (or "deferred": true when its payload is too large to list and is written
// only when the palette runs it); a text action carries "param", "prompt", "placeholder" and
// "optional".
//
// A cancel line has no reply of its own: the started request's completion answers it (at once
// when the request could be cancelled at once). Ids of running requests are unique per connection.
// A client may send many lines without waiting for their replies; while more than
// kMaxUnsentBytes of its replies wait to be written, its further lines wait unread, so a client
// that reads slowly is answered at its pace and every reply it gets is a whole line. A request
// line longer than kMaxLineBytes gets an error reply after the replies to the lines before it,
// and the connection is closed once all of them have been written. When every one of the
// kMaxConnections places is taken, a new client takes the place of a connection that has sent no
// complete line for kIdleTimeout, has no request running and no line waiting, and has read all its
// replies (that connection gets an error line and is closed); when there is none, the new client
// gets an error line at once. An idle connection keeps its place as long as nobody else needs it.
// When a client disconnects, the requests it started and that still run are cancelled. The
// endpoint never blocks: it is served once a frame on the UI thread, before the frame's update.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ui/app.hpp"
#include "vorn_ui/error.hpp"
#include "vorn_ui/operation.hpp"
#include "vorn_ui/requests.hpp"
#include "vorn_ui/state.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn_ui::client_endpoint {

inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxConnections = 16;
// While more than this of a connection's replies waits to be written, its further lines wait.
inline constexpr std::size_t kMaxUnsentBytes = std::size_t{1} << 20;
// Lines handled per connection in one frame; the rest wait for the next frames.
inline constexpr std::size_t kMaxLinesPerFrame = 64;
// How long a connection may go without a complete line before a waiting client may take its place.
inline constexpr std::chrono::milliseconds kIdleTimeout{10'000};

// A request line read into its parts.
struct ClientRequest {
  // What a line that asks for resources asks for.
  enum class Query : std::uint8_t { None, ActionResources, WorkbookResources, Resolve };
  static constexpr std::size_t kDefaultPageLimit = 100;

  std::string id;
  bool cancel = false;
  Query query = Query::None;
  std::string resolve_id;
  std::size_t offset = 0;
  std::size_t limit = kDefaultPageLimit;
  vorn_actions::OperationKind kind = vorn_actions::OperationKind::Document;
  std::string payload_kind;
  std::string payload;
  std::optional<std::string> label;
};

// Reads one request line; the error is the message for the error reply, and the id when the line
// named one before it went wrong.
struct LineError {
  std::optional<std::string> id;
  std::string message;
};
std::expected<ClientRequest, LineError> parse_request(std::string_view line);

// The reply line to a resource request (one whose query is not None), from the root widget and
// the document it reads.
std::string resource_reply(const ClientRequest& request, const widget::Widget& root, automerge::Document& doc);

class ClientEndpoint {
 public:
  // The endpoint of `app_id` under $XDG_RUNTIME_DIR; the error says why there is none.
  static Result<std::unique_ptr<ClientEndpoint>> open(std::string_view app_id);
  // The same under the given runtime directory.
  static Result<std::unique_ptr<ClientEndpoint>> open_in(const std::filesystem::path& runtime_dir,
                                                         std::string_view app_id);
  ~ClientEndpoint();
  ClientEndpoint(const ClientEndpoint&) = delete;
  ClientEndpoint& operator=(const ClientEndpoint&) = delete;

  // Once a frame, before update: takes new connections, reads what clients sent, carries their
  // requests out through `runner` and writes the replies. Never waits.
  void serve(requests::RequestRunner& runner, widget::Widget& root, state::State& state, const app::App& app);
  // After the runner's poll: sends each completion to the connection that started its request.
  // Completions of requests that came from elsewhere are left alone.
  void deliver(const std::vector<operation::Completion>& completions);

  const std::filesystem::path& path() const { return path_; }
  std::size_t connections() const { return connections_.size(); }

  // The idle timeout and the clock it is measured with, in place of kIdleTimeout and the steady
  // clock (tests).
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void set_idle_rule(std::chrono::steady_clock::duration timeout, Clock now);

 private:
  struct Connection;
  ClientEndpoint(int listener, std::filesystem::path path, dev_t dev, ino_t ino);
  void accept_new();
  // Closes the connection that has been idle longest, when one has been idle for the timeout and
  // has no request running; false when there is none.
  bool make_room();
  void handle_line(Connection& c, std::string_view line, requests::RequestRunner& runner, widget::Widget& root,
                   state::State& state, const app::App& app);
  // Ends a connection; the requests it started that still run are cancelled.
  void drop(Connection& c, requests::RequestRunner& runner, widget::Widget& root);

  int listener_ = -1;
  std::filesystem::path path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::chrono::steady_clock::duration idle_timeout_ = kIdleTimeout;
  Clock now_ = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace vorn_ui::client_endpoint
