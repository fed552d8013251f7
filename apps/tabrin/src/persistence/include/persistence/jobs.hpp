// The load and save workers of the workbook file. Each runs on its own named thread, owns its job
// (a save job owns a fork, never the live document) and sends exactly one result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "automerge/document.hpp"
#include "persistence/workbook_lock.hpp"
#include "worker/channel.hpp"

namespace tabrin::persistence {

using Heads = std::vector<automerge::ChangeHash>;

struct LoadedWorkbook {
  automerge::Document document;
  Heads heads;
};

// The file does not exist: no failure, the workbook opens blank.
struct NoFile {};

struct LoadFailure {
  std::string message;
  // The path holds something other than a regular file (a folder, a pipe, a device): it is no
  // workbook, so the next save neither moves it aside nor replaces it.
  bool not_a_file = false;
};

// The most a workbook file may hold. Far above any workbook the program writes in practice (a
// cell's input is capped at 32 KiB and an import at 8 MiB of input), and small enough that
// reading and decoding it cannot exhaust the memory of an ordinary desktop. A larger file is
// refused before any of it is read.
inline constexpr std::uint64_t kMaxWorkbookBytes = std::uint64_t{256} << 20;

using LoadOutcome = std::variant<LoadedWorkbook, NoFile, LoadFailure>;

struct SaveOutcome {
  Heads heads;
  // The error text of a failed save; nullopt on success.
  std::optional<std::string> error;
  // Where an unreadable earlier file was moved before this save wrote the new one.
  std::optional<std::filesystem::path> set_aside;
};

struct PersistenceResult {
  std::uint64_t generation = 0;
  std::variant<LoadOutcome, SaveOutcome> outcome;
};

using ResultSender = worker::Sender<PersistenceResult>;
using ResultReceiver = worker::Receiver<PersistenceResult>;

// How the workers turn a document into bytes and back. Empty means the store's own save and load;
// tests put failing ones in place (a save that throws, a store that cannot start a thread or
// allocate).
using EncodeDocument = std::function<std::vector<std::uint8_t>(automerge::Document&)>;
using DecodeDocument = std::function<automerge::Result<automerge::Document>(std::span<const std::uint8_t>)>;

struct LoadJob {
  std::filesystem::path path;
  std::uint64_t generation = 0;
  ResultSender sender;
  DecodeDocument decode;
  // The window's lock: the file is read from the folder it holds. None: from the folder `path`
  // names.
  std::shared_ptr<const WorkbookLock> folder;
};

struct SaveJob {
  automerge::Document document;
  std::filesystem::path path;
  Heads heads;
  std::uint64_t generation = 0;
  ResultSender sender;
  // The file at `path` could not be read back; move it aside instead of replacing it.
  bool set_aside_existing = false;
  EncodeDocument encode;
  // The window's lock: the file is written into the folder it holds (through its descriptor, never
  // by `path`), which fails once that folder was deleted. None: into the folder `path` names.
  std::shared_ptr<const WorkbookLock> folder;
};

// The load thread's body: reads and decodes the file, then sends the outcome. Only a regular file
// (reached through symbolic links) of at most kMaxWorkbookBytes is read; opening never waits (a
// pipe at the path is refused, not read). A document that is no workbook (doc::
// workbook_shape_problem) fails like an undecodable one. Every failure, thrown ones included,
// becomes the outcome's message; exactly one result is sent.
void run_load_job(LoadJob job);

// The save thread's body: removes the temporary files that crashed saves left behind, writes an
// exclusive temporary file beside the workbook, syncs it, renames it over the workbook and syncs
// the directory, then sends the outcome. Every step is relative to the open folder, so that all
// of them act on one folder, whatever is moved meanwhile. Every failure, thrown ones included, becomes the
// outcome's message; the temporary file is closed and removed; exactly one result is sent.
void run_save_job(SaveJob job);

// The temporary file of a save by process `pid` of generation `generation`.
std::string temporary_name(long pid, std::uint64_t generation);

// Removes from `folder` the temporary files ".workbook.automerge-{pid}-{generation}.tmp" whose
// process no longer runs. Only regular files of exactly that form; never this process's own, nor
// one of a process that runs (or that cannot be told apart from one that runs). Returns how many
// were removed.
std::size_t remove_abandoned_temporaries(const std::filesystem::path& folder);
// The same in the open folder `folder`.
std::size_t remove_abandoned_temporaries(int folder);

// The name an unreadable workbook file is moved to: "{file name}.unreadable-{unix seconds}".
std::filesystem::path set_aside_path(const std::filesystem::path& path, std::int64_t unix_seconds);

}  // namespace tabrin::persistence
