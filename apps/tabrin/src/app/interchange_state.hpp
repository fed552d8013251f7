// What the application keeps of the running import or export: the worker's result channel, the
// generation it answers, the result held for a client's go-ahead.
#pragma once

#include <cstdint>
#include <optional>

#include "interchange/job.hpp"
#include "worker/channel.hpp"
#include "worker/named_thread.hpp"

namespace tabrin::app {

struct InterchangeState {
  std::optional<worker::Receiver<interchange::InterchangeResult>> receiver;  // present while a job runs
  std::optional<std::uint64_t> pending_generation;
  std::uint64_t generation_counter = 0;
  // The running job was cancelled: its result is dropped (an export's file removed) on arrival.
  bool cancelled = false;
  // A client's import or export, finished and waiting for the client's go-ahead.
  std::optional<interchange::InterchangeResult> held;
  // How the worker thread is started (tests pass one that refuses).
  worker::StartDetached start_thread = worker::start_detached;
};

}  // namespace tabrin::app
