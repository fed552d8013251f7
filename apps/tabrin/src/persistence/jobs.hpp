// The load and save workers of the workbook file. Each runs on its own named thread, owns its job
// (a save job owns a fork, never the live document) and sends exactly one result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "automerge/document.hpp"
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
};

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

struct LoadJob {
  std::filesystem::path path;
  std::uint64_t generation = 0;
  ResultSender sender;
};

struct SaveJob {
  automerge::Document document;
  std::filesystem::path path;
  Heads heads;
  std::uint64_t generation = 0;
  ResultSender sender;
  // The file at `path` could not be read back; move it aside instead of replacing it.
  bool set_aside_existing = false;
};

// The load thread's body: reads and decodes the file, then sends the outcome.
void run_load_job(LoadJob job);

// The save thread's body: writes an exclusive temporary file beside the workbook, syncs it,
// renames it over the workbook and syncs the directory, then sends the outcome.
void run_save_job(SaveJob job);

// The name an unreadable workbook file is moved to: "{file name}.unreadable-{unix seconds}".
std::filesystem::path set_aside_path(const std::filesystem::path& path, std::int64_t unix_seconds);

}  // namespace tabrin::persistence
