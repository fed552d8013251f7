// Detached worker threads with names. Linux keeps at most 15 bytes of a thread's name, so the OS
// sees the name cut to 15 bytes while the full name stays readable from inside the thread.
//
// A worker never takes the program down: whatever its body throws is caught at the thread's top
// and the thread ends quietly. A body that owns the sending end of a channel drops it on the way
// out, so the receiver learns that the worker ended without a result.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace worker {

// Starts `run` on a new thread that nobody joins; throws (std::system_error, std::bad_alloc) when
// the system refuses a thread. Tests pass one that refuses.
using StartDetached = void (*)(std::move_only_function<void()> run);

// The system's thread start.
void start_detached(std::move_only_function<void()> run);

// Starts `body` on a new detached thread called `name`. The error is the system's reason; the body
// is then destroyed without running.
std::expected<void, std::string> spawn_named(std::string name, std::move_only_function<void()> body,
                                             StartDetached start = start_detached);

// The full name given to spawn_named for the calling thread; empty on other threads.
const std::string& current_thread_name();

// The name as the OS keeps it: at most 15 bytes, never cutting a UTF-8 sequence in half.
std::string os_thread_name(std::string_view name);

}  // namespace worker
