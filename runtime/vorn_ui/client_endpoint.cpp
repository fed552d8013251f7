#include "vorn_ui/client_endpoint.hpp"

#include <fcntl.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vorn_ui::client_endpoint {

namespace fs = std::filesystem;
using vorn_actions::OperationKind;

namespace {

std::string system_error(int error) { return std::strerror(error); }

// ---- Reading a request line ----

// Accepts one flat object of known members, each once, with the expected types; stops at the
// first thing that is wrong and keeps its message.
class RequestReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return wrong_value(); }
  bool boolean(bool value) override {
    if (depth_ != 1) return wrong_value();
    if (key_ != "cancel") return wrong_value();
    if (!value) return fail("\"cancel\" must be true");
    request.cancel = true;
    return true;
  }
  bool number_integer(number_integer_t value) override {
    if (value >= 0) return number_unsigned(static_cast<number_unsigned_t>(value));
    return wrong_value();
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ != 1) return wrong_value();
    if (key_ == "offset") {
      request.offset = static_cast<std::size_t>(value);
    } else if (key_ == "limit") {
      request.limit = static_cast<std::size_t>(value);
    } else {
      return wrong_value();
    }
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return wrong_value(); }
  bool binary(binary_t&) override { return wrong_value(); }
  bool string(string_t& value) override {
    if (depth_ != 1) return wrong_value();
    if (key_ == "id") {
      id = value;
    } else if (key_ == "kind") {
      kind_text = value;
    } else if (key_ == "payload_kind") {
      request.payload_kind = value;
    } else if (key_ == "payload") {
      request.payload = value;
    } else if (key_ == "label") {
      request.label = value;
    } else if (key_ == "resources") {
      resources_text = value;
    } else if (key_ == "resolve") {
      request.resolve_id = value;
    } else {
      return wrong_value();
    }
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ != 0) return wrong_value();
    depth_ = 1;
    return true;
  }
  bool key(string_t& name) override {
    static constexpr std::array<std::string_view, 10> kKnown{"id",     "kind",      "payload_kind", "payload", "label",
                                                             "cancel", "resources", "resolve",      "offset",  "limit"};
    if (std::find(kKnown.begin(), kKnown.end(), name) == kKnown.end())
      return fail(fmt::format("unknown member \"{}\"", name));
    if (std::find(seen_.begin(), seen_.end(), name) != seen_.end())
      return fail(fmt::format("member \"{}\" appears more than once", name));
    seen_.push_back(name);
    key_ = name;
    return true;
  }
  bool end_object() override {
    depth_ = 0;
    return true;
  }
  bool start_array(std::size_t) override { return wrong_value(); }
  bool end_array() override { return wrong_value(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at …": the part after the library's tag.
    if (auto at = what.find("] "); what.starts_with("[json.exception") && at != std::string::npos)
      what.erase(0, at + 2);
    return fail("the request is not valid JSON: " + what);
  }

  bool has(std::string_view name) const { return std::find(seen_.begin(), seen_.end(), name) != seen_.end(); }

  ClientRequest request;
  std::optional<std::string> id;
  std::string kind_text;
  std::string resources_text;
  std::optional<std::string> error;

 private:
  bool fail(std::string message) {
    if (!error) error = std::move(message);
    return false;
  }
  bool wrong_value() {
    if (depth_ == 0) return fail("a request must be a JSON object");
    if (key_ == "cancel") return fail("\"cancel\" must be true");
    if (key_ == "offset" || key_ == "limit") return fail(fmt::format("\"{}\" must be a whole number of 0 or more", key_));
    return fail(fmt::format("\"{}\" must be a string", key_));
  }

  int depth_ = 0;
  std::string key_;
  std::vector<std::string> seen_;
};

// ---- Replies ----

