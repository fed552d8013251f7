// The operation protocol: requests that do not edit the document, handed over at once (decode)
// or run over time (start, then settled by cancel_operation, which cancels, gives the go-ahead or
// collects the completion). Navigation is served at once; import and export are the only
// long-running requests, and at most one of them exists at a time, whichever way it was asked
// for (an operation, with or without a path, or a File menu entry opening the chooser).
//
// A file chooser belongs to the request that opened it: its answer or its cancel settles that
// request only, never another one.
//
// The state lives in ClientOperations (client_operations.hpp); what the protocol does to the rest of the
// application goes through OperationHost, so the protocol is tested without a window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "actions/operation.hpp"
#include "app/commands.hpp"
#include "common/error.hpp"
#include "model/cell_ref.hpp"
#include "vorn_actions/action_spec.hpp"
#include "vorn_actions/encoded_action.hpp"
#include "vorn_ui/operation.hpp"
#include "vorn_ui/portal.hpp"

namespace tabrin::app {

using vorn_ui::operation::Completion;
using vorn_ui::operation::InvocationId;

inline constexpr std::string_view kBusyMessage = "a spreadsheet import or export is already in progress";
inline constexpr std::string_view kCancelledStatus = "Spreadsheet operation cancelled";
inline constexpr std::string_view kCancelledMessage =
    "spreadsheet operation cancelled before it changed data or files";

// An import or export with a path, waiting for update to start its job.
struct PendingOperationRequest {
  InvocationId id{};
  actions::TabrinOperation operation;
};

// An open file chooser: its answer, what it was opened for, and the request it belongs to (none
// when the File menu opened it).
struct ChooserChannel {
  vorn_ui::portal::PickReceiver receiver;
  Direction direction = Direction::Import;
  InterchangeFormat format = InterchangeFormat::Csv;
  std::optional<InvocationId> owner;
};

struct OperationState {
  std::optional<PendingOperationRequest> pending_request;
  std::optional<InvocationId> host_operation;  // a host-dispatched import or export in flight
  std::optional<InvocationId> go_ahead;        // the host asked for the held result
  std::optional<Completion> held_completion;   // the outcome waiting to be collected
  std::optional<ChooserChannel> chooser;
};

// What the protocol needs from the application.
class OperationHost {
 public:
  virtual ~OperationHost() = default;
  // An interchange job or its result exists (a channel, a running job or a held result).
  virtual bool interchange_busy() const = 0;
  // Sends a file chooser request for the direction and format; its answer comes on the receiver.
  virtual vorn_ui::portal::PickReceiver send_chooser(Direction direction, InterchangeFormat format) = 0;
  virtual void open_command_palette() = 0;
  virtual void toggle_formula_view() = 0;
  // Selects a cell (inside the grid) of the active sheet and scrolls it into view, after committing
  // an open cell edit. False, and nothing moves, when that edit was refused (its refusal is the
  // status).
  virtual bool select_cell(model::CellPos cell) = 0;
  virtual void set_status(std::string status) = 0;
  virtual bool sheet_exists(std::string_view sheet_id) const = 0;
  // Stores the sheet (and cell) for update to reveal, replacing any earlier one.
  virtual void set_pending_reveal(std::string sheet_id, std::optional<model::CellPos> cell) = 0;
  // Cancels the running interchange job (its result is dropped when it arrives) and drops a
  // held result (removing a finished export's temporary file).
  virtual void discard_interchange() = 0;
};

// Whether an import or export may not start now (the busy rule).
bool interchange_in_progress(const OperationState& state, const OperationHost& host);

// Opens the chooser for an import or export on behalf of `owner` (none: the File menu), after
// the busy rule; the busy message when another import or export is in progress.
[[nodiscard]] common::Result<void> open_chooser(OperationState& state, OperationHost& host,
                                                Direction direction, InterchangeFormat format,
                                                std::optional<InvocationId> owner);

vorn_ui::operation::DecodeResult decode_operation(OperationState& state, OperationHost& host,
                                                  vorn_actions::OperationKind requested,
                                                  const vorn_actions::EncodedAction& encoded,
                                                  std::optional<InvocationId> owner = std::nullopt);

vorn_ui::operation::StartResult start_operation(OperationState& state, OperationHost& host,
                                                const InvocationId& id,
                                                vorn_actions::OperationKind requested,
                                                const vorn_actions::EncodedAction& encoded);

std::optional<Completion> cancel_operation(OperationState& state, OperationHost& host,
                                           const InvocationId& id, bool cancel);

// The chooser's answer, taken without waiting. A chosen path comes back for update to start the
// job with; a cancel, failure or disconnection settles the chooser's own request (if any) and
// nothing else.
struct ChosenPath {
  Direction direction = Direction::Import;
  InterchangeFormat format = InterchangeFormat::Csv;
  std::filesystem::path path;
  std::optional<InvocationId> owner;
};
std::optional<ChosenPath> poll_chooser(OperationState& state, OperationHost& host);

// The direction and format of an import or export operation; none for the others.
std::optional<std::pair<Direction, InterchangeFormat>> interchange_of(const actions::TabrinOperation& op);

}  // namespace tabrin::app
