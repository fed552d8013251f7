#include "worker/named_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

namespace worker {

namespace {

thread_local std::string full_name;

}  // namespace

std::string os_thread_name(std::string_view name) {
  constexpr std::size_t limit = 15;
  if (name.size() <= limit) return std::string(name);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

std::expected<void, std::string> spawn_named(std::string name, std::move_only_function<void()> body) {
  try {
    std::thread thread([name = std::move(name), body = std::move(body)]() mutable {
      full_name = name;
      pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
      body();
    });
    thread.detach();
    return {};
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
}

const std::string& current_thread_name() { return full_name; }

}  // namespace worker
