// The file chooser against a stand-in portal on a private session bus.
#include "vorn_ui/portal.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

#include "process_util.hpp"

namespace {

using namespace vorn_ui::portal;
using namespace std::chrono_literals;

TEST(Portal, FileUris) {
  EXPECT_EQ(path_from_file_uri("file:///home/a/b.csv"), std::filesystem::path("/home/a/b.csv"));
  EXPECT_EQ(path_from_file_uri("file:///tmp/Q1%20budget%E2%82%AC.xlsx"), std::filesystem::path("/tmp/Q1 budget\xE2\x82\xAC.xlsx"));
  EXPECT_EQ(path_from_file_uri("file://localhost/x"), std::filesystem::path("/x"));
  for (const char* bad : {"http://x/y", "file://host/x", "file:///a%2", "file:///a%zz", "file:///a%00b", "/plain"})
    EXPECT_FALSE(path_from_file_uri(bad).has_value()) << bad;
}

TEST(Portal, RequestOptions) {
  PickRequest save = PickRequest::save("Export spreadsheet", "Export", "Budget.xlsx")
                         .thread_name("tabrin-portal-export")
                         .filter(FileFilter("Excel workbook").glob("*.xlsx"));
  EXPECT_TRUE(save.saving());
  EXPECT_EQ(save.suggested_name(), "Budget.xlsx");
  ASSERT_EQ(save.filters().size(), 1u);
  EXPECT_EQ(save.filters()[0].patterns(), std::vector<std::string>{"*.xlsx"});
  PickRequest open = PickRequest::open("Import spreadsheet", "Import").filter(FileFilter("CSV").glob("*.csv")).all_files();
  EXPECT_FALSE(open.saving());
  ASSERT_EQ(open.filters().size(), 2u);
  EXPECT_EQ(open.filters()[1].label(), "All files");
  EXPECT_EQ(open.filters()[1].patterns(), std::vector<std::string>{"*"});
}

// Whatever fails on the request's thread, thrown failures included, comes back as its answer
// instead of ending the program or leaving the caller without one.
TEST(Portal, AFailureOnTheRequestThreadIsItsAnswer) {
  const struct {
    PickRequest::Asker ask;
    const char* message;
  } cases[] = {
      {[](const PickRequest&) -> PickAnswer { throw std::runtime_error("bus exploded"); },
       "the file chooser failed: bus exploded"},
      {[](const PickRequest&) -> PickAnswer { throw std::bad_alloc(); }, "the file chooser failed: out of memory"},
      {[](const PickRequest&) -> PickAnswer { throw 7; }, "the file chooser failed: unexpected failure"},
      {[](const PickRequest& r) -> PickAnswer { return answer::Chosen{r.title()}; }, nullptr},
  };
  for (const auto& c : cases) {
    PickReceiver receiver = PickRequest::open("/tmp/x.csv", "Import").send_with(c.ask);
    PickAnswer a = receiver.try_receive();
    for (int i = 0; i < 3000 && std::holds_alternative<answer::Pending>(a); ++i) {
      std::this_thread::sleep_for(10ms);
      a = receiver.try_receive();
    }
    if (!c.message) {
      ASSERT_TRUE(std::holds_alternative<answer::Chosen>(a));
      EXPECT_EQ(std::get<answer::Chosen>(a).path, std::filesystem::path("/tmp/x.csv"));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<answer::Failed>(a)) << c.message;
    EXPECT_EQ(std::get<answer::Failed>(a).message, c.message);
  }
}

// Answers OpenFile and SaveFile by the request's title: "pick" chooses a file, "cancel" cancels,
// anything else fails.
struct FakePortal {
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::string last_filters;  // "label:pattern;..." of the last request

