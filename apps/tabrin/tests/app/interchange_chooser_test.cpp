// Import and export through the desktop file chooser: a stand-in portal on a private session bus
// answers the application's requests (a picked file or a cancel) and records what was asked.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "actions/specs.hpp"
#include "harness.hpp"
#include "process_util.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Harness;
using T = actions::TabrinOperation;

struct StandInPortal {
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::mutex mutex;
  std::string pick_uri;  // empty: cancel
  std::string seen;      // "title|accept|name|label:pattern;..." of the last request

  static int handle(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StandInPortal*>(userdata);
    const char *parent = nullptr, *title = nullptr;
    sd_bus_message_read(m, "ss", &parent, &title);
    std::string token, accept, name, filters;
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      const auto text = [&](std::string& into) {
        const char* t = nullptr;
        sd_bus_message_read(m, "v", "s", &t);
        into = t;
      };
      if (std::strcmp(key, "handle_token") == 0) {
        text(token);
      } else if (std::strcmp(key, "accept_label") == 0) {
        text(accept);
      } else if (std::strcmp(key, "current_name") == 0) {
        text(name);
      } else if (std::strcmp(key, "filters") == 0) {
        sd_bus_message_enter_container(m, 'v', "a(sa(us))");
        sd_bus_message_enter_container(m, 'a', "(sa(us))");
        while (sd_bus_message_enter_container(m, 'r', "sa(us)") > 0) {
          const char* label = nullptr;
          sd_bus_message_read(m, "s", &label);
          filters += std::string(label) + ":";
          sd_bus_message_enter_container(m, 'a', "(us)");
          std::uint32_t kind;
          const char* pattern;
          while (sd_bus_message_read(m, "(us)", &kind, &pattern) > 0) filters += std::string(pattern) + ";";
          sd_bus_message_exit_container(m);
          sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
      } else {
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    std::string uri;
    {
      std::lock_guard lock(self->mutex);
      self->seen = std::string(title) + "|" + accept + "|" + name + "|" + filters;
      uri = self->pick_uri;
    }
    std::string sender = sd_bus_message_get_sender(m) + 1;
    for (char& c : sender)
      if (c == '.') c = '_';
    const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    sd_bus_reply_method_return(m, "o", path.c_str());
    sd_bus_message* signal = nullptr;
    sd_bus_message_new_signal(self->bus, &signal, path.c_str(), "org.freedesktop.portal.Request", "Response");
    sd_bus_message_append(signal, "u", uri.empty() ? 1u : 0u);
    sd_bus_message_open_container(signal, 'a', "{sv}");
    if (!uri.empty()) {
      sd_bus_message_open_container(signal, 'e', "sv");
      sd_bus_message_append(signal, "s", "uris");
      sd_bus_message_open_container(signal, 'v', "as");
      sd_bus_message_append(signal, "as", 1, uri.c_str());
      sd_bus_message_close_container(signal);
      sd_bus_message_close_container(signal);
    }
    sd_bus_message_close_container(signal);
    sd_bus_send(self->bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return 1;
  }

  bool start() {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", handle, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SaveFile", "ssa{sv}", "o", handle, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    const char* unique = nullptr;
    if (sd_bus_open_user(&bus) < 0 || sd_bus_get_unique_name(bus, &unique) < 0) return false;
    if (sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
                                 vtable, this) < 0)
      return false;
    if (sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) return false;
    thread = std::thread([this] {
      while (!stop) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        if (r == 0) sd_bus_wait(bus, 100000);
      }
    });
    return true;
  }
  void answer_with(std::string uri) {
    std::lock_guard lock(mutex);
    pick_uri = std::move(uri);
  }
  std::string last_request() {
    std::lock_guard lock(mutex);
    return seen;
  }
  ~StandInPortal() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (slot) sd_bus_slot_unref(slot);
    if (bus) sd_bus_flush_close_unref(bus);
  }
};

class InterchangeChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    auto daemon = test_process::spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {});
    if (!daemon) GTEST_SKIP() << "dbus-daemon cannot be started";
    daemon_ = daemon->pid;
    daemon_out_ = daemon->out_fd;
    auto address = test_process::read_line(daemon->out_fd, 30s);
    if (!address || address->empty()) GTEST_SKIP() << "dbus-daemon gave no address";
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_address_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    std::string tmpl = (fs::temp_directory_path() / "tabrin-io-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    ASSERT_TRUE(portal_.start());
  }
  void TearDown() override {
    if (old_address_)
      ::setenv("DBUS_SESSION_BUS_ADDRESS", old_address_->c_str(), 1);
    else
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      test_process::wait_for(daemon_, 20s);
    }
    if (daemon_out_ >= 0) ::close(daemon_out_);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  static bool frames_until(Harness& h, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      h.frame();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  pid_t daemon_ = -1;
  int daemon_out_ = -1;
  std::optional<std::string> old_address_;
  fs::path dir_;
  StandInPortal portal_;
};

InvocationId id_of(std::uint8_t n) {
  InvocationId id{};
  id[0] = n;
  return id;
}

TEST_F(InterchangeChooser, AClientImportThroughThePickedFile) {
  std::ofstream(dir_ / "picked.csv") << "7,8\n";
  portal_.answer_with("file://" + (dir_ / "picked.csv").string());
  Harness h = Harness::sample();
  h.frame();
  auto started = h.app->start_operation(h.state, id_of(1), vorn_actions::OperationKind::Effect,
                                        actions::encode_operation(T::ImportCsv{}));
  ASSERT_TRUE(std::holds_alternative<vorn_ui::operation::Started>(started));
  EXPECT_EQ(h.app->status(), "Choose a .csv file to import…");
  ASSERT_TRUE(frames_until(h, [&] { return h.app->status() == "Spreadsheet import is ready to apply"; }))
      << h.app->status();
  EXPECT_EQ(portal_.last_request(), "Import spreadsheet|Import||CSV:*.csv;All files:*;");
  EXPECT_EQ(h.app->cancel_operation(id_of(1), false), std::nullopt);
  h.frame();
  EXPECT_EQ(h.app->status(), "Imported 2 cells from .csv picked.csv");
  EXPECT_EQ(h.raw("B1"), "8");
  EXPECT_EQ(h.app->cancel_operation(id_of(1), false)->outcome, Completion::Outcome::Succeeded);
}

TEST_F(InterchangeChooser, AClientExportCancelledInTheChooser) {
  portal_.answer_with("");
  Harness h = Harness::sample();
  h.frame();
  const std::string sheet = h.app->sheet_names()[h.app->active_sheet()];
  ASSERT_TRUE(std::holds_alternative<vorn_ui::operation::Started>(h.app->start_operation(
      h.state, id_of(2), vorn_actions::OperationKind::Effect, actions::encode_operation(T::ExportXlsx{}))));
  EXPECT_EQ(h.app->status(), "Choose where to save…");
  std::optional<Completion> done;
  ASSERT_TRUE(frames_until(h, [&] { return (done = h.app->cancel_operation(id_of(2), false)).has_value(); }));
  EXPECT_EQ(*done, (Completion{id_of(2), Completion::Outcome::Cancelled, {}, "spreadsheet file selection was cancelled"}));
  EXPECT_EQ(portal_.last_request(), "Export spreadsheet|Export|" + sheet + ".xlsx|Excel workbook:*.xlsx;");
  EXPECT_FALSE(h.app->interchange_busy());
}

TEST_F(InterchangeChooser, TheFileMenuExportPublishesAtOnce) {
  portal_.answer_with("file://" + (dir_ / "menu.ods").string());
  Harness h = Harness::sample();
  h.frame();
  ASSERT_TRUE(h.app->choose_export_path(InterchangeFormat::Ods));
  ASSERT_TRUE(frames_until(h, [&] { return h.app->status() == "Exported .ods to menu.ods"; })) << h.app->status();
  EXPECT_GT(fs::file_size(dir_ / "menu.ods"), 0u);
  EXPECT_EQ(portal_.last_request().substr(portal_.last_request().rfind('|')), "|Calc spreadsheet:*.ods;");
}

}  // namespace
}  // namespace tabrin::app
