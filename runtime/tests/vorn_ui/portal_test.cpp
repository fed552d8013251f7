// The file chooser against a stand-in portal on a private session bus.
#include "vorn_ui/portal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <stdexcept>

#include "testkit/fake_portal.hpp"
#include "testkit/peers.hpp"
#include "testkit/wait.hpp"

namespace {

using namespace vorn_ui::portal;
using namespace std::chrono_literals;

TEST(Portal, FileUris) {
  // Accepts only file URIs whose host is empty or localhost, and decodes percent escapes byte for
  // byte. Other schemes or hosts, short or non-hex escapes, an escaped NUL, and plain paths all
  // give an empty optional.
  EXPECT_EQ(path_from_file_uri("file:///home/a/b.csv"), std::filesystem::path("/home/a/b.csv"));
  EXPECT_EQ(path_from_file_uri("file:///tmp/Q1%20budget%E2%82%AC.xlsx"), std::filesystem::path("/tmp/Q1 budget\xE2\x82\xAC.xlsx"));
  EXPECT_EQ(path_from_file_uri("file://localhost/x"), std::filesystem::path("/x"));
  for (const char* bad : {"http://x/y", "file://host/x", "file:///a%2", "file:///a%zz", "file:///a%00b", "/plain"})
    EXPECT_FALSE(path_from_file_uri(bad).has_value()) << bad;
}

TEST(Portal, RequestOptions) {
  // Builder calls return the request, so they chain; all_files appends an "All files" filter with
  // pattern "*" after any others.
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
  // Each case replaces the Asker run on the request thread. A standard exception, bad_alloc and a
  // thrown non-exception each map to their own Failed message. The last case returns the title as
  // the path, showing that the asker's return value is the answer.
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
    // Takes the first reply, then polls only while it is still Pending.
    PickAnswer a = receiver.try_receive();
    tabrin::testkit::wait_until(
        [&] {
          if (std::holds_alternative<answer::Pending>(a)) a = receiver.try_receive();
          return !std::holds_alternative<answer::Pending>(a);
        },
        120s);
    if (!c.message) {
      ASSERT_TRUE(std::holds_alternative<answer::Chosen>(a));
      EXPECT_EQ(std::get<answer::Chosen>(a).path, std::filesystem::path("/tmp/x.csv"));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<answer::Failed>(a)) << c.message;
    EXPECT_EQ(std::get<answer::Failed>(a).message, c.message);
  }
}

class PortalBus : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Starts a private session bus; on failure `why` holds the reason, which goes to
    // TABRIN_NEED_PEER only when no bus started.
    bus_ = tabrin::testkit::SessionBus::start(&why);
    TABRIN_NEED_PEER(bus_ ? std::nullopt : std::optional<std::string>(why));
  }
  // Ends the private bus after each test.
  void TearDown() override { bus_.reset(); }
  static PickAnswer wait(PickReceiver& receiver) {
    PickAnswer a = receiver.try_receive();
    tabrin::testkit::wait_until(
        [&] {
          if (std::holds_alternative<answer::Pending>(a)) a = receiver.try_receive();
          return !std::holds_alternative<answer::Pending>(a);
        },
        120s);
    return a;
  }
  std::optional<tabrin::testkit::SessionBus> bus_;
};

// Answers by the request's title: "pick" chooses a file, "cancel" cancels, anything else fails.
tabrin::testkit::FakePortal::Answer by_title(const tabrin::testkit::FakePortal::Request& r) {
  if (r.title == "pick") return tabrin::testkit::FakePortal::chosen("file:///tmp/Q1%20data.csv");
  if (r.title == "cancel") return tabrin::testkit::FakePortal::cancelled();
  // Any other title gets this reply, which the request reports as closed without a choice, as
  // ChosenCancelledAndFailedAnswers checks.
  return {2, {}};
}

// No portal is started on the bus, so the request fails. After its single answer, the receiver
// reports Disconnected.
TEST_F(PortalBus, WithoutAPortalTheRequestFails) {
  PickReceiver receiver = PickRequest::open("pick", "Import").send();
  PickAnswer a = wait(receiver);
  ASSERT_TRUE(std::holds_alternative<answer::Failed>(a));
  EXPECT_TRUE(std::get<answer::Failed>(a).message.starts_with("the desktop file chooser is not available: "))
      << std::get<answer::Failed>(a).message;
  EXPECT_TRUE(std::holds_alternative<answer::Disconnected>(receiver.try_receive()));
}

TEST_F(PortalBus, ChosenCancelledAndFailedAnswers) {
  tabrin::testkit::FakePortal portal;
  portal.answer_with(by_title);
  std::string why;
  ASSERT_TRUE(portal.start(&why)) << why;
  PickReceiver chosen = PickRequest::open("pick", "Import")
                            .thread_name("tabrin-portal-import")
                            .filter(FileFilter("CSV").glob("*.csv"))
                            .all_files()
                            .send();
  PickAnswer a = wait(chosen);
  ASSERT_TRUE(std::holds_alternative<answer::Chosen>(a));
  EXPECT_EQ(std::get<answer::Chosen>(a).path, std::filesystem::path("/tmp/Q1 data.csv"));
  // The portal receives each filter as label:patterns, in request order.
  EXPECT_EQ(portal.last_request().filters, "CSV:*.csv;All files:*;");

  PickReceiver cancelled = PickRequest::save("cancel", "Export", "Budget.csv").send();
  EXPECT_TRUE(std::holds_alternative<answer::Cancelled>(wait(cancelled)));
  PickReceiver failed = PickRequest::open("other", "Import").send();
  a = wait(failed);
  ASSERT_TRUE(std::holds_alternative<answer::Failed>(a));
  EXPECT_EQ(std::get<answer::Failed>(a).message, "the file chooser closed without a choice");
}

}  // namespace
