// What the application keeps of the running import or export: the worker's result channel, the
// generation it answers, the result held for a client's go-ahead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "actions/action.hpp"
#include "automerge/document.hpp"
#include "common/error.hpp"
#include "interchange/job.hpp"
#include "persistence/workbook_path.hpp"
#include "vorn_actions/encoded_action.hpp"
#include "worker/channel.hpp"
#include "worker/named_thread.hpp"

namespace tabrin::app {

// A large import's ImportSheets action built, encoded, validated and written on a worker thread
// into a fork of the document (under the document's own actor), for the window to take over.
struct BuiltImport {
  actions::TabrinAction action;
  vorn_actions::EncodedAction encoded;
  std::uint64_t cell_count = 0;
  automerge::Document written;  // the fork with the action applied and committed
};
struct ImportApplyResult {
  // The grids come back so that the import can be applied on the window's thread after all, when
  // the document moved on meanwhile.
  std::vector<interchange::InterchangeSheet> sheets;
  // The built import, or the refusal's text (the document is then left as it was).
  common::Result<BuiltImport> built = common::make_error(std::string());
};
struct ImportApply {
  worker::Receiver<ImportApplyResult> receiver;
  std::vector<automerge::ChangeHash> base;  // the heads the fork was taken at
  interchange::InterchangeResult result;    // the finished job (its outcome moved to the worker)
};

struct InterchangeState {
  std::optional<worker::Receiver<interchange::InterchangeResult>> receiver;  // present while a job runs
  std::optional<std::uint64_t> pending_generation;
  std::uint64_t generation_counter = 0;
  // The running job was cancelled: its result is dropped (an export's file removed) on arrival.
  bool cancelled = false;
  // A client's import or export, finished and waiting for the client's go-ahead.
  std::optional<interchange::InterchangeResult> held;
  // A large import being written on its worker thread; the job stays busy until it is applied.
  std::optional<ImportApply> applying;
  // How the worker thread is started (tests pass one that refuses).
  worker::StartDetached start_thread = worker::start_detached;
  // The workbook file, which no export may write over (tests pass their own).
  std::function<std::optional<std::filesystem::path>()> workbook_path = [] {
    return persistence::workbook_path();
  };
};

}  // namespace tabrin::app
