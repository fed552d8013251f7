/*
 * Runs spreadsheet imports and exports on worker threads and brings their results back into the
 * window's document. `start` bumps a generation, snapshots the sheets for an export, spawns the
 * worker with a result channel and records the receiver in `state_`; `poll` drains that channel
 * each time it is called, drops cancelled or stale results, holds a finished result while a client
 * waits for its go-ahead (`release_held`), and otherwise hands it to `finish`. `finish` publishes
 * an export or applies an import, either here or, for large ones, on a forked document built on a
 * second thread and taken over in `poll_import_apply` while the document has not moved. `busy`
 * reports whether any of these stages is still under way.
 */
#include "app/interchange_jobs.hpp"

#include <fmt/format.h>

#include <limits>
#include <memory>
#include <utility>

#include "app/operation_protocol.hpp"
#include "doc/apply.hpp"
#include "doc/reader.hpp"
#include "interchange/file_input.hpp"
#include "interchange/import_action.hpp"
#include "interchange/publish.hpp"
#include "persistence/export_guard.hpp"
#include "vorn_actions/encoded_action.hpp"

namespace tabrin::app {
namespace {

using interchange::InterchangeResult;
using interchange::JobDirection;


// Converts by the enum's underlying byte, so both enums must give each format the same value.
interchange::InterchangeFormat job_format(InterchangeFormat format) {
  return static_cast<interchange::InterchangeFormat>(static_cast<std::uint8_t>(format));
}

std::string_view extension_of(interchange::InterchangeFormat format) {
  return interchange::extension(format);
}

// Only a finished export has a file on disk; imports and errors are left as they are.
void remove_export_file(InterchangeResult& result) {
  if (auto* finished = std::get_if<interchange::FinishedExport>(&result.outcome)) finished->file.discard();
}

std::string operation_failed(const InterchangeResult& result, std::string_view error) {
  return fmt::format("Spreadsheet .{} operation failed: {}", extension_of(result.format), error);
}

// The last imported sheet is the one the window is asked to show; any other action, or an import
// of no sheets, gives nothing to show.
std::optional<std::string> last_sheet_id(const actions::TabrinAction& action) {
  if (const auto* import = std::get_if<actions::TabrinAction::ImportSheets>(&action.value)) {
    if (!import->sheets.empty()) return import->sheets.back().sheet_id;
  }
  return std::nullopt;
}

// More populated cells than this make an import worth building on its own thread.
constexpr std::size_t kBackgroundImportCells = 4096;

}  // namespace

// When there is no workbook path, because the callback is unset or returns none, there is nothing
// to collide with and the destination passes.
common::Result<void> InterchangeJobs::check_export_destination(
    const std::filesystem::path& destination) const {
  const auto workbook = state_.workbook_path ? state_.workbook_path() : std::nullopt;
  if (!workbook) return {};
  return persistence::check_export_destination(destination, *workbook);
}

// The check captures the destination and workbook path by value, so it can run later on the worker
// thread and again when the file is published. With no workbook, an empty check is returned.
atomic_file::FolderCheck InterchangeJobs::export_guard(const std::filesystem::path& destination) const {
  auto workbook = state_.workbook_path ? state_.workbook_path() : std::nullopt;
  if (!workbook) return {};
  return [destination, workbook = std::move(*workbook)](int folder, const std::string& name) {
    return persistence::check_export_folder(folder, name, destination, workbook);
  };
}

// Each of the four states is one stage of a job: running, awaited, held for a client, or being
// applied in the background.
bool InterchangeJobs::busy() const {
  return state_.receiver.has_value() || state_.pending_generation.has_value() || state_.held.has_value() ||
         state_.applying.has_value();
}

// The running worker is not stopped. Its receiver is kept and only flagged, so that `poll` still
// drains the result and removes an export's file when it arrives.
void InterchangeJobs::discard() {
  if (state_.receiver) state_.cancelled = true;
  // An import still being written on its thread was never applied: its fork is simply dropped.
  state_.applying.reset();
  if (state_.held) {
    remove_export_file(*state_.held);
    state_.held.reset();
  }
}

common::Result<void> InterchangeJobs::start(automerge::Document& doc, InterchangeHost& host,
                                            Direction direction, InterchangeFormat format,
                                            std::filesystem::path path) {
  // Only a running or awaited job blocks a new start here.
  if (state_.receiver || state_.pending_generation) return common::make_error(std::string(kBusyMessage));
  if (direction == Direction::Export) TABRIN_CHECK(check_export_destination(path));
  // Refusing at the maximum keeps the counter from wrapping, so each generation stays distinct.
  // The first job gets generation 1.
  if (state_.generation_counter == std::numeric_limits<std::uint64_t>::max()) {
    return common::make_error("spreadsheet operation generation is exhausted; restart Tabrin");
  }
  const std::uint64_t generation = ++state_.generation_counter;

  auto [sender, receiver] = worker::make_channel<InterchangeResult>();
  interchange::InterchangeJob job{
      std::move(sender),
      std::move(path),
      {},
      generation,
      direction == Direction::Export ? JobDirection::Export : JobDirection::Import,
      job_format(format)};
  // The sheets are read on this thread before the spawn, so the worker never touches the live
  // document. A CSV export takes only the active sheet, and nothing if that index is past the last
  // sheet; other formats take every sheet.
  if (direction == Direction::Export) {
    job.guard = export_guard(job.path);
    const model::Currency currency = host.currency();
    const std::size_t count = doc::sheet_count(doc);
    const std::size_t active = host.active_sheet();
    if (format == InterchangeFormat::Csv) {
      if (active < count) job.snapshot.push_back(doc::read_sheet(doc, active, currency));
    } else {
      for (std::size_t i = 0; i < count; ++i) job.snapshot.push_back(doc::read_sheet(doc, i, currency));
    }
  }
  auto started = worker::spawn_named(
      "tabrin-interchange", [job = std::move(job)]() mutable { interchange::run_job(std::move(job)); },
      state_.start_thread);
  // State is set only after the worker has started, so a failed start leaves the jobs idle.
  if (!started)
    return common::make_error(fmt::format("could not start spreadsheet worker: {}", started.error()));
  state_.receiver.emplace(std::move(receiver));
  state_.pending_generation = generation;
  state_.cancelled = false;
  // For example, an export to a CSV file shows "Exporting .csv…".
  host.set_status(fmt::format("{} .{}…", direction == Direction::Export ? "Exporting" : "Importing",
                              extension_of(job_format(format))));
  host.request_repaint();
  return {};
}

// One message, prefixed once, goes both to the status line and to the waiting client.
void InterchangeJobs::start_or_report(automerge::Document& doc, InterchangeHost& host, Direction direction,
                                      InterchangeFormat format, std::filesystem::path path) {
  auto started = start(doc, host, direction, format, std::move(path));
  if (started) return;
  std::string status = fmt::format("Spreadsheet operation failed: {}", started.error().message);
  host.set_status(status);
  host.complete(common::make_error(std::move(status)));
}

// Applies on the calling thread: builds the action, dispatches it, shows the last new sheet, then
// commits. Returns the number of cells for the status line. A failed dispatch or sheet lookup
// returns before the commit.
common::Result<std::uint64_t> InterchangeJobs::apply_import(
    automerge::Document& doc, InterchangeHost& host,
    const std::vector<interchange::InterchangeSheet>& sheets) {
  // The builder checks the running total over the sheets and the action's own count.
  auto built = interchange::build_import_action(sheets, host.currency());
  if (!built) return std::unexpected(std::move(built.error()));
  const std::optional<std::string> last_id = last_sheet_id(built->action);
  TABRIN_CHECK(host.dispatch(doc, built->action));
  if (last_id) TABRIN_CHECK(show_imported_sheet(doc, host, *last_id));
  host.commit(doc);
  return built->cell_count;
}

// The id is resolved after dispatch, because only then does the sheet exist. The remembered name
// is cleared first, so a name left from an earlier import is never reported. When the host does
// not switch to the sheet, its name is kept for `imported_status`; an index past the names gives
// an empty name.
common::Result<void> InterchangeJobs::show_imported_sheet(automerge::Document& doc, InterchangeHost& host,
                                                          const std::string& last_id) {
  const auto index = doc::sheet_index_by_id(doc, last_id);
  if (!index) return common::make_error("the imported sheet was not created");
  imported_elsewhere_.reset();
  if (!host.show_imported_sheet(doc, *index)) {
    const std::vector<std::string> names = doc::existing_sheet_names(doc);
    imported_elsewhere_ = *index < names.size() ? names[*index] : std::string{};
  }
  return {};
}

std::string InterchangeJobs::imported_status(std::uint64_t cells, interchange::InterchangeFormat format,
                                             const std::filesystem::path& path) {
  std::string status = fmt::format("Imported {} cells from .{} {}", cells, extension_of(format),
                                   interchange::display_name(path.string()));
  // Exchanging the name consumes it, so it is reported once only.
  if (auto elsewhere = std::exchange(imported_elsewhere_, std::nullopt)) {
    // Where the cells went, and how to get there: the palette's "Open sheet" entry of that sheet.
    status += fmt::format(" into sheet {}; Control+K opens it", *elsewhere);
  }
  return status;
}

// Returns false, leaving the caller to apply on this thread, when the result is not an import, a
// cell is being edited, or the total is 4096 stored cells or fewer. For example, sheets of 3000
// and 2000 cells total 5000, which goes to the background. On success the grids move into the
// thread and the result, now without them, is kept with the document's heads.
bool InterchangeJobs::start_import_apply(automerge::Document& doc, InterchangeHost& host,
                                         interchange::InterchangeResult& result) {
  auto* grids = std::get_if<interchange::ImportedGrids>(&result.outcome);
  if (!grids || host.editing()) return false;
  std::size_t cells = 0;
  for (const auto& sheet : grids->sheets) cells += sheet.stored_cells().size();
  if (cells <= kBackgroundImportCells) return false;

  // The fork writes as this document's actor: its change is exactly the one the window would have
  // made, and it is taken over only while the document has not moved from where it was forked.
  automerge::Document fork = doc.fork();
  fork.set_actor(doc.actor());
  // Shared so that this thread can take the grids back if the spawn fails.
  auto sheets = std::make_shared<std::vector<interchange::InterchangeSheet>>(std::move(grids->sheets));
  auto [sender, receiver] = worker::make_channel<ImportApplyResult>();
  const model::Currency currency = host.currency();
  auto started = worker::spawn_named(
      "tabrin-import-apply",
      [sender = std::move(sender), fork = std::move(fork), sheets, currency]() mutable {
        // Builds, encodes, applies to the fork and commits. The first step to fail becomes the
        // result's error. The encoding is made here so that dispatching the built import does not
        // need to make it.
        ImportApplyResult out;
        auto built = interchange::build_import_action(*sheets, currency);
        if (!built) {
          out.built = std::unexpected(std::move(built.error()));
        } else if (auto encoded = vorn_actions::EncodedAction::encode(actions::kActionKind, built->action);
                   !encoded) {
          out.built = common::make_error(encoded.error().display());
        } else if (auto applied = doc::apply_action(fork, built->action); !applied) {
          out.built = common::make_error(applied.error().display());
        } else {
          (void)fork.commit();
          out.built =
              BuiltImport{std::move(built->action), std::move(*encoded), built->cell_count, std::move(fork)};
        }
        // The grids go back in every case, so the window can still apply them itself.
        out.sheets = std::move(*sheets);
        (void)sender.send(std::move(out));
      },
      state_.start_thread);
  if (!started) {
    grids->sheets = std::move(*sheets);  // applied on this thread after all
    return false;
  }
  // The heads are recorded so `poll_import_apply` can tell whether the document moved while the
  // fork was being written.
  state_.applying.emplace(ImportApply{std::move(receiver), doc.heads(), std::move(result)});
  return true;
}

// Dispatches the already encoded action with an apply step that swaps the fork in for the live
// document instead of replaying the action. The sheet id and cell count are read before `built` is
// moved into the dispatch.
common::Result<std::uint64_t> InterchangeJobs::apply_built_import(automerge::Document& doc,
                                                                  InterchangeHost& host, BuiltImport built) {
  const std::optional<std::string> last_id = last_sheet_id(built.action);
  const std::uint64_t cells = built.cell_count;
  // Applying the action is taking over the fork: the same history plus the action's change. The
  // document it replaces is let go of on a thread of its own, which frees it.
  const actions::ApplyAction take_over =
      [&written = built.written](
          automerge::Document& live,
          const actions::TabrinAction&) -> std::expected<void, vorn_actions::ActionError> {
    // The old document is moved into a detached thread, so the cost of destroying it is paid there
    // rather than on the window's thread.
    automerge::Document replaced = std::move(live);
    live = std::move(written);
    (void)worker::spawn_named("tabrin-dispose", [replaced = std::move(replaced)]() mutable {
      automerge::Document gone = std::move(replaced);
    });
    return {};
  };
  TABRIN_CHECK(host.dispatch_encoded(doc, std::move(built.encoded), std::move(built.action), take_over));
  if (last_id) TABRIN_CHECK(show_imported_sheet(doc, host, *last_id));
  host.commit(doc);
  return cells;
}

// Does nothing while the background build is still running. Otherwise it clears `state_.applying`
// before handling the result, so `busy` no longer counts it.
void InterchangeJobs::poll_import_apply(automerge::Document& doc, InterchangeHost& host) {
  if (!state_.applying) return;
  auto received = state_.applying->receiver.try_receive();
  if (std::holds_alternative<worker::Empty>(received)) return;
  ImportApply applying = std::move(*state_.applying);
  state_.applying.reset();
  host.request_repaint();
  if (std::holds_alternative<worker::Disconnected>(received)) {
    host.set_status("Spreadsheet worker disconnected");
    host.complete(common::make_error("Spreadsheet worker disconnected"));
    return;
  }
  ImportApplyResult done = std::move(std::get<ImportApplyResult>(received));
  // This placeholder is overwritten on every branch below.
  common::Result<std::uint64_t> applied = common::make_error(std::string());
  if (!done.built) {
    applied = std::unexpected(std::move(done.built.error()));
  } else if (doc.heads() != applying.base || host.editing()) {
    // The document moved on (or a cell is being edited) since the fork: the fork's change would
    // not be the window's own, so the import is applied here, as small imports are.
    applied = apply_import(doc, host, done.sheets);
  } else {
    // The heads are unchanged and no cell is being edited, so the fork's change is exactly the
    // window's own.
    applied = apply_built_import(doc, host, std::move(*done.built));
  }
  if (!applied) {
    host.set_status(fmt::format("Spreadsheet operation failed: {}", applied.error().message));
    host.complete(std::unexpected(std::move(applied.error())));
    return;
  }
  host.set_status(imported_status(*applied, applying.result.format, applying.result.path));
  // An empty string is the success answer to the client.
  host.complete(std::string());
}

// Applies an import or publishes an export; the status says what happened.
std::optional<common::Result<std::string>> InterchangeJobs::finish(automerge::Document& doc,
                                                                   InterchangeHost& host,
                                                                   InterchangeResult result) {
  // Returns nothing only when a background apply has started; that import's answer comes later
  // from `poll_import_apply`.
  const std::string ext(extension_of(result.format));
  if (auto* error = std::get_if<interchange::Error>(&result.outcome)) {
    host.set_status(operation_failed(result, error->message));
    return std::unexpected(std::move(*error));
  }
  // The result now holds no grids, so it must not be applied below as well.
  if (start_import_apply(doc, host, result)) return std::nullopt;
  if (auto* grids = std::get_if<interchange::ImportedGrids>(&result.outcome)) {
    auto applied = apply_import(doc, host, grids->sheets);
    if (!applied) {
      host.set_status(fmt::format("Spreadsheet operation failed: {}", applied.error().message));
      return std::unexpected(std::move(applied.error()));
    }
    host.set_status(imported_status(*applied, result.format, result.path));
    return std::string();
  }
  // Errors and imports have returned above, so the outcome here is a finished export; `std::get`
  // would throw otherwise.
  auto& finished = std::get<interchange::FinishedExport>(result.outcome);
  // Looked at again in the folder the file was written in: a link put on the way since then leads
  // nowhere else, and one put at the destination's name is refused.
  auto published = interchange::publish_export(finished.file, export_guard(result.path));
  if (!published) {
    common::Error error = std::move(published.error());
    host.set_status(fmt::format("Spreadsheet operation failed: {}", error.message));
    return std::unexpected(std::move(error));
  }
  std::string status =
      fmt::format("Exported .{} to {}", ext, interchange::display_name(result.path.string()));
  if (!finished.notice.empty()) status += "; " + finished.notice;
  host.set_status(std::move(status));
  // The client is told what the status line tells the user.
  return finished.notice;
}

// The background apply is polled first. Receiver, generation and cancel flag are all cleared
// before the result is handled, so a new job can start at once.
void InterchangeJobs::poll(automerge::Document& doc, InterchangeHost& host) {
  poll_import_apply(doc, host);
  if (!state_.receiver) return;
  auto received = state_.receiver->try_receive();
  if (std::holds_alternative<worker::Empty>(received)) return;
  state_.receiver.reset();
  const std::optional<std::uint64_t> pending = std::exchange(state_.pending_generation, std::nullopt);
  const bool cancelled = std::exchange(state_.cancelled, false);
  host.request_repaint();
  if (std::holds_alternative<worker::Disconnected>(received)) {
    host.set_status("Spreadsheet worker disconnected");
    host.complete(common::make_error("Spreadsheet worker disconnected"));
    return;
  }
  InterchangeResult result = std::move(std::get<InterchangeResult>(received));
  // A result from an earlier generation, or one arriving while none is pending, is dropped like a
  // cancelled one.
  if (cancelled || result.generation != pending) {
    remove_export_file(result);
    return;
  }
  // For a waiting client, errors are reported at once, but successes are held until
  // `release_held`.
  if (host.client_waiting()) {
    if (auto* error = std::get_if<interchange::Error>(&result.outcome)) {
      host.set_status(operation_failed(result, error->message));
      host.complete(std::unexpected(*error));
      return;
    }
    host.set_status(result.direction == JobDirection::Export ? "Spreadsheet export is ready to save"
                                                             : "Spreadsheet import is ready to apply");
    state_.held = std::move(result);
    return;
  }
  (void)finish(doc, host, std::move(result));
}

// Runs on the client's go-ahead. When `finish` starts a background apply, it returns nothing and
// the client is answered later by `poll_import_apply`.
void InterchangeJobs::release_held(automerge::Document& doc, InterchangeHost& host) {
  if (!state_.held) return;
  InterchangeResult held = std::move(*state_.held);
  state_.held.reset();
  if (auto outcome = finish(doc, host, std::move(held))) host.complete(std::move(*outcome));
  host.request_repaint();
}

}  // namespace tabrin::app