  static int handle(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<FakePortal*>(userdata);
    const char *parent = nullptr, *title = nullptr;
    sd_bus_message_read(m, "ss", &parent, &title);
    std::string token, filters;
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      if (std::strcmp(key, "handle_token") == 0) {
        const char* t = nullptr;
        sd_bus_message_read(m, "v", "s", &t);
        token = t;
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
    self->last_filters = filters;
    std::string sender = sd_bus_message_get_sender(m) + 1;
    for (char& c : sender)
      if (c == '.') c = '_';
    std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    sd_bus_reply_method_return(m, "o", path.c_str());

    sd_bus_message* signal = nullptr;
    sd_bus_message_new_signal(self->bus, &signal, path.c_str(), "org.freedesktop.portal.Request", "Response");
    std::string t = title;
    sd_bus_message_append(signal, "u", t == "pick" ? 0u : t == "cancel" ? 1u : 2u);
    sd_bus_message_open_container(signal, 'a', "{sv}");
    if (t == "pick") {
      sd_bus_message_open_container(signal, 'e', "sv");
      sd_bus_message_append(signal, "s", "uris");
      sd_bus_message_open_container(signal, 'v', "as");
      sd_bus_message_append(signal, "as", 1, "file:///tmp/Q1%20data.csv");
      sd_bus_message_close_container(signal);
      sd_bus_message_close_container(signal);
    }
    sd_bus_message_close_container(signal);
    sd_bus_send(self->bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return 1;
  }

  static bool fail(const char* what, int r) {
    ADD_FAILURE() << "stand-in portal: " << what << ": " << std::strerror(-r);
    return false;
  }
  bool start() {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", handle, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SaveFile", "ssa{sv}", "o", handle, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    int r = sd_bus_open_user(&bus);
    if (r < 0) return fail("open", r);
    const char* unique = nullptr;
    r = sd_bus_get_unique_name(bus, &unique);  // waits until the connection is up
    if (r < 0) return fail("connect", r);
    r = sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
                                 vtable, this);
    if (r < 0) return fail("vtable", r);
    r = sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0);
    if (r < 0) return fail("name", r);
    thread = std::thread([this] {
      while (!stop) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        if (r == 0) sd_bus_wait(bus, 100000);
      }
    });
    return true;
  }
  ~FakePortal() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (slot) sd_bus_slot_unref(slot);
    if (bus) sd_bus_flush_close_unref(bus);
  }
};

class PortalBus : public ::testing::Test {
 protected:
  void SetUp() override {
    auto daemon = test_process::spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {});
    if (!daemon) GTEST_SKIP() << "dbus-daemon cannot be started";
    daemon_ = daemon->pid;
    // The daemon's output stays open until the end: it logs there, and a closed pipe would end it.
    daemon_out_ = daemon->out_fd;
    auto address = test_process::read_line(daemon->out_fd, 30s);
    if (!address || address->empty()) GTEST_SKIP() << "dbus-daemon gave no address";
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (old) old_address_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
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
  }
  static PickAnswer wait(PickReceiver& receiver) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    PickAnswer a = receiver.try_receive();
    while (std::holds_alternative<answer::Pending>(a) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      a = receiver.try_receive();
    }
    return a;
  }
  pid_t daemon_ = -1;
  int daemon_out_ = -1;
  std::optional<std::string> old_address_;
};

TEST_F(PortalBus, WithoutAPortalTheRequestFails) {
  PickReceiver receiver = PickRequest::open("pick", "Import").send();
  PickAnswer a = wait(receiver);
  ASSERT_TRUE(std::holds_alternative<answer::Failed>(a));
  EXPECT_TRUE(std::get<answer::Failed>(a).message.starts_with("the desktop file chooser is not available: "))
      << std::get<answer::Failed>(a).message;
  EXPECT_TRUE(std::holds_alternative<answer::Disconnected>(receiver.try_receive()));
}

TEST_F(PortalBus, ChosenCancelledAndFailedAnswers) {
  FakePortal portal;
  ASSERT_TRUE(portal.start());
  PickReceiver chosen = PickRequest::open("pick", "Import")
                            .thread_name("tabrin-portal-import")
                            .filter(FileFilter("CSV").glob("*.csv"))
                            .all_files()
                            .send();
  PickAnswer a = wait(chosen);
  ASSERT_TRUE(std::holds_alternative<answer::Chosen>(a));
  EXPECT_EQ(std::get<answer::Chosen>(a).path, std::filesystem::path("/tmp/Q1 data.csv"));
  EXPECT_EQ(portal.last_filters, "CSV:*.csv;All files:*;");

  PickReceiver cancelled = PickRequest::save("cancel", "Export", "Budget.csv").send();
  EXPECT_TRUE(std::holds_alternative<answer::Cancelled>(wait(cancelled)));
  PickReceiver failed = PickRequest::open("other", "Import").send();
  a = wait(failed);
  ASSERT_TRUE(std::holds_alternative<answer::Failed>(a));
  EXPECT_EQ(std::get<answer::Failed>(a).message, "the file chooser closed without a choice");
}

}  // namespace
