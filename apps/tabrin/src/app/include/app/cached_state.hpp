// What the shell keeps of the document between commits (the records the document view hands out:
// one per sheet for search and identity lookups, the key of the last commit, the commit counts),
// and the small records of requests waiting for the next frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "automerge/document.hpp"
#include "grid/grid_view.hpp"
#include "vorn_ui/geometry.hpp"

namespace tabrin::app {

using Heads = std::vector<automerge::ChangeHash>;

// One cell of a sheet record: its raw input and its value as displayed.
struct CellEntry {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::string raw;
  std::string display;
  friend bool operator==(const CellEntry&, const CellEntry&) = default;
};

// One sheet that has an identity; entries sorted by row, then column.
struct SheetRecord {
  std::string id;
  std::string name;
  std::vector<CellEntry> cells;
  friend bool operator==(const SheetRecord&, const SheetRecord&) = default;
};

// What the last commit installed: the heads and the active sheet's position. The active sheet's
// display formats that go with it are the ones installed in the grid at the same time.
struct CommitKey {
  Heads heads;
  std::size_t sheet = 0;
  friend bool operator==(const CommitKey&, const CommitKey&) = default;
};

// How often commit reread what (tests check that the quick paths are taken).
struct CommitCounters {
  std::size_t workbook_rereads = 0;  // every sheet reread and recalculated
  std::size_t sheet_installs = 0;    // the active sheet read and installed in the grid
  std::size_t quick_commits = 0;     // a cell edit installed without rereading
};

// A control on a chart or comment card.
struct AnnotationCommand {
  enum class Kind : std::uint8_t {
    OpenAnchor,
    EditChart,
    DeleteChart,
    ReplyComment,
    EditComment,
    DeleteComment,
    SetResolved,
  };
  Kind kind = Kind::OpenAnchor;
  std::string id;  // the chart or comment thread
  model::CellPos cell;  // OpenAnchor
  bool resolved = false;  // SetResolved: the new flag
  static AnnotationCommand make(Kind kind, std::string id, model::CellPos cell = {}, bool resolved = false) {
    return AnnotationCommand{kind, std::move(id), cell, resolved};
  }
  friend bool operator==(const AnnotationCommand&, const AnnotationCommand&) = default;
};

struct AnnotationTarget {
  vorn_ui::Rect rect;
  AnnotationCommand command;
  friend bool operator==(const AnnotationTarget&, const AnnotationTarget&) = default;
};

}  // namespace tabrin::app