std::string reply_line(nlohmann::ordered_json reply) {
  // Texts from widgets may hold bytes that are not UTF-8 (a file name, say): they are replaced.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string result_line(const std::optional<std::string>& id, std::string_view result) {
  nlohmann::ordered_json r;
  r["id"] = id ? nlohmann::ordered_json(*id) : nlohmann::ordered_json(nullptr);
  r["result"] = result;
  return reply_line(std::move(r));
}

std::string error_line(const std::optional<std::string>& id, std::string_view message) {
  nlohmann::ordered_json r;
  r["id"] = id ? nlohmann::ordered_json(*id) : nlohmann::ordered_json(nullptr);
  r["result"] = "error";
  r["message"] = message;
  return reply_line(std::move(r));
}

std::string completion_line(const std::string& id, const operation::Completion& completion) {
  using Outcome = operation::Completion::Outcome;
  nlohmann::ordered_json r;
  r["id"] = id;
  r["result"] = completion.outcome == Outcome::Succeeded ? "succeeded"
                : completion.outcome == Outcome::Failed  ? "failed"
                                                         : "cancelled";
  r["code"] = completion.code;
  r["message"] = completion.message;
  return reply_line(std::move(r));
}

// ---- The socket file ----

bool valid_app_id(std::string_view app_id) {
  if (app_id.empty() || app_id.front() == '.') return false;
  return std::all_of(app_id.begin(), app_id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

// The vorn directory: created private when missing; otherwise it must be a directory of ours
// that nobody else can write to.
Result<void> private_directory(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return make_error(fmt::format("could not create {}: {}", dir.string(), system_error(errno)));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return make_error(fmt::format("{}: {}", dir.string(), system_error(errno)));
  if (!S_ISDIR(st.st_mode)) return make_error(fmt::format("{} is not a directory", dir.string()));
  if (st.st_uid != ::geteuid()) return make_error(fmt::format("{} belongs to another user", dir.string()));
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return make_error(fmt::format("{} is writable by other users", dir.string()));
  return {};
}

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// Whether a program listens on the socket file: a refused connection means its owner is gone.
Result<bool> someone_listens(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return make_error(fmt::format("could not make a socket: {}", system_error(errno)));
  const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(probe);
  if (rc == 0 || error == EAGAIN || error == EINPROGRESS) return true;
  if (error == ECONNREFUSED) return false;
  return make_error(fmt::format("could not check {}: {}", address.sun_path, system_error(error)));
}

}  // namespace

// ---- Connections ----

struct ClientEndpoint::Connection {
  int fd = -1;
  std::string in;   // bytes read and not yet handled
  std::string out;  // replies not yet written: whole lines, the first possibly begun
  bool no_more_requests = false;  // the client ended its side, or its last line was refused
  // Its last line was refused: no more lines are taken, and the connection ends once its replies,
  // the error line last, have all been written.
  bool closing = false;
  bool gone = false;
  // When the client last sent a complete line or heard a request of its end; it is idle from then.
  std::chrono::steady_clock::time_point last_active;
  // Requests the client started that still run: its id and the invocation identity.
  std::vector<std::pair<std::string, operation::InvocationId>> started;

  // Writes what it can without waiting; false when the client is gone.
  bool flush() {
    while (!out.empty()) {
      const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        out.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      return false;
    }
    return true;
  }

  // Whether the client has read everything written to it.
  bool all_read() const {
    int queued = 0;
    return out.empty() && ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
  }

  // Whether the client sent a line that waits to be handled.
  bool line_waiting() const { return in.find('\n') != std::string::npos; }
};

namespace {

// A line asking for resources: "resources" or "resolve", with nothing of the other forms.
std::expected<ClientRequest, LineError> resource_request(const RequestReader& reader, ClientRequest request) {
  auto refuse = [&](std::string message) { return std::unexpected(LineError{reader.id, std::move(message)}); };
  for (std::string_view other : {"kind", "payload_kind", "payload", "label", "cancel"})
    if (reader.has(other)) return refuse(fmt::format("a resource request does not take \"{}\"", other));
  if (reader.has("resources") && reader.has("resolve"))
    return refuse("a request takes \"resources\" or \"resolve\", not both");
  if (reader.has("resolve")) {
    if (reader.has("offset") || reader.has("limit"))
      return refuse("\"offset\" and \"limit\" go with \"resources\": \"workbook\" only");
    request.query = ClientRequest::Query::Resolve;
    return request;
  }
  if (reader.resources_text == "actions") {
    if (reader.has("offset") || reader.has("limit"))
      return refuse("\"offset\" and \"limit\" go with \"resources\": \"workbook\" only");
    request.query = ClientRequest::Query::ActionResources;
  } else if (reader.resources_text == "workbook") {
    request.query = ClientRequest::Query::WorkbookResources;
  } else {
    return refuse(fmt::format("unknown resources \"{}\"; expected \"actions\" or \"workbook\"", reader.resources_text));
  }
  return request;
}

nlohmann::ordered_json action_json(const vorn_actions::Resource& resource, const vorn_actions::ActionSpec& spec) {
  nlohmann::ordered_json a;
  a["id"] = spec.id;
  a["label"] = spec.label;
  a["address"] = vorn_actions::ActionAddress{resource.id, spec.id}.encode();
  a["kind"] = vorn_actions::operation_kind_text(spec.operation_kind);
  a["destructive"] = spec.is_destructive;
  if (const auto* fixed = std::get_if<vorn_actions::FixedInput>(&spec.input)) {
    a["input"] = "fixed";
    if (fixed->deferred) {
      a["deferred"] = true;
    } else {
      a["payload_kind"] = fixed->action.kind;
      a["payload"] = fixed->action.payload;
    }
  } else if (const auto* prompt = std::get_if<vorn_actions::TextPromptInput>(&spec.input)) {
    a["input"] = "text";
    a["param"] = prompt->param;
    a["prompt"] = prompt->label;
    a["placeholder"] = prompt->placeholder;
    a["optional"] = prompt->optional;
  }
  return a;
}

nlohmann::ordered_json resource_json(const vorn_actions::Resource& resource) {
  nlohmann::ordered_json r;
  r["kind"] = resource.kind;
  r["id"] = resource.id;
  r["label"] = resource.label;
  r["actions"] = nlohmann::ordered_json::array();
  for (const auto& spec : resource.actions) r["actions"].push_back(action_json(resource, spec));
  r["children"] = nlohmann::ordered_json::array();
  for (const auto& child : resource.children) r["children"].push_back(resource_json(child));
  return r;
}

}  // namespace

std::string resource_reply(const ClientRequest& request, const widget::Widget& root, automerge::Document& doc) {
  using Query = ClientRequest::Query;
  if (request.query != Query::None) {
    if (auto why = root.resources_unavailable()) return error_line(request.id, *why);
  }
  nlohmann::ordered_json r;
  r["id"] = request.id;
  try {
    switch (request.query) {
      case Query::Resolve: {
        auto resource = root.resource_by_id(doc, request.resolve_id);
        if (!resource) return error_line(request.id, fmt::format("no resource has the id \"{}\"", request.resolve_id));
        r["result"] = "resource";
        r["resource"] = resource_json(*resource);
        break;
      }
      case Query::ActionResources: {
        r["result"] = "resources";
        r["resources"] = nlohmann::ordered_json::array();
        for (const auto& resource : root.action_resources(doc)) r["resources"].push_back(resource_json(resource));
        break;
      }
      case Query::WorkbookResources: {
        const widget::ResourcePage page = root.workbook_resources(request.offset, request.limit);
        r["result"] = "resources";
        r["resources"] = nlohmann::ordered_json::array();
        for (const auto& resource : page.resources) r["resources"].push_back(resource_json(resource));
        r["next"] = page.next;
        r["end"] = page.end;
        break;
      }
      case Query::None: return error_line(request.id, "the request asks for no resources");
    }
  } catch (const std::exception& e) {
    // The widget's failure is this request's, not the endpoint's.
    return error_line(request.id, fmt::format("the resources could not be read: {}", e.what()));
  }
  return reply_line(std::move(r));
}

std::expected<ClientRequest, LineError> parse_request(std::string_view line) {
  RequestReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(line, &reader, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    // The reader reports through its callbacks; this is only a guard.
    reader.error = reader.error.value_or(std::string("the request could not be read: ") + e.what());
  }
  if (!ok || reader.error)
    return std::unexpected(LineError{reader.id, reader.error.value_or("the request could not be read")});
  ClientRequest request = std::move(reader.request);
  if (!reader.id) return std::unexpected(LineError{std::nullopt, "a request needs an \"id\" text"});
  request.id = *reader.id;
  if (reader.has("resources") || reader.has("resolve")) return resource_request(reader, std::move(request));
  if (reader.has("offset") || reader.has("limit"))
    return std::unexpected(LineError{reader.id, "\"offset\" and \"limit\" go with \"resources\": \"workbook\" only"});
  if (request.cancel) {
    if (reader.has("kind") || reader.has("payload_kind") || reader.has("payload") || reader.has("label"))
      return std::unexpected(LineError{reader.id, "a cancel request takes only \"id\" and \"cancel\""});
    return request;
  }
  if (!reader.has("kind"))
    return std::unexpected(LineError{reader.id, "a request needs a \"kind\": \"Document\", \"Effect\" or \"View\""});
  if (reader.kind_text == "Document") {
    request.kind = OperationKind::Document;
  } else if (reader.kind_text == "Effect") {
    request.kind = OperationKind::Effect;
  } else if (reader.kind_text == "View") {
    request.kind = OperationKind::View;
  } else {
    return std::unexpected(LineError{
        reader.id, fmt::format("unknown kind \"{}\"; expected \"Document\", \"Effect\" or \"View\"", reader.kind_text)});
  }
  if (!reader.has("payload_kind")) return std::unexpected(LineError{reader.id, "a request needs a \"payload_kind\" text"});
  if (!reader.has("payload")) return std::unexpected(LineError{reader.id, "a request needs a \"payload\" text"});
  return request;
}

// ---- The endpoint ----

Result<std::unique_ptr<ClientEndpoint>> ClientEndpoint::open(std::string_view app_id) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir) return make_error("XDG_RUNTIME_DIR is not set");
  if (dir[0] != '/') return make_error("XDG_RUNTIME_DIR is not an absolute path");
  return open_in(dir, app_id);
}

