/*
 * Tests the worker building blocks: a one-slot channel between a sender and a receiver, threads
 * started under a name, and the text a worker reports for a caught failure. Channel results are
 * variants of a message, Empty or Disconnected, and dropping either end shows up on the other. The
 * thread tests pass the sender into the thread's body, so the receiver learns both what the thread
 * saw and when its body, with that sender, is gone. A replaceable start function lets a test make
 * thread creation fail.
 */
#include <pthread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "worker/channel.hpp"
#include "worker/failure.hpp"
#include "worker/named_thread.hpp"
#include "testkit/wait.hpp"

namespace {

// Polls try_receive every 2 ms for up to 120 s; if nothing arrives in time it returns Empty, which
// the callers' checks then reject.
template <class T>
worker::Received<T> wait_for_message(worker::Receiver<T>& receiver) {
  worker::Received<T> got = worker::Empty{};
  tabrin::testkit::wait_until(
      [&] {
        got = receiver.try_receive();
        return !std::holds_alternative<worker::Empty>(got);
      },
      std::chrono::seconds(120), std::chrono::milliseconds(2));
  return got;
}

TEST(Channel, DeliversOneMessageThenReportsDisconnection) {
  auto [sender, receiver] = worker::make_channel<std::string>();
  EXPECT_TRUE(std::holds_alternative<worker::Empty>(receiver.try_receive()));
  EXPECT_TRUE(sender.send("first"));
  // The first message is still unreceived, so with one slot the second send is refused.
  EXPECT_FALSE(sender.send("second")) << "capacity is one";
  {
    // Moving the sender into a scoped variable destroys it here, before the receive: the queued
    // message still comes first, and only then Disconnected.
    auto gone = std::move(sender);
  }
  auto got = receiver.try_receive();
  ASSERT_TRUE(std::holds_alternative<std::string>(got));
  EXPECT_EQ(std::get<std::string>(got), "first");
  EXPECT_TRUE(std::holds_alternative<worker::Disconnected>(receiver.try_receive()));
}

TEST(Channel, SendToDroppedReceiverFails) {
  auto [sender, receiver] = worker::make_channel<int>();
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(1));
}

TEST(NamedThread, OsNameIsCutTo15BytesAndFullNameIsKept) {
  EXPECT_EQ(worker::os_thread_name("tabrin-persistence-load"), "tabrin-persiste");
  EXPECT_EQ(worker::os_thread_name("short"), "short");
  // "tabrin-a" is 8 bytes and each "ä" is 2, so three of them make 14 bytes; a fourth would make
  // 16, past the 15-byte limit.
  EXPECT_EQ(worker::os_thread_name("tabrin-aääääää"), "tabrin-aäää") << "never half a character";

  struct Seen {
    std::string full;
    std::string os;
  };
  auto [sender, receiver] = worker::make_channel<Seen>();
  auto started = worker::spawn_named("tabrin-persistence-save", [tx = std::move(sender)]() mutable {
    char os[16] = {};
    // 16 bytes holds the 15-byte name plus its terminating NUL.
    pthread_getname_np(pthread_self(), os, sizeof os);
    tx.send(Seen{worker::current_thread_name(), os});
  });
  ASSERT_TRUE(started.has_value()) << started.error();
  auto got = wait_for_message(receiver);
  ASSERT_TRUE(std::holds_alternative<Seen>(got));
  EXPECT_EQ(std::get<Seen>(got).full, "tabrin-persistence-save");
  EXPECT_EQ(std::get<Seen>(got).os, "tabrin-persiste");
}

TEST(NamedThread, WorkerEndingWithoutSendingDisconnects) {
  auto [sender, receiver] = worker::make_channel<int>();
  // The empty body still owns the sender, and destroying it when the body ends is what disconnects
  // the receiver.
  ASSERT_TRUE(worker::spawn_named("tabrin-test", [tx = std::move(sender)]() mutable {}).has_value());
  EXPECT_TRUE(std::holds_alternative<worker::Disconnected>(wait_for_message(receiver)));
}

// A body that throws ends its thread quietly: the program goes on, and the receiver learns that
// the worker ended without a result.
TEST(NamedThread, FailureThrownByABodyEndsOnlyItsThread) {
  // A standard exception, an allocation failure and a thrown int, so catching covers non-exception
  // types too.
  const std::function<void()> raises[] = {
      [] { throw std::runtime_error("broken"); },
      [] { throw std::bad_alloc(); },
      [] { throw 7; },
  };
  for (const auto& raise : raises) {
    auto [sender, receiver] = worker::make_channel<int>();
    ASSERT_TRUE(worker::spawn_named("tabrin-test", [tx = std::move(sender), raise]() mutable { raise(); }).has_value());
    EXPECT_TRUE(std::holds_alternative<worker::Disconnected>(wait_for_message(receiver)));
  }
}

// A thread the system refuses: spawn_named reports the reason and drops the body unrun.
TEST(NamedThread, ThreadThatCannotStartIsAnError) {
  // Each start function throws instead of starting a thread, standing in for the system refusing
  // one.
  const struct {
    worker::StartDetached start;
    const char* message;
  } cases[] = {
      {[](std::move_only_function<void()>) { throw std::system_error(EAGAIN, std::generic_category()); },
       "Resource temporarily unavailable"},
      {[](std::move_only_function<void()>) { throw std::bad_alloc(); }, "out of memory"},
  };
  for (const auto& c : cases) {
    auto [sender, receiver] = worker::make_channel<int>();
    bool ran = false;
    auto started = worker::spawn_named(
        "tabrin-test", [tx = std::move(sender), &ran]() mutable { ran = true; }, c.start);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), c.message);
    EXPECT_FALSE(ran);
    // Checked at once with no waiting: the unrun body, and the sender it held, are already gone
    // when spawn_named returns.
    EXPECT_TRUE(std::holds_alternative<worker::Disconnected>(receiver.try_receive()));
  }
}

// What a worker hands back for a failure caught at its top: every kind of throw has a text.
TEST(Failure, EveryThrowIsDescribed) {
  // An exception whose what() is empty gets the same generic text as a thrown int.
  struct EmptyText : std::exception {
    const char* what() const noexcept override { return ""; }
  };
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { throw std::bad_alloc(); }, "out of memory"},
      {[] { throw std::runtime_error("column writer broke"); }, "column writer broke"},
      {[] { throw EmptyText(); }, "unexpected failure"},
      {[] { throw 42; }, "unexpected failure"},
  };
  for (const auto& [raise, text] : cases) {
    std::string described;
    try {
      raise();
    } catch (...) {
      // Must be called inside the catch block, where the exception is still the one being handled.
      described = worker::describe_current_exception();
    }
    EXPECT_EQ(described, text);
  }
}

}  // namespace
