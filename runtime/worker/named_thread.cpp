#include "worker/named_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <new>
#include <thread>

#include "common/utf8.hpp"

namespace worker {

namespace {

thread_local std::string full_name;

}  // namespace

std::string os_thread_name(std::string_view name) {
  constexpr std::size_t limit = 15;
  return std::string(common::utf8_prefix(name, limit));
}

void start_detached(std::move_only_function<void()> run) { std::thread(std::move(run)).detach(); }

std::expected<void, std::string> spawn_named(std::string name, std::move_only_function<void()> body,
                                             StartDetached start) {
  try {
    start([name = std::move(name), body = std::move(body)]() mutable noexcept {
      try {
        full_name = name;
        pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
        body();
      } catch (const std::exception& error) {
        // The body should have reported its own failure; all that is left is to say so.
        std::fprintf(stderr, "worker %s ended by an uncaught failure: %s\n", name.c_str(), error.what());
      } catch (...) {
        std::fprintf(stderr, "worker %s ended by an uncaught failure\n", name.c_str());
      }
      // The body's captures (a channel's sending end among them) go before the thread ends.
      body = nullptr;
    });
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

const std::string& current_thread_name() { return full_name; }

}  // namespace worker