Result<std::unique_ptr<ClientEndpoint>> ClientEndpoint::open_in(const fs::path& runtime_dir, std::string_view app_id) {
  if (!valid_app_id(app_id)) return make_error(fmt::format("\"{}\" cannot name a socket file", app_id));
  const fs::path dir = runtime_dir / "vorn";
  if (auto ok = private_directory(dir); !ok) return std::unexpected(ok.error());
  fs::path path = dir / (std::string(app_id) + ".sock");
  if (path.native().size() >= sizeof(sockaddr_un::sun_path))
    return make_error(fmt::format("the socket path {} is too long", path.string()));
  const sockaddr_un address = address_of(path);

  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return make_error(fmt::format("could not make a socket: {}", system_error(errno)));
  auto fail = [&](std::string message) {
    ::close(listener);
    return make_error(std::move(message));
  };
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EADDRINUSE) return fail(fmt::format("could not bind {}: {}", path.string(), system_error(errno)));
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
      return fail(fmt::format("{} exists and is not a socket", path.string()));
    auto listens = someone_listens(address);
    if (!listens) return fail(listens.error().message);
    if (*listens) return fail(fmt::format("another instance is serving {}", path.string()));
    // Left behind by an instance that is gone: replaced.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return fail(fmt::format("could not remove the stale {}: {}", path.string(), system_error(errno)));
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return fail(fmt::format("could not bind {}: {}", path.string(), system_error(errno)));
  }
  struct stat st {};
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0 ||
      ::listen(listener, static_cast<int>(kMaxConnections)) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return fail(fmt::format("could not listen on {}: {}", path.string(), system_error(error)));
  }
  return std::unique_ptr<ClientEndpoint>(new ClientEndpoint(listener, std::move(path), st.st_dev, st.st_ino));
}

