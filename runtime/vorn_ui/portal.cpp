/*
 * Asks the desktop portal's FileChooser over the user D-Bus for a file to open or save, on one
 * detached thread per request. The thread writes its answer into a mutex-guarded slot shared with
 * the PickReceiver, which polls it through try_receive. When the portal cannot be reached and the
 * prompt fallback is on, the thread queues the request as a WaitingPick instead. The in-app prompt
 * takes it with take_waiting_pick and answers through the same slot. PickRequest builders are
 * chained on a temporary before send or send_with.
 */
#include "vorn_ui/portal.hpp"

#include <pthread.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <new>
#include <random>
#include <thread>

namespace vorn_ui::portal {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kObject = "/org/freedesktop/portal/desktop";

// Bus, Message and Slot each own one sd-bus reference and release it on scope exit, so every early
// return in run_request frees what was acquired.
struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() {
    if (bus) sd_bus_flush_close_unref(bus);
  }
};
struct Message {
  sd_bus_message* m = nullptr;
  ~Message() {
    if (m) sd_bus_message_unref(m);
  }
};
struct Slot {
  sd_bus_slot* s = nullptr;
  ~Slot() {
    if (s) sd_bus_slot_unref(s);
  }
};

std::string error_text(int r) { return std::strerror(r < 0 ? -r : r); }

struct Outcome {
  bool done = false;
  PickAnswer answer = answer::Pending{};
};

// Handles the portal's Response signal, which carries a status code and a dictionary of results.
// Only "uris" is read, and only its first entry is used. The code starts at 2, so a message that
// cannot be read counts as a failure rather than a success. Setting done ends the wait loop in
// run_request.
int on_response(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* out = static_cast<Outcome*>(userdata);
  std::uint32_t code = 2;
  std::vector<std::string> uris;
  if (sd_bus_message_read(m, "u", &code) >= 0 && sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(m, "s", &key) < 0) break;
      if (key && std::strcmp(key, "uris") == 0 && sd_bus_message_enter_container(m, 'v', "as") > 0) {
        char** list = nullptr;
        // read_strv hands over newly allocated strings, which are freed here after copying.
        if (sd_bus_message_read_strv(m, &list) >= 0 && list) {
          for (char** p = list; *p; ++p) {
            uris.emplace_back(*p);
            free(*p);
          }
          free(list);
        }
        sd_bus_message_exit_container(m);
      } else {
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
  }
  out->done = true;
  // The portal's codes are 0 for a choice, 1 for cancellation, and anything else for an ending
  // without a choice.
  if (code == 1) {
    out->answer = answer::Cancelled{};
  } else if (code != 0) {
    out->answer = answer::Failed{"the file chooser closed without a choice"};
  } else if (uris.empty()) {
    out->answer = answer::Failed{"the file chooser returned no file"};
  } else if (auto path = path_from_file_uri(uris.front())) {
    out->answer = answer::Chosen{*path};
  } else {
    out->answer = answer::Failed{"the file chooser returned a location that is not a local file: " + uris.front()};
  }
  return 0;
}

