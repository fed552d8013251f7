/*
 * Decides what happens to a client's operation request. It decodes the encoded action into a
 * TabrinOperation, rejects a kind that does not match, and runs navigation operations on the host
 * at once. Imports and exports go either through a file chooser or, when a path is given, into a
 * pending request. OperationState holds the chooser channel, the pending request, the running host
 * operation, the held completion and the go-ahead. While any of these or the host's jobs are
 * active, no new interchange may start. start_operation opens the chooser, poll_chooser turns its
 * answer into a path or a settled completion, and cancel_operation hands the held completion back
 * or grants the go-ahead.
 */
#include "app/operation_protocol.hpp"

#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "actions/specs.hpp"
#include "model/text.hpp"

namespace tabrin::app {
namespace {

using actions::TabrinOperation;
using vorn_actions::OperationKind;
namespace op = vorn_ui::operation;

// The workbook grid: columns A to XFD, rows 1 to 1,048,576.
constexpr std::uint32_t kGridColumns = 16'384;
// Positions are zero-based, so the last column, XFD, is 16383 and the last row is 1048575.
constexpr std::uint32_t kGridRows = 1'048'576;

bool inside_grid(model::CellPos p) { return p.col < kGridColumns && p.row < kGridRows; }

// This builds the status or failure text for a reference that cannot be parsed or lies outside the
// grid.
std::string invalid_reference(std::string_view text) {
  return fmt::format("'{}' is not a valid cell reference", text);
}

// Returns nothing when the requested kind matches the operation's own; otherwise it returns a
// message naming both kinds.
std::optional<std::string> kind_mismatch(OperationKind requested, const TabrinOperation& operation) {
  const OperationKind actual = actions::operation_kind_of(operation);
  if (requested == actual) return std::nullopt;
  return fmt::format("operation kind {} does not match tabrin operation kind {}",
                     vorn_actions::operation_kind_text(requested),
                     vorn_actions::operation_kind_text(actual));
}

// Points at the `path` member of whichever alternative has one, and returns nullptr otherwise. The
// callers dereference it only after interchange_of has matched.
const std::optional<std::string>* path_of(const TabrinOperation& operation) {
  const std::optional<std::string>* path = nullptr;
  std::visit(
      [&](const auto& v) {
        if constexpr (requires { v.path; }) path = &v.path;
      },
      operation.value);
  return path;
}

void go_to_cell(OperationHost& host, std::string_view reference) {
  const std::string_view trimmed = model::trim_unicode_space(reference);
  // Only the text before the first ':' or space counts, so " b3:C7 " jumps to B3 and reports
  // "Jumped to B3". With neither character present, npos keeps the whole text.
  const std::string_view part = model::trim_unicode_space(trimmed.substr(0, trimmed.find_first_of(": ")));
  const auto cell = model::parse_cell_ref(part);
  if (!cell || !inside_grid(*cell)) {
    // The message quotes the whole trimmed input, not just the part that was parsed.
    host.set_status(invalid_reference(trimmed));
    return;
  }
  // When the host refuses the move, the status is left as the host set it.
  if (!host.select_cell(*cell)) return;
  host.set_status(fmt::format("Jumped to {}", model::ascii_upper(part)));
}

// A host operation that ends without changing anything: the completion waits for collection.
void settle(OperationState& state, const InvocationId& id, Completion::Outcome outcome, std::string code,
            std::string message) {
  // Clearing host_operation ends the long-running state, and the completion waits until
  // cancel_operation is called with the same id.
  state.host_operation.reset();
  state.held_completion = Completion{id, outcome, std::move(code), std::move(message)};
}

}  // namespace

// Maps the six import and export alternatives to their direction and format; every other operation
// yields nothing.
std::optional<std::pair<Direction, InterchangeFormat>> interchange_of(const TabrinOperation& operation) {
  using Op = TabrinOperation;
  using Found = std::optional<std::pair<Direction, InterchangeFormat>>;
  return std::visit(
      [](const auto& op) -> Found {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, Op::ImportCsv>) return std::pair{Direction::Import, InterchangeFormat::Csv};
        if constexpr (std::is_same_v<T, Op::ImportXlsx>) return std::pair{Direction::Import, InterchangeFormat::Xlsx};
        if constexpr (std::is_same_v<T, Op::ImportOds>) return std::pair{Direction::Import, InterchangeFormat::Ods};
        if constexpr (std::is_same_v<T, Op::ExportCsv>) return std::pair{Direction::Export, InterchangeFormat::Csv};
        if constexpr (std::is_same_v<T, Op::ExportXlsx>) return std::pair{Direction::Export, InterchangeFormat::Xlsx};
        if constexpr (std::is_same_v<T, Op::ExportOds>) return std::pair{Direction::Export, InterchangeFormat::Ods};
        return std::nullopt;
      },
      operation.value);
}

