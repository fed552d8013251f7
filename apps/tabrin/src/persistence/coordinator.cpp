/*
 * Runs one workbook persistence job at a time on a worker thread and turns its single result into
 * what the application must do next. start_load and start_save both go through start_job, which
 * takes the next generation, the path and a fresh channel, and records the receiver and pending
 * job only after the worker has spawned. poll takes that one result without waiting, then clears
 * the receiver and the pending record. It checks the result's generation, kind and heads before
 * acting on it. Failures stamp last_failure_, which holds later saves back for the rest of that
 * clock second, and file_unreadable_ tells the next save job to set the file aside instead of
 * replacing it.
 */
#include "persistence/coordinator.hpp"

#include <fmt/format.h>

#include <limits>

#include "persistence/workbook_folder.hpp"
#include "persistence/workbook_path.hpp"
#include "worker/named_thread.hpp"

namespace tabrin::persistence {

namespace {

// Error texts that callers receive through common::make_error; none of them is shown to the user
// as given.
constexpr const char* exhausted = "workbook persistence generation is exhausted; restart Tabrin";
constexpr const char* no_directory = "no per-user data directory is available";
constexpr const char* save_worker_lost = "workbook save worker disconnected";
constexpr const char* stale_save = "a stale workbook save result was discarded";

}  // namespace

// Uses the default path and clock seams; spawn is empty here and is filled in by the other
// constructor.
Coordinator::Coordinator() : Coordinator(Platform{}) {}

Coordinator::Coordinator(Platform platform) : platform_(std::move(platform)) {
  // A spawn supplied by tests is kept; only an empty one falls back to worker::spawn_named.
  if (!platform_.spawn) {
    platform_.spawn = [](std::string name, std::move_only_function<void()> body) {
      return worker::spawn_named(std::move(name), std::move(body));
    };
  }
}

// Returns the counter plus one without storing it; at the maximum it fails instead of wrapping
// round to zero.
common::Result<std::uint64_t> Coordinator::next_generation() const {
  if (generation_ == std::numeric_limits<std::uint64_t>::max()) return common::make_error(exhausted);
  return generation_ + 1;
}

template <class MakeBody>
common::Result<void> Coordinator::start_job(const char* thread_name, const char* spawn_error, PendingKind kind,
                                            Heads heads, MakeBody make_body) {
  // State is committed only after the spawn succeeds, so a failure at the path or the spawn leaves
  // generation_, receiver_ and pending_ unchanged, and the same generation is reused next time.
  TABRIN_TRY(const std::uint64_t generation, next_generation());
  auto path = platform_.path();
  if (!path) return common::make_error(no_directory);
  auto [sender, receiver] = worker::make_channel<PersistenceResult>();
  auto spawned = platform_.spawn(thread_name, make_body(std::move(*path), generation, std::move(sender)));
  // spawn_error carries one {} placeholder, filled with the spawn's error text; fmt::runtime is
  // needed because the format is not a compile-time string.
  if (!spawned) return common::make_error(fmt::format(fmt::runtime(spawn_error), spawned.error()));
  generation_ = generation;
  receiver_.emplace(std::move(receiver));
  pending_ = PendingPersistence{generation, kind, std::move(heads)};
  return {};
}

common::Result<void> Coordinator::start_load(automerge::Document& live, std::string& status) {
  // Taken before the worker starts; poll replaces these after an import.
  load_base_heads_ = live.heads();
  auto started = start_job("tabrin-persistence-load", "could not start workbook load worker: {}",
                           PendingKind::Load, {}, [this](std::filesystem::path path, std::uint64_t generation,
                                                         ResultSender sender) {
                             // The job is captured by value and the lambda is mutable so that the
                             // job can be moved into run_load_job; decode and lock are copied from
                             // platform_.
                             return [job = LoadJob{std::move(path), generation, std::move(sender),
                                                   platform_.decode, platform_.lock}]() mutable {
                               run_load_job(std::move(job));
                             };
                           });
  if (!started) {
    status = fmt::format("Could not start workbook load: {}", started.error().message);
    fail_now();
    return started;
  }
  status = "Loading workbook…";
  return {};
}

common::Result<void> Coordinator::start_save(automerge::Document& live, bool workbook_ready,
                                             std::string& status) {
  // Nothing to do counts as success: persistence off, workbook not yet open, or a job still in
  // flight.
  if (persistence_off || !workbook_ready || receiver_ || pending_.kind != PendingKind::None) return {};
  // Only once no save runs: one that ends later would set the saved heads again.
  if (std::exchange(file_check_due_, false) && file_missing()) saved_heads_.clear();
  Heads heads = live.heads();
  // The file already holds these heads.
  if (heads == saved_heads_) return {};
  // The cast truncates, so a retry is skipped until a full second has passed: a failure at 10.4 s
  // and a call at 11.3 s gives 0 and is skipped, while a call at 11.5 s gives 1 and proceeds.
  if (last_failure_ &&
      std::chrono::duration_cast<std::chrono::seconds>(platform_.now() - *last_failure_).count() == 0) {
    return {};
  }
  auto started = start_job("tabrin-persistence-save", "could not start workbook save worker: {}",
                           PendingKind::Save, heads,
                           [&](std::filesystem::path path, std::uint64_t generation, ResultSender sender) {
                             // The body owns a fork of the live document and a copy of
                             // file_unreadable_ as it was at the start; capturing by reference is
                             // fine because start_job calls make_body before it returns.
                             return [job = SaveJob{live.fork(), std::move(path), heads, generation,
                                                   std::move(sender), file_unreadable_,
                                                   platform_.encode, platform_.lock}]() mutable {
                               run_save_job(std::move(job));
                             };
                           });
  if (!started) {
    status = fmt::format("Could not save workbook: {}; changes will be retried", started.error().message);
    fail_now();
  }
  return started;
}

PollResult Coordinator::poll(automerge::Document& live, bool workbook_ready, std::string& status,
                             const ImportLoaded& import_loaded) {
  PollResult result;
  if (!receiver_) return result;
  auto received = receiver_->try_receive();
  // Empty means the worker has not finished yet; the receiver stays for a later poll.
  if (std::holds_alternative<worker::Empty>(received)) return result;
  // Whatever arrived, the job is over, so the receiver and the pending record are dropped and the
  // next start_save may run.
  receiver_.reset();
  const PendingPersistence pending = std::exchange(pending_, PendingPersistence{});
  // A load that fails still opens the workbook (blank) if the window is not open yet.
  const auto open_if_not_ready = [&] {
    if (!workbook_ready) result.open = OpenRequest::WithoutLoadedHeads;
  };
  // Whatever ends a pending save, its caller learns how as a value.
  const auto save_failed = [&](std::string reason) {
    if (pending.kind == PendingKind::Save) result.save = common::make_error(std::move(reason));
  };

  if (std::holds_alternative<worker::Disconnected>(received)) {
    fail_now();
    switch (pending.kind) {
      case PendingKind::None:
        status = "Workbook persistence worker disconnected";
        break;
      case PendingKind::Load:
        status = "Workbook load worker disconnected; opening a new workbook";
        // The file was never read back, so a later save must not replace it.
        file_unreadable_ = true;
        break;
      case PendingKind::Save:
        status = "Workbook save worker disconnected; changes will be retried";
        save_failed(save_worker_lost);
        break;
    }
    open_if_not_ready();
    return result;
  }

  auto message = std::get<PersistenceResult>(std::move(received));
  if (pending.kind == PendingKind::None) return result;
  // The wrong generation also stamps a failure, which delays the retry.
  if (message.generation != pending.generation) {
    status = "Discarded a stale workbook persistence result; changes will be retried";
    save_failed(stale_save);
    fail_now();
    open_if_not_ready();
    return result;
  }
  const bool is_save = std::holds_alternative<SaveOutcome>(message.outcome);
  // A kind mismatch or different heads discards the result without stamping a failure, so a save
  // may start again at once.
  if (is_save != (pending.kind == PendingKind::Save) ||
      (is_save && std::get<SaveOutcome>(message.outcome).heads != pending.heads)) {
    status = "Discarded a stale workbook persistence result";
    save_failed(stale_save);
    return result;
  }

  if (is_save) {
    auto& saved = std::get<SaveOutcome>(message.outcome);
    if (saved.error) {
      status = fmt::format("Could not save workbook: {}; changes will be retried", *saved.error);
      save_failed(std::move(*saved.error));
      fail_now();
      return result;
    }
    // An engaged, valueless Result tells the caller the save succeeded.
    result.save.emplace();
    saved_heads_ = std::move(saved.heads);
    file_unreadable_ = false;
    file_known_ = true;
    if (saved.set_aside) {
      last_failure_.reset();
      status = fmt::format("Workbook saved; the unreadable file was kept as {}",
                           saved.set_aside->filename().string());
    } else if (last_failure_) {
      last_failure_.reset();
      status = "Workbook saved";
    }
    return result;
  }

  auto& loaded = std::get<LoadOutcome>(message.outcome);
  if (auto* failure = std::get_if<LoadFailure>(&loaded)) {
    status = fmt::format("Could not load saved workbook: {}", failure->message);
    fail_now();
    // What is no file stays where it is; the save refuses to write over it.
    file_unreadable_ = !failure->not_a_file;
    result.open = OpenRequest::WithoutLoadedHeads;
    return result;
  }
  if (std::holds_alternative<NoFile>(loaded)) {
    result.open = OpenRequest::WithoutLoadedHeads;
    return result;
  }
  auto& workbook = std::get<LoadedWorkbook>(loaded);
  file_known_ = true;
  // The fast path applies only when the live document has no heads, no queued changes, and the
  // loaded one has no pending operations.
  if (live.heads().empty() && live.queued_change_count() == 0 && workbook.document.pending_ops() == 0) {
    // Merging every change of the file into a document that holds nothing gives exactly the
    // file's document; taking it over costs nothing, where replaying its changes holds the window
    // for a time that grows with the workbook. The live document keeps its own actor.
    automerge::ActorId actor = live.actor();
    live = std::move(workbook.document);
    // Without this, the live document would take on the loaded file's actor.
    live.set_actor(std::move(actor));
    result.open = OpenRequest::WithLoadedHeads;
    result.loaded_heads = std::move(workbook.heads);
    return result;
  }
  // No history yet, but queued changes or pending operations: merge rather than replace, so that
  // they are kept.
  if (live.heads().empty()) {
    if (auto merged = live.merge(workbook.document); !merged) {
      status = fmt::format("Saved workbook could not be merged: {}", merged.error().message);
      fail_now();
      // A failed merge marks the file so that the next save sets it aside.
      file_unreadable_ = true;
      result.open = OpenRequest::WithoutLoadedHeads;
      return result;
    }
    result.open = OpenRequest::WithLoadedHeads;
    result.loaded_heads = std::move(workbook.heads);
    return result;
  }
  // The live document already has its own history, so the file's sheets are imported; a failed
  // import is stamped but still falls through.
  if (auto imported = import_loaded(workbook.document, live); !imported) {
    status = fmt::format("Could not import saved workbook: {}", imported.error().message);
    fail_now();
  }
  // An import brings the file's cells only (its settings, tab colours, charts, comments and sheet
  // identities stay behind), so the file is kept: the next save moves it aside first.
  file_unreadable_ = true;
  // The heads after the import become the base that opening the workbook takes.
  load_base_heads_ = live.heads();
  result.open = OpenRequest::WithoutLoadedHeads;
  return result;
}

bool Coordinator::file_missing() const {
  // A workbook never written in this run (a new blank one) has no file to miss.
  if (!file_known_) return false;
  const auto path = platform_.path();
  // No data directory means the file is not counted as missing.
  return path && workbook_file_missing(platform_.lock.get(), *path);
}

}  // namespace tabrin::persistence
