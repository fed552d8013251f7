// A client of a window's endpoint socket: one JSON object per line each way.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tabrin::testkit {

class EndpointClient {
 public:
  EndpointClient() = default;
  ~EndpointClient();
  EndpointClient(const EndpointClient&) = delete;
  EndpointClient& operator=(const EndpointClient&) = delete;

  // Connects (again) to the socket at `path`; whether it worked.
  bool connect(const std::filesystem::path& path);
  bool connected() const { return fd_ >= 0; }
  void close();
  int fd() const { return fd_; }

  // Sends one line; whether all of it went.
  bool send(const nlohmann::json& request);
  // Sends `request` and returns the `nth` reply to its id (null when none came in time).
  nlohmann::json ask(const nlohmann::json& request, int nth = 0,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The `nth` reply to `id`, read until it comes (null when none came in time).
  nlohmann::json await(const std::string& id, int nth, std::chrono::milliseconds timeout);
  // The next reply not yet returned by next(), in order of arrival (none when none came in time).
  std::optional<nlohmann::json> next(std::chrono::milliseconds timeout);

 private:
  // Reads what arrived within `timeout` into replies_; false when the connection ended.
  bool receive(std::chrono::milliseconds timeout);

  int fd_ = -1;
  std::string pending_;
  std::vector<nlohmann::json> replies_;
  std::size_t next_ = 0;
};

}  // namespace tabrin::testkit