// Any stage of an interchange counts as busy: an open chooser, a queued path request, a running
// host operation, an uncollected completion, or the host's own jobs. This allows only one at a
// time.
bool interchange_in_progress(const OperationState& state, const OperationHost& host) {
  return state.chooser || state.pending_request || state.host_operation || state.held_completion ||
         host.interchange_busy();
}

// `owner` is empty for a chooser opened outside a client request, so its answer settles no
// completion.
common::Result<void> open_chooser(OperationState& state, OperationHost& host, Direction direction,
                                  InterchangeFormat format, std::optional<InvocationId> owner) {
  if (interchange_in_progress(state, host)) return common::make_error(std::string(kBusyMessage));
  state.chooser = ChooserChannel{host.send_chooser(direction, format), direction, format, owner};
  return {};
}

op::DecodeResult decode_operation(OperationState& state, OperationHost& host, OperationKind requested,
                                  const vorn_actions::EncodedAction& encoded, std::optional<InvocationId> owner) {
  // Document-kind requests are left to other handlers.
  if (requested == OperationKind::Document) return op::NotHandled{};
  if (actions::kind_is_not_operation(encoded.kind)) return op::NotHandled{};
  auto decoded = actions::operation_from_encoded(encoded);
  if (std::holds_alternative<actions::NotAnOperation>(decoded)) return op::NotHandled{};
  if (auto* error = std::get_if<std::string>(&decoded)) return op::Failed{std::move(*error)};
  const TabrinOperation& operation = std::get<TabrinOperation>(decoded);
  if (auto mismatch = kind_mismatch(requested, operation)) return op::Failed{std::move(*mismatch)};

  if (auto io = interchange_of(operation)) {
    // A request that already names a path cannot be decoded here; start_operation queues it
    // instead.
    if (*path_of(operation)) return op::Failed{"direct spreadsheet I/O requires lifecycle dispatch"};
    if (auto opened = open_chooser(state, host, io->first, io->second, owner); !opened) {
      return op::Failed{std::move(opened.error().message)};
    }
    return op::Handled{};
  }
  // The remaining alternatives run immediately, and any alternative not listed is reported as
  // Handled without effect.
  return std::visit(
      [&](const auto& v) -> op::DecodeResult {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, TabrinOperation::OpenCommandPalette>) {
          host.open_command_palette();
        } else if constexpr (std::is_same_v<T, TabrinOperation::ToggleFormulaView>) {
          host.toggle_formula_view();
        } else if constexpr (std::is_same_v<T, TabrinOperation::GoToCell>) {
          go_to_cell(host, v.reference);
        } else if constexpr (std::is_same_v<T, TabrinOperation::RevealSheet>) {
          if (!host.sheet_exists(v.sheet_id)) return op::Failed{"sheet no longer exists"};
          // An empty cell position means the sheet is revealed without moving to a cell.
          host.set_pending_reveal(v.sheet_id, std::nullopt);
        } else if constexpr (std::is_same_v<T, TabrinOperation::RevealCell>) {
          // Any position of an existing sheet inside the grid can be revealed, with or without
          // input: charts, comments and cell resources point at empty cells too.
          if (!host.sheet_exists(v.sheet_id)) return op::Failed{"cell no longer exists"};
          const model::CellPos cell{v.col, v.row};
          if (!inside_grid(cell)) return op::Failed{invalid_reference(model::cell_ref_text(v.col, v.row))};
          host.set_pending_reveal(v.sheet_id, cell);
        }
        return op::Handled{};
      },
      operation.value);
}

