/*
 * Test doubles for D-Bus. SessionBus starts a private dbus-daemon and points
 * DBUS_SESSION_BUS_ADDRESS at it, restoring the old value when it ends. FakePortal connects to the
 * user bus, which sd_bus_open_user finds through that variable. It serves OpenFile and SaveFile of
 * the FileChooser interface under the portal's bus name. Each call is recorded for last_request(),
 * answered from the callback given to answer_with(), and followed at once by the Response signal.
 * A thread of its own runs the bus until the destructor sets stop_.
 */
#include "testkit/fake_portal.hpp"

#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "testkit/process.hpp"

namespace tabrin::testkit {

std::optional<SessionBus> SessionBus::start(std::string* why) {
  const auto say = [&](std::string text) {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  if (!find_program("dbus-daemon")) return say("dbus-daemon is not installed (not found on PATH)");
  // --nofork keeps the daemon itself as the child, so pid_ is the daemon's; --print-address=1
  // writes its address to the captured output.
  const auto child = spawn_captured({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  if (!child) return say("dbus-daemon could not be started");
  SessionBus bus;
  bus.pid_ = child->pid;
  bus.out_ = child->out;
  const auto address = read_line(child->out, std::chrono::seconds(60));
  // A failure from here on still ends the daemon: `bus` goes out of scope with pid_ set, and its
  // destructor stops it.
  if (!address || address->empty()) return say("dbus-daemon gave no address");
  bus.address_ = *address;
  // Saved before the setenv below, so the destructor can put the old value back, or remove the
  // variable when there was none.
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) bus.old_address_ = old;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  return bus;
}

SessionBus::SessionBus(SessionBus&& other) noexcept
    : pid_(other.pid_), out_(other.out_), address_(std::move(other.address_)), old_address_(std::move(other.old_address_)) {
  // The moved-from object gets pid_ -1, so its destructor neither stops the daemon nor touches the
  // environment.
  other.pid_ = -1;
  other.out_ = -1;
  other.address_.clear();
}

SessionBus& SessionBus::operator=(SessionBus&& other) noexcept {
  // Swapping hands this object's former daemon to `other`, which ends it when `other` is
  // destroyed.
  std::swap(pid_, other.pid_);
  std::swap(out_, other.out_);
  std::swap(address_, other.address_);
  std::swap(old_address_, other.old_address_);
  return *this;
}

SessionBus::~SessionBus() {
  if (pid_ <= 0) return;
  if (old_address_) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_address_->c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // SIGTERM first, then SIGKILL after 20 seconds.
  stop(pid_, SIGTERM, std::chrono::seconds(20));
  if (out_ >= 0) ::close(out_);
}

int FakePortal::handle(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<FakePortal*>(userdata);
  const char *parent = nullptr, *title = nullptr;
  // The arguments are parent window, title and an a{sv} dictionary of options; the parent window
  // is read but not used.
  sd_bus_message_read(m, "ss", &parent, &title);
  Request request;
  request.title = title ? title : "";
  std::string token;
  sd_bus_message_enter_container(m, 'a', "{sv}");
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(m, "s", &key);
    const auto text = [&](std::string& into) {
      const char* t = nullptr;
      sd_bus_message_read(m, "v", "s", &t);
      into = t ? t : "";
    };
    if (std::strcmp(key, "handle_token") == 0) {
      text(token);
    } else if (std::strcmp(key, "accept_label") == 0) {
      text(request.accept_label);
    } else if (std::strcmp(key, "current_name") == 0) {
      text(request.current_name);
    } else if (std::strcmp(key, "filters") == 0) {
      sd_bus_message_enter_container(m, 'v', "a(sa(us))");
      sd_bus_message_enter_container(m, 'a', "(sa(us))");
      // Each filter is (label, list of (kind, pattern)). It is flattened to
      // "label:pattern;pattern;" with the kind dropped, so "Text" with "*.txt" and "*.md" becomes
      // "Text:*.txt;*.md;".
      while (sd_bus_message_enter_container(m, 'r', "sa(us)") > 0) {
        const char* label = nullptr;
        sd_bus_message_read(m, "s", &label);
        request.filters += std::string(label) + ":";
        sd_bus_message_enter_container(m, 'a', "(us)");
        std::uint32_t kind;
        const char* pattern;
        while (sd_bus_message_read(m, "(us)", &kind, &pattern) > 0) request.filters += std::string(pattern) + ";";
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
      }
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
    } else {
      // Options not handled are skipped whole, so the next entry is read from the right place.
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  Answer answer;
  {
    // The test thread reads seen_ and sets answer_ while this runs on the bus thread. The callback
    // runs with the non-recursive mutex held, so it must not call answer_with() or last_request().
    std::lock_guard lock(self->mutex_);
    self->seen_ = request;
    if (self->answer_) answer = self->answer_(request);
  }
  // The request path uses the caller's unique name without its leading ':' and with dots as
  // underscores, then handle_token: sender ":1.42" and token "t1" give ".../request/1_42/t1".
  std::string sender = sd_bus_message_get_sender(m) + 1;
  for (char& c : sender)
    if (c == '.') c = '_';
  const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  // The method reply is sent before the Response signal, so the caller already knows the request
  // path when the signal arrives.
  sd_bus_reply_method_return(m, "o", path.c_str());
  sd_bus_message* signal = nullptr;
  sd_bus_message_new_signal(self->bus_, &signal, path.c_str(), "org.freedesktop.portal.Request", "Response");
  sd_bus_message_append(signal, "u", answer.response);
  sd_bus_message_open_container(signal, 'a', "{sv}");
  // Only response 0 carries results: "uris" with the single answer.uri. Any other response sends
  // an empty dictionary.
  if (answer.response == 0) {
    sd_bus_message_open_container(signal, 'e', "sv");
    sd_bus_message_append(signal, "s", "uris");
    sd_bus_message_open_container(signal, 'v', "as");
    sd_bus_message_append(signal, "as", 1, answer.uri.c_str());
    sd_bus_message_close_container(signal);
    sd_bus_message_close_container(signal);
  }
  sd_bus_message_close_container(signal);
  sd_bus_send(self->bus_, signal, nullptr);
  sd_bus_message_unref(signal);
  // 1 tells sd-bus the call was handled and replied to.
  return 1;
}

bool FakePortal::start(std::string* why) {
  const auto fail = [&](const char* what, int r) {
    if (why) *why = std::string("stand-in portal: ") + what + ": " + std::strerror(-r);
    return false;
  };
  // Both methods share one handler and the signature ssa{sv} → o.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", handle, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("SaveFile", "ssa{sv}", "o", handle, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  int r = sd_bus_open_user(&bus_);
  if (r < 0) return fail("open", r);
  const char* unique = nullptr;
  r = sd_bus_get_unique_name(bus_, &unique);  // waits until the connection is up
  if (r < 0) return fail("connect", r);
  r = sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
                               vtable, this);
  if (r < 0) return fail("vtable", r);
  r = sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0);
  if (r < 0) return fail("name", r);
  thread_ = std::thread([this] {
    while (!stop_) {
      // A positive result means a message was handled, so the loop runs again without waiting. A
      // negative one ends the thread.
      const int r = sd_bus_process(bus_, nullptr);
      if (r < 0) break;
      // Sleeps until the bus has something, or a tenth of a second passes to look at stop_.
      if (r == 0) sd_bus_wait(bus_, 100000);
    }
  });
  return true;
}

void FakePortal::answer_with(std::function<Answer(const Request&)> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void FakePortal::answer_with(Answer answer) {
  // The fixed answer is copied into the callback, which returns it for every request.
  answer_with([answer](const Request&) { return answer; });
}

FakePortal::Request FakePortal::last_request() {
  std::lock_guard lock(mutex_);
  return seen_;
}

FakePortal::~FakePortal() {
  // The thread is joined before the slot and bus are released, so it is never inside
  // sd_bus_process on a freed bus.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (slot_) sd_bus_slot_unref(slot_);
  // Flushing first sends any queued message, such as a last Response, before the connection
  // closes.
  if (bus_) sd_bus_flush_close_unref(bus_);
}

}  // namespace tabrin::testkit
