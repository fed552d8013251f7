// The state of clients' requests that do not edit the document, and of the File menu's file
// chooser: what the operation protocol keeps between calls, the import or export waiting to start
// with a path, the completion waiting to be collected, and the sheet or cell to reveal next frame.
// The protocol's steps are operation_protocol's; this part owns what they work on and hands the
// frame update what is due, so that the application object only routes.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/operation_protocol.hpp"
#include "common/error.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::app {

// A sheet or a cell to reveal on the next frame (from the operation protocol).
struct PendingReveal {
  std::string sheet_id;
  std::optional<model::CellPos> cell;  // none: the sheet itself (A1)
};

class ClientOperations {
 public:
  // The runtime's three calls, served by the protocol over this part's state.
  vorn_ui::operation::DecodeResult decode(OperationHost& host, vorn_actions::OperationKind requested,
                                          const vorn_actions::EncodedAction& encoded);
  vorn_ui::operation::StartResult start(OperationHost& host, const InvocationId& id,
                                        vorn_actions::OperationKind requested,
                                        const vorn_actions::EncodedAction& encoded);
  std::optional<Completion> cancel(OperationHost& host, const InvocationId& id, bool cancel);

  // Opens the chooser for the File menu (after the busy rule; the busy message if refused).
  [[nodiscard]] common::Result<void> choose(OperationHost& host, Direction direction,
                                            InterchangeFormat format);
  bool chooser_open() const { return state_.chooser.has_value(); }
  // The chooser's answer, without waiting: a chosen path to start the job with.
  std::optional<ChosenPath> take_chosen_path(OperationHost& host);

  // An import or export asked for with a path, taken to start its job: from here on the client
  // waits for that job's end. None when no such request waits.
  std::optional<ChosenPath> take_path_request();
  // A client's import or export is in flight (its result is held for the client's go-ahead).
  bool client_waiting() const { return state_.host_operation.has_value(); }
  // Records the end of the client's import or export for the runtime to collect; nothing without
  // one. A failure's message, or a success's notice, is the completion's.
  void complete(common::Result<std::string> outcome);
  // The client gave the go-ahead for its held result since the last call.
  bool take_go_ahead();

  void set_reveal(std::string sheet_id, std::optional<model::CellPos> cell);
  std::optional<PendingReveal> take_reveal() { return std::exchange(reveal_, std::nullopt); }

  const OperationState& state() const { return state_; }
  const std::optional<PendingReveal>& pending_reveal() const { return reveal_; }

 private:
  OperationState state_;
  std::optional<PendingReveal> reveal_;
};

}  // namespace tabrin::app