// Decodes the request here and again inside decode_operation, so that path-carrying interchanges
// can be intercepted before the chooser logic.
op::StartResult start_operation(OperationState& state, OperationHost& host, const InvocationId& id,
                                OperationKind requested, const vorn_actions::EncodedAction& encoded) {
  auto decoded = actions::operation_from_encoded(encoded);
  if (std::holds_alternative<actions::NotAnOperation>(decoded)) return op::NotHandled{};
  if (auto* error = std::get_if<std::string>(&decoded)) return op::Failed{std::move(*error)};
  const TabrinOperation& operation = std::get<TabrinOperation>(decoded);
  if (auto mismatch = kind_mismatch(requested, operation)) return op::Failed{std::move(*mismatch)};

  if (interchange_of(operation)) {
    // The busy check comes before the path check, so a queued request never overlaps a running
    // interchange.
    if (interchange_in_progress(state, host)) return op::Failed{std::string(kBusyMessage)};
    if (*path_of(operation)) {
      // The request is stored with its id and is Started; it ends later through a held completion.
      state.pending_request = PendingOperationRequest{id, operation};
      return op::Started{};
    }
  }
  auto result = decode_operation(state, host, requested, encoded, id);
  if (auto* failed = std::get_if<op::Failed>(&result)) return std::move(*failed);
  if (std::holds_alternative<op::NotHandled>(result)) return op::NotHandled{};
  // The operation is long-running only if decoding opened a chooser owned by this id; everything
  // else completed during decoding.
  if (state.chooser && state.chooser->owner == id) {
    state.host_operation = id;
    return op::Started{};
  }
  return op::CompletedNow{};
}

// With `cancel` set and the id owning the pending request or the host operation, this tears down
// the chooser it owns, any go-ahead and the host's interchange, and holds a Cancelled completion.
// Without cancelling, a call for the running host operation grants it the go-ahead.
std::optional<Completion> cancel_operation(OperationState& state, OperationHost& host, const InvocationId& id,
                                           bool cancel) {
  const bool is_pending = state.pending_request && state.pending_request->id == id;
  if (cancel && (is_pending || state.host_operation == id)) {
    if (is_pending) state.pending_request.reset();
    if (state.chooser && state.chooser->owner == id) state.chooser.reset();
    state.go_ahead.reset();
    host.discard_interchange();
    state.host_operation.reset();
    host.set_status(std::string(kCancelledStatus));
    state.held_completion = Completion{id, Completion::Outcome::Cancelled, {}, std::string(kCancelledMessage)};
  }
  if (state.held_completion && state.held_completion->id == id) {
    // std::exchange empties the slot, so a completion is handed out exactly once.
    return std::exchange(state.held_completion, std::nullopt);
  }
  if (state.host_operation == id) state.go_ahead = id;
  return std::nullopt;
}

// Returns nothing while the chooser has not answered. Once it answers, the channel is cleared
// before the answer is handled, so interchange_in_progress stops counting it.
std::optional<ChosenPath> poll_chooser(OperationState& state, OperationHost& host) {
  if (!state.chooser) return std::nullopt;
  auto answer = state.chooser->receiver.try_receive();
  if (std::holds_alternative<vorn_ui::portal::answer::Pending>(answer)) return std::nullopt;
  const ChooserChannel chooser = std::move(*state.chooser);
  state.chooser.reset();
  // Only the request that opened this chooser is settled by its answer.
  const bool owned = chooser.owner && state.host_operation == chooser.owner;
  return std::visit(
      [&](auto& a) -> std::optional<ChosenPath> {
        using T = std::decay_t<decltype(a)>;
        namespace answer = vorn_ui::portal::answer;
        if constexpr (std::is_same_v<T, answer::Chosen>) {
          // host_operation stays set, so the job started with this path finishes the client's
          // operation.
          return ChosenPath{chooser.direction, chooser.format, std::move(a.path), chooser.owner};
        } else if constexpr (std::is_same_v<T, answer::Cancelled>) {
          // A cancelled selection leaves the status untouched.
          if (owned) settle(state, *chooser.owner, Completion::Outcome::Cancelled, {}, "spreadsheet file selection was cancelled");
        } else if constexpr (std::is_same_v<T, answer::Failed>) {
          std::string status = fmt::format("File chooser unavailable: {}", a.message);
          host.set_status(status);
          if (owned) settle(state, *chooser.owner, Completion::Outcome::Failed, "tabrin.portal_failed", std::move(status));
        } else if constexpr (std::is_same_v<T, answer::Disconnected>) {
          std::string status = "File chooser disconnected before returning a selection";
          host.set_status(status);
          if (owned) {
            settle(state, *chooser.owner, Completion::Outcome::Failed, "tabrin.portal_disconnected", std::move(status));
          }
        }
        return std::nullopt;
      },
      answer);
}

}  // namespace tabrin::app
