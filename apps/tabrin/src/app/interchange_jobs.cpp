// Import and export on the application's side: starting the background job, taking its result,
// applying an import as one ImportSheets action, publishing an export, and reporting the end of a
// client's request. The file work itself is interchange::run_job's, on its own thread.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "actions/records.hpp"
#include "app/tabrin_app.hpp"
#include "doc/apply.hpp"
#include "doc/reader.hpp"
#include "interchange/file_input.hpp"
#include "interchange/import_action.hpp"
#include "interchange/publish.hpp"
#include "vorn_actions/encoded_action.hpp"

namespace tabrin::app {
namespace {

using interchange::InterchangeResult;
using interchange::JobDirection;

interchange::InterchangeFormat job_format(InterchangeFormat format) {
  return static_cast<interchange::InterchangeFormat>(static_cast<std::uint8_t>(format));
}

std::string_view extension_of(interchange::InterchangeFormat format) { return interchange::extension(format); }

void remove_export_file(const InterchangeResult& result) {
  if (const auto* finished = std::get_if<interchange::FinishedExport>(&result.outcome)) {
    interchange::remove_file(finished->temporary);
  }
}

std::string operation_failed(const InterchangeResult& result, std::string_view error) {
  return fmt::format("Spreadsheet .{} operation failed: {}", extension_of(result.format), error);
}

// The path of an import or export request (absent when the client left it out).
std::optional<std::string> request_path(const actions::TabrinOperation& operation) {
  std::optional<std::string> path;
  std::visit(
      [&](const auto& v) {
        if constexpr (requires { v.path; }) path = v.path;
      },
      operation.value);
  return path;
}

}  // namespace

bool TabrinApp::interchange_busy() const {
  return interchange_.receiver.has_value() || interchange_.pending_generation.has_value() ||
         interchange_.held.has_value() || interchange_.applying.has_value();
}

void TabrinApp::discard_interchange() {
  if (interchange_.receiver) interchange_.cancelled = true;
  // An import still being written on its thread was never applied: its fork is simply dropped.
  interchange_.applying.reset();
  if (interchange_.held) {
    remove_export_file(*interchange_.held);
    interchange_.held.reset();
  }
}

std::expected<void, std::string> TabrinApp::start_interchange(automerge::Document& doc, Direction direction,
                                                              InterchangeFormat format, std::filesystem::path path) {
  if (interchange_.receiver || interchange_.pending_generation) {
    return std::unexpected(std::string(kBusyMessage));
  }
  if (interchange_.generation_counter == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(std::string("spreadsheet operation generation is exhausted; restart Tabrin"));
  }
  const std::uint64_t generation = ++interchange_.generation_counter;

  auto [sender, receiver] = worker::make_channel<InterchangeResult>();
  interchange::InterchangeJob job{std::move(sender), std::move(path), {}, generation,
                                  direction == Direction::Export ? JobDirection::Export : JobDirection::Import,
                                  job_format(format)};
  if (direction == Direction::Export) {
    const model::Currency currency = effective_currency();
    const std::size_t count = doc::sheet_count(doc);
    if (format == InterchangeFormat::Csv) {
      if (active_sheet_ < count) job.snapshot.push_back(doc::read_sheet(doc, active_sheet_, currency));
    } else {
      for (std::size_t i = 0; i < count; ++i) job.snapshot.push_back(doc::read_sheet(doc, i, currency));
    }
  }
  auto started = worker::spawn_named(
      "tabrin-interchange", [job = std::move(job)]() mutable { interchange::run_job(std::move(job)); },
      interchange_.start_thread);
  if (!started) return std::unexpected(fmt::format("could not start spreadsheet worker: {}", started.error()));
  interchange_.receiver.emplace(std::move(receiver));
  interchange_.pending_generation = generation;
  interchange_.cancelled = false;
  status_ = fmt::format("{} .{}…", direction == Direction::Export ? "Exporting" : "Importing",
                        extension_of(job_format(format)));
  repaint_ = true;
  return {};
}

std::expected<std::uint64_t, std::string> TabrinApp::apply_import(
    automerge::Document& doc, const std::vector<interchange::InterchangeSheet>& sheets) {
  // The builder checks the running total over the sheets and the action's own count.
  auto built = interchange::build_import_action(sheets, effective_currency());
  if (!built) return std::unexpected(built.error().message);
  std::optional<std::string> last_id;
  if (const auto* import = std::get_if<actions::TabrinAction::ImportSheets>(&built->action.value)) {
    if (!import->sheets.empty()) last_id = import->sheets.back().sheet_id;
  }
  if (auto dispatched = dispatch_action(doc, built->action); !dispatched) {
    return std::unexpected(dispatched.error().display());
  }
  if (last_id) {
    if (auto shown = show_imported_sheet(doc, *last_id); !shown) return std::unexpected(shown.error());
  }
  commit(doc);
  return built->cell_count;
}

std::expected<void, std::string> TabrinApp::show_imported_sheet(automerge::Document& doc, const std::string& last_id) {
  const auto index = doc::sheet_index_by_id(doc, last_id);
  if (!index) return std::unexpected(std::string("the imported sheet was not created"));
  if (grid_.editor) {
    commit(doc);
    switch_sheet(doc, *index);
    return {};
  }
  // What switch_sheet does when no cell is being edited, in one commit: the imported sheet is read
  // and recalculated once, by the workbook reread, instead of once more when it is shown.
  active_sheet_ = *index;
  grid_.select_cell(0, 0);
  commit(doc);
  status_ = fmt::format("Sheet: {}", active_sheet_ < sheet_names_.size() ? sheet_names_[active_sheet_] : "");
  return {};
}

namespace {

std::optional<std::string> last_sheet_id(const actions::TabrinAction& action) {
  if (const auto* import = std::get_if<actions::TabrinAction::ImportSheets>(&action.value)) {
    if (!import->sheets.empty()) return import->sheets.back().sheet_id;
  }
  return std::nullopt;
}

// More populated cells than this make an import worth building on its own thread.
constexpr std::size_t kBackgroundImportCells = 4096;

}  // namespace

bool TabrinApp::start_import_apply(automerge::Document& doc, interchange::InterchangeResult& result) {
  auto* grids = std::get_if<interchange::ImportedGrids>(&result.outcome);
  if (!grids || grid_.editor) return false;
  std::size_t cells = 0;
  for (const auto& sheet : grids->sheets) cells += sheet.stored_cells().size();
  if (cells <= kBackgroundImportCells) return false;

  // The fork writes as this document's actor: its change is exactly the one the window would have
  // made, and it is taken over only while the document has not moved from where it was forked.
  automerge::Document fork = doc.fork();
  fork.set_actor(doc.actor());
  auto sheets = std::make_shared<std::vector<interchange::InterchangeSheet>>(std::move(grids->sheets));
  auto [sender, receiver] = worker::make_channel<ImportApplyResult>();
  const model::Currency currency = effective_currency();
  auto started = worker::spawn_named(
      "tabrin-import-apply",
      [sender = std::move(sender), fork = std::move(fork), sheets, currency]() mutable {
        ImportApplyResult out;
        auto built = interchange::build_import_action(*sheets, currency);
        if (!built) {
          out.built = std::unexpected(built.error().message);
        } else if (auto encoded = vorn_actions::EncodedAction::encode(actions::kActionKind, built->action); !encoded) {
          out.built = std::unexpected(encoded.error().display());
        } else if (auto applied = doc::apply_action(fork, built->action); !applied) {
          out.built = std::unexpected(applied.error().display());
        } else {
          (void)fork.commit();
          out.built = BuiltImport{std::move(built->action), std::move(*encoded), built->cell_count, std::move(fork)};
        }
        out.sheets = std::move(*sheets);
        (void)sender.send(std::move(out));
      },
      interchange_.start_thread);
  if (!started) {
    grids->sheets = std::move(*sheets);  // applied on this thread after all
    return false;
  }
  interchange_.applying.emplace(ImportApply{std::move(receiver), doc.heads(), std::move(result)});
  return true;
}

std::expected<std::uint64_t, std::string> TabrinApp::apply_built_import(automerge::Document& doc, BuiltImport built) {
  const std::optional<std::string> last_id = last_sheet_id(built.action);
  const std::uint64_t cells = built.cell_count;
  auto context = actions::describe_action(built.action);
  // Applying the action is taking over the fork: the same history plus the action's change. The
  // document it replaces is let go of on a thread of its own, which frees it.
  const actions::ApplyAction take_over = [&written = built.written](automerge::Document& live,
                                                                    const actions::TabrinAction&)
      -> std::expected<void, vorn_actions::ActionError> {
    automerge::Document replaced = std::move(live);
    live = std::move(written);
    (void)worker::spawn_named("tabrin-dispose", [replaced = std::move(replaced)]() mutable {
      automerge::Document gone = std::move(replaced);
    });
    return {};
  };
  auto dispatched = actions::dispatch_encoded_typed_action(dispatch_record_, doc, std::move(built.encoded),
                                                           std::move(built.action), std::move(context), take_over,
                                                           dispatch_hooks_);
  if (!dispatched) return std::unexpected(dispatched.error().display());
  if (last_id) {
    if (auto shown = show_imported_sheet(doc, *last_id); !shown) return std::unexpected(shown.error());
  }
  commit(doc);
  return cells;
}

void TabrinApp::poll_import_apply(automerge::Document& doc) {
  if (!interchange_.applying) return;
  auto received = interchange_.applying->receiver.try_receive();
  if (std::holds_alternative<worker::Empty>(received)) return;
  ImportApply applying = std::move(*interchange_.applying);
  interchange_.applying.reset();
  repaint_ = true;
  if (std::holds_alternative<worker::Disconnected>(received)) {
    status_ = "Spreadsheet worker disconnected";
    complete_pending_operation(std::unexpected(status_));
    return;
  }
  ImportApplyResult done = std::move(std::get<ImportApplyResult>(received));
  std::expected<std::uint64_t, std::string> applied = std::unexpected(std::string());
  if (!done.built) {
    applied = std::unexpected(std::move(done.built.error()));
  } else if (doc.heads() != applying.base || grid_.editor) {
    // The document moved on (or a cell is being edited) since the fork: the fork's change would
    // not be the window's own, so the import is applied here, as small imports are.
    applied = apply_import(doc, done.sheets);
  } else {
    applied = apply_built_import(doc, std::move(*done.built));
  }
  if (!applied) {
    status_ = fmt::format("Spreadsheet operation failed: {}", applied.error());
    complete_pending_operation(std::unexpected(std::move(applied.error())));
    return;
  }
  status_ = fmt::format("Imported {} cells from .{} {}", *applied, extension_of(applying.result.format),
                        interchange::display_name(applying.result.path.string()));
  complete_pending_operation({});
}

void TabrinApp::complete_pending_operation(std::expected<void, std::string> outcome) {
  if (!operations_.host_operation) return;
  const InvocationId id = *operations_.host_operation;
  operations_.host_operation.reset();
  if (outcome) {
    operations_.held_completion = Completion{id, Completion::Outcome::Succeeded, {}, {}};
  } else {
    operations_.held_completion = Completion{id, Completion::Outcome::Failed, "tabrin.io_failed", outcome.error()};
  }
}

// Applies an import or publishes an export; the status says what happened.
std::optional<std::expected<void, std::string>> TabrinApp::finish_interchange(automerge::Document& doc,
                                                                               InterchangeResult result) {
  const std::string ext(extension_of(result.format));
  if (auto* error = std::get_if<interchange::Error>(&result.outcome)) {
    status_ = operation_failed(result, error->message);
    return std::unexpected(std::move(error->message));
  }
  if (start_import_apply(doc, result)) return std::nullopt;
  if (auto* grids = std::get_if<interchange::ImportedGrids>(&result.outcome)) {
    auto applied = apply_import(doc, grids->sheets);
    if (!applied) {
      status_ = fmt::format("Spreadsheet operation failed: {}", applied.error());
      return std::unexpected(std::move(applied.error()));
    }
    status_ = fmt::format("Imported {} cells from .{} {}", *applied, ext,
                          interchange::display_name(result.path.string()));
    return std::expected<void, std::string>{};
  }
  const auto& finished = std::get<interchange::FinishedExport>(result.outcome);
  auto published = interchange::publish_export(finished.temporary, result.path);
  if (!published) {
    status_ = fmt::format("Spreadsheet operation failed: {}", published.error().message);
    return std::unexpected(std::move(published.error().message));
  }
  status_ = fmt::format("Exported .{} to {}", ext, interchange::display_name(result.path.string()));
  return std::expected<void, std::string>{};
}

// ---- Frame update steps ----

void TabrinApp::serve_operation_request(automerge::Document& doc) {
  if (!operations_.pending_request) return;
  PendingOperationRequest request = std::move(*operations_.pending_request);
  operations_.pending_request.reset();
  const auto io = interchange_of(request.operation);
  if (!io) return;
  operations_.host_operation = request.id;
  auto started = start_interchange(doc, io->first, io->second, request_path(request.operation).value_or(""));
  if (!started) {
    status_ = fmt::format("Spreadsheet operation failed: {}", started.error());
    complete_pending_operation(std::unexpected(status_));
  }
  repaint_ = true;
}

void TabrinApp::poll_file_chooser(automerge::Document& doc) {
  if (!operations_.chooser) return;
  auto chosen = take_chosen_path();
  repaint_ = true;
  if (!chosen) return;
  auto started = start_interchange(doc, chosen->direction, chosen->format, std::move(chosen->path));
  if (!started) {
    status_ = fmt::format("Spreadsheet operation failed: {}", started.error());
    complete_pending_operation(std::unexpected(status_));
  }
}

void TabrinApp::poll_interchange(automerge::Document& doc) {
  poll_import_apply(doc);
  if (!interchange_.receiver) return;
  auto received = interchange_.receiver->try_receive();
  if (std::holds_alternative<worker::Empty>(received)) return;
  interchange_.receiver.reset();
  const std::optional<std::uint64_t> pending = std::exchange(interchange_.pending_generation, std::nullopt);
  const bool cancelled = std::exchange(interchange_.cancelled, false);
  repaint_ = true;
  if (std::holds_alternative<worker::Disconnected>(received)) {
    status_ = "Spreadsheet worker disconnected";
    complete_pending_operation(std::unexpected(status_));
    return;
  }
  InterchangeResult result = std::move(std::get<InterchangeResult>(received));
  if (cancelled || result.generation != pending) {
    remove_export_file(result);
    return;
  }
  if (operations_.host_operation) {
    if (auto* error = std::get_if<interchange::Error>(&result.outcome)) {
      status_ = operation_failed(result, error->message);
      complete_pending_operation(std::unexpected(error->message));
      return;
    }
    status_ = result.direction == JobDirection::Export ? "Spreadsheet export is ready to save"
                                                       : "Spreadsheet import is ready to apply";
    interchange_.held = std::move(result);
    return;
  }
  (void)finish_interchange(doc, std::move(result));
}

void TabrinApp::serve_host_go_ahead(automerge::Document& doc) {
  const std::optional<InvocationId> go_ahead = std::exchange(operations_.go_ahead, std::nullopt);
  if (!go_ahead || operations_.host_operation != go_ahead || !interchange_.held) return;
  InterchangeResult held = std::move(*interchange_.held);
  interchange_.held.reset();
  if (auto outcome = finish_interchange(doc, std::move(held))) complete_pending_operation(std::move(*outcome));
  repaint_ = true;
}

}  // namespace tabrin::app