ClientEndpoint::ClientEndpoint(int listener, fs::path path, dev_t dev, ino_t ino)
    : listener_(listener), path_(std::move(path)), dev_(dev), ino_(ino) {}

ClientEndpoint::~ClientEndpoint() {
  for (auto& c : connections_) ::close(c->fd);
  ::close(listener_);
  // Only the file this endpoint made: another instance may have replaced it since.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

void ClientEndpoint::accept_new() {
  while (true) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // nothing more waiting (or a transient failure: tried again next frame)
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
        peer.uid != ::geteuid()) {
      ::close(fd);
      continue;
    }
    if (connections_.size() >= kMaxConnections && !make_room()) {
      const std::string line = error_line(std::nullopt, fmt::format("too many connections (at most {})", kMaxConnections));
      [[maybe_unused]] const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->last_active = now_();
    connections_.push_back(std::move(connection));
  }
}

bool ClientEndpoint::make_room() {
  const auto now = now_();
  Connection* idlest = nullptr;
  for (auto& c : connections_) {
    if (c->fd < 0 || c->closing || !c->started.empty() || now - c->last_active < idle_timeout_) continue;
    // A client that still has lines waiting, or replies it has not read, is not idle: closing it
    // would cut a reply short. One that has read everything has room for the error line whole.
    if (c->line_waiting() || !c->all_read()) continue;
    if (!idlest || c->last_active < idlest->last_active) idlest = c.get();
  }
  if (!idlest) return false;
  // Nothing of its own runs, so nothing needs cancelling; it hears why it is closed.
  idlest->out += error_line(std::nullopt, "connection closed: no request while other clients wait");
  (void)idlest->flush();
  ::close(idlest->fd);
  std::erase_if(connections_, [&](const auto& c) { return c.get() == idlest; });
  return true;
}