// Each step runs only while the previous ones succeeded, and the first negative code is returned.
// The same chaining builds the whole request.
int append_string_option(sd_bus_message* m, const char* key, const std::string& value) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", key);
  if (r >= 0) r = sd_bus_message_append(m, "v", "s", value.c_str());
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int append_filter(sd_bus_message* m, const FileFilter& f) {
  int r = sd_bus_message_open_container(m, 'r', "sa(us)");
  if (r >= 0) r = sd_bus_message_append(m, "s", f.label().c_str());
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(us)");
  for (const auto& pattern : f.patterns())
    if (r >= 0) r = sd_bus_message_append(m, "(us)", 0u, pattern.c_str());
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// What a request came to: an answer, or none because the portal could not take it (the reason).
struct RunResult {
  PickAnswer answer;
  std::optional<std::string> unreachable;
};

// The message serves twice: as the failure answer, and as the reason carried if the prompt takes
// the request instead.
RunResult unreachable(std::string message) { return RunResult{answer::Failed{message}, message}; }

RunResult run_request(const PickRequest& request) {
  Bus bus;
  int r = sd_bus_open_user(&bus.bus);
  if (r < 0) return unreachable("could not reach the desktop file chooser: " + error_text(r));
  const char* unique = nullptr;
  r = sd_bus_get_unique_name(bus.bus, &unique);
  if (r < 0 || !unique) return unreachable("could not reach the desktop file chooser: " + error_text(r));
  // The portal answers on a request object named after our connection and a token of our own.
  std::string sender(unique + (unique[0] == ':' ? 1 : 0));
  for (char& c : sender)
    if (c == '.') c = '_';
  std::string token = "vorn" + std::to_string(std::random_device{}());
  std::string expected = std::string(kObject) + "/request/" + sender + "/" + token;

  Outcome outcome;
  Slot match;
  // The match is added before the call, so a Response sent right after the reply cannot be missed.
  r = sd_bus_match_signal(bus.bus, &match.s, nullptr, expected.c_str(), "org.freedesktop.portal.Request", "Response",
                          on_response, &outcome);
  if (r < 0) return unreachable("could not listen for the file chooser: " + error_text(r));

  Message call;
  r = sd_bus_message_new_method_call(bus.bus, &call.m, kService, kObject, "org.freedesktop.portal.FileChooser",
                                     request.saving() ? "SaveFile" : "OpenFile");
  if (r >= 0) r = sd_bus_message_append(call.m, "ss", "", request.title().c_str());
  if (r >= 0) r = sd_bus_message_open_container(call.m, 'a', "{sv}");
  if (r >= 0) r = append_string_option(call.m, "handle_token", token);
  if (r >= 0) r = append_string_option(call.m, "accept_label", request.accept_label());
  if (r >= 0 && request.suggested_name()) r = append_string_option(call.m, "current_name", *request.suggested_name());
  if (r >= 0) r = sd_bus_message_append(call.m, "{sv}", "modal", "b", 1);
  if (r >= 0 && !request.filters().empty()) {
    r = sd_bus_message_open_container(call.m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(call.m, "s", "filters");
    if (r >= 0) r = sd_bus_message_open_container(call.m, 'v', "a(sa(us))");
    if (r >= 0) r = sd_bus_message_open_container(call.m, 'a', "(sa(us))");
    for (const auto& f : request.filters())
      if (r >= 0) r = append_filter(call.m, f);
    if (r >= 0) r = sd_bus_message_close_container(call.m);
    if (r >= 0) r = sd_bus_message_close_container(call.m);
    if (r >= 0) r = sd_bus_message_close_container(call.m);
  }
  if (r >= 0) r = sd_bus_message_close_container(call.m);
  // A request that cannot be built carries no unreachable reason, so it fails outright instead of
  // going to the prompt.
  if (r < 0) return {answer::Failed{"could not build the file chooser request: " + error_text(r)}, std::nullopt};

  sd_bus_error error = SD_BUS_ERROR_NULL;
  Message reply;
  // A timeout of 0 uses the bus default. A failed call is reported as unreachable, so the request
  // can go to the prompt.
  r = sd_bus_call(bus.bus, call.m, 0, &error, &reply.m);
  if (r < 0) {
    std::string message = error.message ? error.message : error_text(r);
    sd_bus_error_free(&error);
    return unreachable("the desktop file chooser is not available: " + message);
  }
  const char* handle = nullptr;
  Slot other;
  if (sd_bus_message_read(reply.m, "o", &handle) >= 0 && handle && expected != handle) {
    // Older portals pick the request object themselves.
    sd_bus_match_signal(bus.bus, &other.s, nullptr, handle, "org.freedesktop.portal.Request", "Response", on_response,
                        &outcome);
  }
  // Dispatches until nothing is pending, then blocks with no timeout. The loop ends only when
  // on_response sets done or the connection fails.
  while (!outcome.done) {
    r = sd_bus_process(bus.bus, nullptr);
    if (r < 0) return {answer::Failed{"lost the connection to the file chooser: " + error_text(r)}, std::nullopt};
    if (r > 0) continue;
    r = sd_bus_wait(bus.bus, UINT64_MAX);
    if (r < 0) return {answer::Failed{"lost the connection to the file chooser: " + error_text(r)}, std::nullopt};
  }
  return {outcome.answer, std::nullopt};
}

// Requests waiting for the runtime's prompt.
struct Fallback {
  std::mutex mutex;
  bool on = false;
  std::deque<WaitingPick> waiting;
};
Fallback& fallback() {
  static Fallback f;
  return f;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view prefix = "file://";
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  // Nine characters drop "localhost" but keep its slash for the check below.
  if (rest.starts_with("localhost/")) rest.remove_prefix(9);
  if (!rest.starts_with("/")) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      out.push_back(rest[i]);
      continue;
    }
    // An escape cut short, a non-hex digit or an escaped NUL refuses the whole URI.
    if (i + 2 >= rest.size()) return std::nullopt;
    int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return std::filesystem::path(out);
}

WaitingPick::WaitingPick(PickRequest request, std::string reason, std::shared_ptr<detail::Slot> slot)
    : request_(std::move(request)), reason_(std::move(reason)), slot_(std::move(slot)) {}

// Dropping a pick that was never answered settles its receiver as Cancelled. A moved-from pick has
// no slot and does nothing.
WaitingPick::~WaitingPick() {
  if (slot_) answer(answer::Cancelled{});
}

void WaitingPick::answer(PickAnswer a) {
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->mutex);
    // The first answer wins, and an answer already taken by the receiver is not replaced. Clearing
    // slot_ makes later calls no-ops.
    if (!slot_->finished && !slot_->answer) slot_->answer = std::move(a);
  }
  slot_.reset();
}

