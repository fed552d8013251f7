// Failures inside the store: an allocation that fails anywhere in a load (on the loading thread
// or a worker) is an error value; in a save it reaches the caller as std::bad_alloc and leaves
// the document intact. And the program may exit while saves and loads run on detached threads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "automerge/document.hpp"

extern char** environ;

namespace {

// When non-zero, the allocation with this number (counted from when it was set) fails, once.
std::atomic<long> fail_allocation{0};
std::atomic<long> allocations{0};
std::atomic<bool> failed_one{false};

void* allocate(std::size_t n, std::size_t align = 0) {
  if (fail_allocation.load(std::memory_order_relaxed) != 0 &&
      allocations.fetch_add(1, std::memory_order_relaxed) + 1 == fail_allocation.load(std::memory_order_relaxed)) {
    failed_one.store(true);
    return nullptr;
  }
  if (n == 0) n = 1;
  if (align > alignof(std::max_align_t)) return std::aligned_alloc(align, (n + align - 1) / align * align);
  return std::malloc(n);
}

}  // namespace

// Every allocation of this test program goes through here, so that one can be made to fail.
// (These are the program's allocation functions: the memory is malloc's throughout.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = allocate(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = allocate(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace automerge {
namespace {

// Large enough that a load and a save use workers (checksum, verification, op columns,
// compression), with text, a list and overwrites.
Document workbook_like() {
  Document doc(ActorId(16, 0x21));
  ObjId cells = doc.put_object(ObjId::root(), "cells", ObjType::map).value();
  std::uint64_t x = 7;
  for (int i = 0; i < 20000; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    EXPECT_TRUE(doc.put(cells, std::to_string(i % 400) + "," + std::to_string(i / 400), std::to_string(x >> 20)));
  }
  ObjId text = doc.put_object(ObjId::root(), "note", ObjType::text).value();
  for (std::size_t i = 0; i < 300; ++i) EXPECT_TRUE(doc.insert(text, i, std::string(1, static_cast<char>('a' + i % 26))));
  (void)doc.commit();
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(doc.put(cells, std::to_string(i % 50) + ",0", Int{i}));
  return doc;
}

// Runs `f` with the k-th allocation failing, for k from 1 up to past the last allocation it
// makes, in steps; returns how many runs met a failed allocation.
template <class F>
int with_each_failure(long step, F f) {
  int met = 0;
  for (long k = 1;; k += step) {
    allocations = 0;
    failed_one = false;
    fail_allocation = k;
    f();
    fail_allocation = 0;
    if (!failed_one) break;  // the run made fewer than k allocations: every point was tried
    ++met;
  }
  return met;
}

TEST(StoreFailures, AnAllocationFailingInALoadIsAnError) {
  Document doc = workbook_like();
  const Bytes saved = doc.save();
  const Bytes expected = Document::load(saved).value().save();
  int errors = 0;
  // A load allocates a few hundred times (its large arrays are taken in few blocks): every 31st.
  const int met = with_each_failure(31, [&] {
    auto loaded = Document::load(saved);
    if (!loaded) {
      ++errors;
      fail_allocation = 0;
      EXPECT_EQ(loaded.error().message, "could not load the document: not enough memory");
      return;
    }
    fail_allocation = 0;
    EXPECT_TRUE(loaded->save() == expected);  // a failure the load absorbed (a worker not started)
  });
  EXPECT_GT(met, 10);
  EXPECT_GT(errors, 0);
}

// Every allocation of a save failing in turn (on the saving thread, a worker or the column
// compressor's jobs): the save throws std::bad_alloc or writes the same bytes, and the document
// saves the same afterwards.
TEST(StoreFailures, AnAllocationFailingInASaveLeavesTheDocumentIntact) {
  Document doc = workbook_like();
  const Bytes expected = doc.save();
  int thrown = 0;
  const int met = with_each_failure(3, [&] {
    try {
      Bytes b = doc.save();
      fail_allocation = 0;
      EXPECT_TRUE(b == expected);
    } catch (const std::bad_alloc&) {
      ++thrown;
    }
  });
  fail_allocation = 0;
  EXPECT_GT(met, 10);
  EXPECT_GT(thrown, 0);
  EXPECT_TRUE(doc.save() == expected);
  auto loaded = Document::load(expected);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->save() == expected);
}

// The program exits (static destructors run) while saves and loads go on in detached threads.
// Run in a child process of this test program, which must end cleanly (under the sanitizers,
// without a report).
constexpr const char* child_variable = "AUTOMERGE_EXIT_WHILE_WORKING";

TEST(StoreExit, ExitWhileSavesAndLoadsRun) {
  if (const char* delay = std::getenv(child_variable)) {
    Document doc = workbook_like();
    const Bytes saved = doc.save();
    for (int i = 0; i < 2; ++i) {
      std::thread([d = doc.fork()]() mutable {
        for (;;) (void)d.save();
      }).detach();
      std::thread([saved] {
        for (;;) (void)Document::load(saved);
      }).detach();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    std::exit(0);
  }
  const std::string self = "/proc/self/exe";
  for (const char* delay : {"5", "60", "250"}) {
    SCOPED_TRACE(std::string("exit after ") + delay + " ms");
    const std::string log = std::string(TABRIN_BINARY_DIR) + "/store_exit_child_" + delay + ".log";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.push_back(std::string(child_variable) + "=" + delay);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string filter = "--gtest_filter=StoreExit.ExitWhileSavesAndLoadsRun";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::ifstream in(log);
    const std::string err((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace automerge
