/*
 * A client for an endpoint that speaks one JSON value per line over a Unix stream socket. send()
 * writes a request as one line, and receive() splits the bytes that arrive into lines, parsed into
 * replies_, with a partial line kept in pending_. ask() sends and then await() searches replies_
 * by "id". next() walks replies_ in arrival order with its own cursor next_. close() drops the
 * socket and all of that state, so each connect() starts empty.
 */
#include "testkit/endpoint_client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tabrin::testkit {

using json = nlohmann::json;

EndpointClient::~EndpointClient() { close(); }

void EndpointClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
  replies_.clear();
  next_ = 0;
}

bool EndpointClient::connect(const std::filesystem::path& path) {
  close();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool EndpointClient::send(const json& request) {
  const std::string line = request.dump() + "\n";
  // MSG_NOSIGNAL makes a closed peer fail the send with an error instead of raising SIGPIPE; a
  // short send also counts as failure.
  return fd_ >= 0 && ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
}

bool EndpointClient::receive(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  // The result means "still connected": nothing arriving within `timeout` still gives true, and
  // only end of file or having no socket gives false.
  if (fd_ < 0 || ::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return fd_ >= 0;
  char buffer[65536];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0) return false;
  if (n < 0) return true;
  pending_.append(buffer, static_cast<std::size_t>(n));
  // Only complete lines become replies. A malformed line is parsed without exceptions into a
  // discarded value, which await() passes over because it is not an object.
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    replies_.push_back(json::parse(pending_.substr(0, end), nullptr, false));
    pending_.erase(0, end + 1);
  }
  return true;
}

json EndpointClient::ask(const json& request, int nth, std::chrono::milliseconds timeout) {
  if (!send(request)) return nullptr;
  return await(request["id"].get<std::string>(), nth, timeout);
}

json EndpointClient::await(const std::string& id, int nth, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool last = false;
  while (true) {
    int seen = 0;
    for (const auto& r : replies_)
      if (r.is_object() && r.value("id", json()) == id && seen++ == nth) return r;
    if (last) return nullptr;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // At the deadline what has arrived is still read once: a zero timeout asks without waiting.
    last = left.count() <= 0;
    // Each wait is capped at a second. A closed connection makes the next pass the last, so
    // replies already buffered are still searched.
    if (!receive(std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(1000)))) last = true;
  }
}

std::optional<json> EndpointClient::next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (next_ >= replies_.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !receive(std::min(left, std::chrono::milliseconds(1000)))) return std::nullopt;
  }
  return replies_[next_++];
}

}  // namespace tabrin::testkit
