// The worker pool: tasks handed over and waited for, and work split into parts, with and without
// threads, with failures, and with waits inside the pool's own tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "testkit/wait.hpp"
#include "worker/pool.hpp"

namespace {

using namespace std::chrono_literals;

// Every part runs exactly once, with or without workers, and however many parts there are.
TEST(Pool, RunsEachPartOnce) {
  for (const std::size_t limit : {0u, 1u, 3u}) {
    worker::Pool pool(limit);
    for (const std::size_t parts : {0u, 1u, 2u, 7u, 64u, 1000u}) {
      std::vector<std::atomic<int>> runs(parts);
      pool.run(parts, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < parts; ++i) ASSERT_EQ(runs[i].load(), 1) << limit << " " << parts << " " << i;
    }
  }
}

// A part's exception reaches the caller once every part has run; the pool stays usable. A part
// that runs a job itself, and two callers at once, each finish.
TEST(Pool, HandsBackExceptionsAndNeverWaitsOnItself) {
  for (const int watch : {0, 100}) {
    worker::Pool pool(3, watch);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.run(16,
                          [&](std::size_t i) {
                            ran.fetch_add(1);
                            if (i % 5 == 3) throw std::runtime_error("part failed");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 16);

    std::atomic<int> inner{0};
    pool.run(4, [&](std::size_t) { pool.run(8, [&](std::size_t) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 32);

    std::atomic<int> both{0};
    std::thread other([&] {
      for (int k = 0; k < 50; ++k) pool.run(6, [&](std::size_t) { both.fetch_add(1); });
    });
    for (int k = 0; k < 50; ++k) pool.run(6, [&](std::size_t) { both.fetch_add(1); });
    other.join();
    EXPECT_EQ(both.load(), 2 * 50 * 6);
  }
}

// The caller and a worker run parts at the same time: two parts that each wait for the other to
// begin finish only when a second thread takes one.
TEST(Pool, PartsRunOnTheWorkersToo) {
  worker::Pool pool(1);
  std::atomic<int> begun{0};
  std::atomic<bool> met[2] = {false, false};
  std::thread::id ids[2];
  pool.run(2, [&](std::size_t i) {
    ids[i] = std::this_thread::get_id();
    begun.fetch_add(1);
    met[i] = tabrin::testkit::wait_until([&] { return begun.load() == 2; }, 60s, 1ms);
  });
  EXPECT_TRUE(met[0] && met[1]);
  EXPECT_NE(ids[0], ids[1]);
}

// A task runs on a worker without anyone waiting; waiting hands back what it threw, once.
TEST(Pool, SubmittedTasksRunOnAWorkerAndReportTheirFailure) {
  worker::Pool pool(2);
  std::atomic<bool> ran{false};
  std::thread::id where;
  worker::Job job = pool.submit([&] {
    where = std::this_thread::get_id();
    ran = true;
  });
  ASSERT_TRUE(job.started());
  EXPECT_TRUE(tabrin::testkit::wait_until([&] { return ran.load(); }, 60s, 1ms));
  EXPECT_FALSE(job.wait());
  EXPECT_NE(where, std::this_thread::get_id());

  worker::Job failing = pool.submit([] { throw std::runtime_error("task failed"); });
  const std::exception_ptr failure = failing.wait();
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
  EXPECT_FALSE(failing.wait()) << "a job is waited for once";
}

// Without a free worker the waiter runs the task itself: on a pool of no threads, and on a pool
// whose every worker waits for tasks it handed to the same pool. A job dropped unwaited still runs.
TEST(Pool, WaitersRunTasksNoWorkerTook) {
  {
    worker::Pool none(0);
    std::thread::id where;
    worker::Job job = none.submit([&] { where = std::this_thread::get_id(); });
    EXPECT_FALSE(job.wait());
    EXPECT_EQ(where, std::this_thread::get_id());
  }
  {
    worker::Pool pool(2);
    std::atomic<int> leaves{0};
    std::vector<worker::Job> outer;
    for (int k = 0; k < 6; ++k) {
      outer.push_back(pool.submit([&] {
        std::vector<worker::Job> inner;
        for (int j = 0; j < 4; ++j) inner.push_back(pool.submit([&] { leaves.fetch_add(1); }));
        for (worker::Job& job : inner) EXPECT_FALSE(job.wait());
      }));
    }
    for (worker::Job& job : outer) EXPECT_FALSE(job.wait());
    EXPECT_EQ(leaves.load(), 6 * 4);
  }
  {
    worker::Pool pool(1);
    std::atomic<int> ran{0};
    for (int k = 0; k < 5; ++k) (void)pool.submit([&] { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 5);
  }
}

}  // namespace
