// The UI-thread half of workbook persistence: starts the load once and a save whenever the
// document moved past what the file holds, and takes the workers' results without waiting.
// The application object owns one Coordinator and acts on what poll() asks for (opening the
// workbook, importing a loaded file's sheets); everything else stays in here.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "automerge/document.hpp"
#include "common/error.hpp"
#include "persistence/jobs.hpp"
#include "persistence/workbook_lock.hpp"
#include "persistence/workbook_path.hpp"

namespace tabrin::persistence {

enum class PendingKind { None, Load, Save };

struct PendingPersistence {
  std::uint64_t generation = 0;
  PendingKind kind = PendingKind::None;
  Heads heads;  // the heads being saved (save only)
};

// What the application must do after a poll.
enum class OpenRequest {
  None,                // nothing
  WithoutLoadedHeads,  // open the workbook (blank, or with what the live document holds)
  WithLoadedHeads,     // open the workbook; the loaded file was merged and `loaded_heads` holds its heads
};

struct PollResult {
  OpenRequest open = OpenRequest::None;
  Heads loaded_heads;
  // How the save job this poll took the end of ended: written (the saved heads are its heads),
  // or why the file does not hold its heads (the worker's error, a lost worker, a stale result).
  // None when no save ended.
  std::optional<common::Result<void>> save;
};

// Imports every sheet of a loaded document into the live one as new sheets (one import action);
// the error text on failure.
using ImportLoaded = std::function<common::Result<void>(automerge::Document& loaded, automerge::Document& live)>;

class Coordinator {
 public:
  using Clock = std::chrono::steady_clock;

  // The platform seams, replaceable in tests.
  struct Platform {
    std::function<std::optional<std::filesystem::path>()> path = [] { return workbook_path(); };
    // Starts a named worker thread, as worker::spawn_named does (and with its result type).
    std::function<std::expected<void, std::string>(std::string, std::move_only_function<void()>)> spawn;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // Handed to every job; empty means the store's own save and load.
    EncodeDocument encode;
    DecodeDocument decode;
    // The window's lock: the workbook is read from and saved into the folder it holds. None (a
    // window that holds no lock): the folder the path names at each save.
    std::shared_ptr<const WorkbookLock> lock;
  };

  Coordinator();
  explicit Coordinator(Platform platform);

  // Starts the load worker (once, before the workbook is ready). Records the live heads as the
  // load base heads. Sets the status to "Loading workbook…"; on failure returns the error and sets
  // "Could not start workbook load: {}", and the caller opens a blank workbook.
  [[nodiscard]] common::Result<void> start_load(automerge::Document& live, std::string& status);

  // Starts a save when the document changed since the last save and nothing holds it back. A
  // save that is due but cannot start returns why (and sets "Could not save workbook: {}; changes
  // will be retried"); starting one, or having nothing to do, is success.
  common::Result<void> start_save(automerge::Document& live, bool workbook_ready, std::string& status);

  // Takes a worker result, if one is waiting.
  PollResult poll(automerge::Document& live, bool workbook_ready, std::string& status,
                  const ImportLoaded& import_loaded);

  // Screenshot mode: no file is read or written.
  bool persistence_off = false;

  const Heads& saved_heads() const { return saved_heads_; }
  // Opening the workbook decides what the file holds: it takes the load base heads (leaving none)
  // and sets the saved heads.
  Heads take_load_base_heads() { return std::exchange(load_base_heads_, Heads{}); }
  void set_saved_heads(Heads heads) { saved_heads_ = std::move(heads); }
  const Heads& load_base_heads() const { return load_base_heads_; }
  const PendingPersistence& pending() const { return pending_; }
  std::uint64_t generation() const { return generation_; }
  bool job_running() const { return receiver_.has_value(); }
  // Whether the file on disk was not wholly brought into the live document (it could not be read
  // back, or only its cells were imported); the next save moves it aside first.
  bool file_unreadable() const { return file_unreadable_; }

  // Quitting asks for this: once no job runs, the next start_save() looks whether the workbook
  // file that this window read or wrote is still there; when it was deleted meanwhile, the file
  // holds nothing of the saved heads, so it is written again from the live document, though
  // nothing changed since the last save.
  void check_file_at_next_save() { file_check_due_ = true; }

  // For tests: pretend the counter reached a value.
  void set_generation_for_test(std::uint64_t generation) { generation_ = generation; }

 private:
  [[nodiscard]] common::Result<std::uint64_t> next_generation() const;
  // Takes the next generation and the path, starts the named worker with the body that
  // `make_body(path, generation, sender)` builds, and records the pending job.
  template <class MakeBody>
  [[nodiscard]] common::Result<void> start_job(const char* thread_name, const char* spawn_error, PendingKind kind,
                                              Heads heads, MakeBody make_body);
  void fail_now() { last_failure_ = platform_.now(); }
  // Whether the workbook file this window read or wrote is gone.
  bool file_missing() const;

  Platform platform_;
  std::optional<ResultReceiver> receiver_;
  PendingPersistence pending_;
  std::uint64_t generation_ = 0;
  Heads saved_heads_;
  Heads load_base_heads_;
  std::optional<Clock::time_point> last_failure_;
  bool file_unreadable_ = false;
  bool file_known_ = false;  // a file was read or written in this run
  bool file_check_due_ = false;
};

}  // namespace tabrin::persistence
