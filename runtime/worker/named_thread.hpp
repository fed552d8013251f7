// Detached worker threads with names. Linux keeps at most 15 bytes of a thread's name, so the OS
// sees the name cut to 15 bytes while the full name stays readable from inside the thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace worker {

// Starts `body` on a new detached thread called `name`. The error is the system's reason.
std::expected<void, std::string> spawn_named(std::string name, std::move_only_function<void()> body);

// The full name given to spawn_named for the calling thread; empty on other threads.
const std::string& current_thread_name();

// The name as the OS keeps it: at most 15 bytes, never cutting a UTF-8 sequence in half.
std::string os_thread_name(std::string_view name);

}  // namespace worker
