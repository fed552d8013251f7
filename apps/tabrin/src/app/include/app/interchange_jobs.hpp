// Import and export on the application's side: starting the background job, taking its result,
// applying an import as one ImportSheets action (a large one built and written on a worker
// thread), publishing an export, and holding a client's result for its go-ahead. The file work
// itself is interchange::run_job's, on its own thread. What the jobs do to the rest of the
// application goes through InterchangeHost, so they are tested without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "actions/dispatch.hpp"
#include "app/commands.hpp"
#include "app/interchange_state.hpp"
#include "common/error.hpp"
#include "model/cell_format.hpp"

namespace tabrin::app {

// What the jobs need from the application.
class InterchangeHost {
 public:
  virtual ~InterchangeHost() = default;
  // The currency cells are read and imported with.
  virtual model::Currency currency() const = 0;
  // The sheet a CSV export writes.
  virtual std::size_t active_sheet() const = 0;
  // A cell is being edited (a large import is then applied on the window's thread).
  virtual bool editing() const = 0;
  // Dispatches an action as the window's own; the refusal's text on failure.
  virtual common::Result<void> dispatch(automerge::Document& doc, const actions::TabrinAction& action) = 0;
  // The same for an action encoded elsewhere, applied by `apply`.
  virtual common::Result<void> dispatch_encoded(automerge::Document& doc, vorn_actions::EncodedAction encoded,
                                                actions::TabrinAction action,
                                                const actions::ApplyAction& apply) = 0;
  // Makes the sheet at `index`, just imported, the active one and shows it; false when the user is
  // typing and the active sheet was left alone.
  virtual bool show_imported_sheet(automerge::Document& doc, std::size_t index) = 0;
  // Refreshes the cached view from the document.
  virtual void commit(automerge::Document& doc) = 0;
  virtual void set_status(std::string status) = 0;
  virtual void request_repaint() = 0;
  // A client's import or export waits for this job: a finished result is held for its go-ahead.
  virtual bool client_waiting() const = 0;
  // Records the end of the client's import or export (nothing without one): success with the
  // notice the status line adds to it (empty for none), or the failure.
  virtual void complete(common::Result<std::string> outcome) = 0;
};

class InterchangeJobs {
 public:
  // A job runs, or its result is held for a client's go-ahead.
  bool busy() const;
  // Drops the running job's result when it arrives and a held result now (a finished export's
  // temporary file is removed).
  void discard();
  // Starts the background job for a known path (a snapshot of the workbook for an export); the
  // busy text when one runs, or why the worker could not start.
  [[nodiscard]] common::Result<void> start(automerge::Document& doc, InterchangeHost& host,
                                           Direction direction, InterchangeFormat format,
                                           std::filesystem::path path);
  // Starts the job, and on failure says so in the status and ends the client's request with it.
  void start_or_report(automerge::Document& doc, InterchangeHost& host, Direction direction,
                       InterchangeFormat format, std::filesystem::path path);
  // Imported grids as one ImportSheets action; the number of cells written.
  [[nodiscard]] common::Result<std::uint64_t> apply_import(
      automerge::Document& doc, InterchangeHost& host,
      const std::vector<interchange::InterchangeSheet>& sheets);
  // Takes the worker's result, if one arrived: applied or published at once, or held while a
  // client waits; and takes over a large import written on its thread.
  void poll(automerge::Document& doc, InterchangeHost& host);
  // The client's go-ahead: applies or publishes the held result and ends the client's request.
  void release_held(automerge::Document& doc, InterchangeHost& host);

  const InterchangeState& state() const { return state_; }
  InterchangeState& state() { return state_; }

 private:
  // The outcome of applying or publishing (with its notice, as for complete); none while a large
  // import is still being written on its worker thread (poll_import_apply finishes it).
  std::optional<common::Result<std::string>> finish(automerge::Document& doc, InterchangeHost& host,
                                                    interchange::InterchangeResult result);
  bool start_import_apply(automerge::Document& doc, InterchangeHost& host,
                          interchange::InterchangeResult& result);
  void poll_import_apply(automerge::Document& doc, InterchangeHost& host);
  common::Result<std::uint64_t> apply_built_import(automerge::Document& doc, InterchangeHost& host,
                                                   BuiltImport built);
  common::Result<void> show_imported_sheet(automerge::Document& doc, InterchangeHost& host,
                                           const std::string& last_id);
  // "Imported {} cells from .{} {}", naming the sheet the cells went to when it was not shown.
  std::string imported_status(std::uint64_t cells, interchange::InterchangeFormat format,
                              const std::filesystem::path& path);
  // Refuses an export destination that is the workbook's own file or folder (links followed).
  common::Result<void> check_export_destination(const std::filesystem::path& destination) const;
  // The same refusals asked of the folder an export is written in, once it is open; none without
  // a workbook path.
  atomic_file::FolderCheck export_guard(const std::filesystem::path& destination) const;

  InterchangeState state_;
  // The name of the last imported sheet when it was left unshown (the user was typing).
  std::optional<std::string> imported_elsewhere_;
};

}  // namespace tabrin::app