void ClientEndpoint::set_idle_rule(std::chrono::steady_clock::duration timeout, Clock now) {
  idle_timeout_ = timeout;
  now_ = std::move(now);
  for (auto& c : connections_) c->last_active = now_();
}

void ClientEndpoint::serve(requests::RequestRunner& runner, widget::Widget& root, state::State& state,
                           const app::App& app) {
  accept_new();
  for (auto& owned : connections_) {
    Connection& c = *owned;
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) continue;
    const bool hung_up = (p.revents & (POLLHUP | POLLERR)) != 0;

    // Read while there is room for one more whole line; a client cannot make a frame read more.
    std::array<char, 64 * 1024> buffer;
    while (!c.no_more_requests && c.in.size() <= kMaxLineBytes) {
      const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) {
        c.in.append(buffer.data(), static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        c.no_more_requests = true;
      } else if (errno == EINTR) {
        continue;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        c.gone = true;
      }
      break;
    }

    // Lines are taken only while the replies owed to the client are small: one that reads slowly,
    // or not at all, is answered at its own pace (its lines wait, then its socket fills and its
    // writes wait) instead of piling up replies here. Nothing it is owed is ever dropped.
    std::size_t handled = 0;
    while (!c.gone && !c.closing && handled < kMaxLinesPerFrame) {
      if (c.out.size() >= kMaxUnsentBytes && (!c.flush() || c.out.size() >= kMaxUnsentBytes)) break;
      const std::size_t end = c.in.find('\n');
      if (end == std::string::npos || end > kMaxLineBytes) {
        if (c.in.size() > kMaxLineBytes) {
          // Behind the replies to its earlier lines, which it still gets whole.
          c.out += error_line(std::nullopt, fmt::format("the request line is longer than {} bytes", kMaxLineBytes));
          c.in.clear();
          c.in.shrink_to_fit();
          c.no_more_requests = true;
          c.closing = true;
        } else if (c.no_more_requests && !c.in.empty()) {
          // The last request before the client's end of file, without its line feed.
          const std::string last = std::move(c.in);
          c.in.clear();
          handle_line(c, last, runner, root, state, app);
        }
        break;
      }
      const std::string line = c.in.substr(0, end);
      c.in.erase(0, end + 1);
      ++handled;
      c.last_active = now_();
      handle_line(c, line, runner, root, state, app);
    }

    if (!c.gone && !c.flush()) c.gone = true;
    if (hung_up && !c.line_waiting()) c.gone = true;
    // Everything written, the error line last: what the client reads ends with it.
    if (c.closing && c.out.empty()) c.gone = true;
    // A client that sent its last request and has nothing running is done.
    if (c.no_more_requests && c.in.empty() && c.started.empty() && c.out.empty()) c.gone = true;
  }
  for (auto& c : connections_)
    if (c->gone) drop(*c, runner, root);
  std::erase_if(connections_, [](const auto& c) { return c->fd < 0; });
}

