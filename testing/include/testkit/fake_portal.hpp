// The desktop's file chooser stood in for: a private session bus (dbus-daemon) for the test's
// process, and a FileChooser portal on it that answers OpenFile and SaveFile as the test says and
// records what was asked.
#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tabrin::testkit {

// A dbus-daemon of the test's own; DBUS_SESSION_BUS_ADDRESS names it while the object lives.
class SessionBus {
 public:
  // None when dbus-daemon is missing or gave no address; `why` says which.
  static std::optional<SessionBus> start(std::string* why = nullptr);
  SessionBus(SessionBus&& other) noexcept;
  SessionBus& operator=(SessionBus&& other) noexcept;
  SessionBus(const SessionBus&) = delete;
  ~SessionBus();
  const std::string& address() const { return address_; }

 private:
  SessionBus() = default;
  pid_t pid_ = -1;
  int out_ = -1;  // kept open: the daemon logs there, and a closed pipe would end it
  std::string address_;
  std::optional<std::string> old_address_;
};

class FakePortal {
 public:
  struct Request {
    std::string title;
    std::string accept_label;
    std::string current_name;
    std::string filters;  // "label:pattern;pattern;label:pattern;..."
  };
  struct Answer {
    std::uint32_t response = 1;  // 0 chosen, 1 cancelled, 2 closed otherwise
    std::string uri;             // with response 0
  };
  static Answer chosen(std::string uri) { return {0, std::move(uri)}; }
  static Answer cancelled() { return {1, {}}; }

  FakePortal() = default;
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;
  ~FakePortal();

  // Takes the portal's name on the session bus and serves it on a thread; false (with the reason
  // in `why`) when it could not.
  bool start(std::string* why = nullptr);
  // How requests are answered from now on (at first: cancelled).
  void answer_with(std::function<Answer(const Request&)> answer);
  void answer_with(Answer answer);
  // The last request seen (empty before any).
  Request last_request();

 private:
  static int handle(sd_bus_message* m, void* userdata, sd_bus_error*);

  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::function<Answer(const Request&)> answer_;
  Request seen_;
};

}  // namespace tabrin::testkit