void set_prompt_fallback(bool on) {
  std::deque<WaitingPick> dropped;
  {
    Fallback& f = fallback();
    std::lock_guard lock(f.mutex);
    f.on = on;
    if (!on) dropped.swap(f.waiting);
  }
  // Dropped outside the lock: each settles its receiver as cancelled.
}

bool prompt_fallback() {
  Fallback& f = fallback();
  std::lock_guard lock(f.mutex);
  return f.on;
}

std::optional<WaitingPick> take_waiting_pick() {
  Fallback& f = fallback();
  std::lock_guard lock(f.mutex);
  if (f.waiting.empty()) return std::nullopt;
  WaitingPick out = std::move(f.waiting.front());
  f.waiting.pop_front();
  return out;
}

PickAnswer PickReceiver::try_receive() {
  std::lock_guard lock(slot_->mutex);
  // An answer is handed out once; the slot is then marked finished, so later calls report
  // Disconnected.
  if (slot_->answer) {
    PickAnswer a = std::move(*slot_->answer);
    slot_->answer.reset();
    slot_->finished = true;
    return a;
  }
  if (slot_->finished) return answer::Disconnected{};
  return answer::Pending{};
}

PickRequest PickRequest::open(std::string title, std::string accept_label) {
  PickRequest r;
  r.title_ = std::move(title);
  r.accept_label_ = std::move(accept_label);
  return r;
}

PickRequest PickRequest::save(std::string title, std::string accept_label, std::string suggested_name) {
  PickRequest r = open(std::move(title), std::move(accept_label));
  r.saving_ = true;
  r.suggested_ = std::move(suggested_name);
  return r;
}

// The builders are rvalue-qualified, so they chain on a temporary, as in
// PickRequest::open(...).all_files().send().
PickRequest&& PickRequest::thread_name(std::string name) && {
  thread_name_ = std::move(name);
  return std::move(*this);
}

PickRequest&& PickRequest::filter(FileFilter f) && {
  filters_.push_back(std::move(f));
  return std::move(*this);
}

PickRequest&& PickRequest::all_files() && {
  filters_.push_back(FileFilter("All files").glob("*"));
  return std::move(*this);
}

PickReceiver PickRequest::send() && { return std::move(*this).start(nullptr); }

// An asker replaces the portal call. Its answer never carries an unreachable reason, so it never
// goes to the prompt.
PickReceiver PickRequest::send_with(Asker ask) && { return std::move(*this).start(ask); }

PickReceiver PickRequest::start(Asker ask) && {
  auto slot = std::make_shared<detail::Slot>();
  try {
    // The thread holds its own copy of the slot pointer and owns the request. The lambda is
    // noexcept, so every exception must be caught inside it.
    std::thread worker([slot, ask, request = std::move(*this)]() mutable noexcept {
      // Thread names are limited to 15 bytes.
      pthread_setname_np(pthread_self(), request.thread_name_.substr(0, 15).c_str());
      // This default stands if the request throws something other than a std::exception.
      RunResult result{answer::Failed{"the file chooser failed: unexpected failure"}, std::nullopt};
      try {
        result = ask ? RunResult{ask(request), std::nullopt} : run_request(request);
      } catch (const std::bad_alloc&) {
        result.answer = answer::Failed{"the file chooser failed: out of memory"};
      } catch (const std::exception& e) {
        result.answer = answer::Failed{std::string("the file chooser failed: ") + e.what()};
      } catch (...) {
      }
      if (result.unreachable) {
        try {
          Fallback& f = fallback();
          std::lock_guard lock(f.mutex);
          // With the fallback on, the request and slot move into the queue and the thread ends
          // without answering; the prompt answers later.
          if (f.on) {
            f.waiting.emplace_back(std::move(request), std::move(*result.unreachable), slot);
            return;
          }
        } catch (...) {
          // The prompt could not take it: the request answers with the portal's failure.
        }
      }
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(result.answer);
    });
    worker.detach();
  } catch (const std::exception& e) {
    // If the thread cannot be started, the failure is written straight into the slot, so the
    // receiver still gets an answer.
    std::lock_guard lock(slot->mutex);
    slot->answer = answer::Failed{std::string("could not start the file chooser thread: ") + e.what()};
  }
  return PickReceiver(slot);
}

}  // namespace vorn_ui::portal