void ClientEndpoint::handle_line(Connection& c, std::string_view line, requests::RequestRunner& runner,
                                 widget::Widget& root, state::State& state, const app::App& app) {
  // Blank lines (a client's keep-alive, say) are no requests.
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  auto parsed = parse_request(line);
  if (!parsed) {
    c.out += error_line(parsed.error().id, parsed.error().message);
    return;
  }
  ClientRequest& request = *parsed;
  if (request.query != ClientRequest::Query::None) {
    c.out += resource_reply(request, root, state.doc());
    return;
  }
  auto running = std::find_if(c.started.begin(), c.started.end(),
                              [&](const auto& entry) { return entry.first == request.id; });
  if (request.cancel) {
    if (running == c.started.end()) {
      c.out += error_line(request.id, fmt::format("no request with the id \"{}\" is running", request.id));
      return;
    }
    // Otherwise the completion answers later, when the widget settles the cancellation.
    if (auto completion = runner.cancel(running->second, root)) {
      c.out += completion_line(request.id, *completion);
      c.started.erase(running);
    }
    return;
  }
  if (running != c.started.end()) {
    c.out += error_line(request.id, fmt::format("a request with the id \"{}\" is still running", request.id));
    return;
  }
  widget::command_palette::PaletteRequest palette;
  palette.label = request.label.value_or(request.payload_kind);
  palette.kind = request.kind;
  palette.encoded = vorn_actions::EncodedAction{std::move(request.payload_kind), std::move(request.payload)};
  auto done = runner.carry_out(palette, root, state, app);
  if (!done) {
    c.out += error_line(request.id, done.error().message);
  } else if (*done) {
    c.out += result_line(request.id, "started");
    c.started.emplace_back(request.id, **done);
  } else {
    c.out += result_line(request.id, "done");
  }
}

void ClientEndpoint::drop(Connection& c, requests::RequestRunner& runner, widget::Widget& root) {
  // Nobody is left to hear the outcome: nothing the client started stays pending.
  for (const auto& [id, invocation] : c.started) runner.cancel(invocation, root);
  c.started.clear();
  ::close(c.fd);
  c.fd = -1;
}

void ClientEndpoint::deliver(const std::vector<operation::Completion>& completions) {
  for (const auto& completion : completions) {
    for (auto& c : connections_) {
      auto at = std::find_if(c->started.begin(), c->started.end(),
                             [&](const auto& entry) { return entry.second == completion.id; });
      if (at == c->started.end()) continue;
      c->out += completion_line(at->first, completion);
      c->started.erase(at);
      c->last_active = now_();
      if (!c->flush()) c->gone = true;
      break;
    }
  }
}

}  // namespace vorn_ui::client_endpoint
