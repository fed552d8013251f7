// Values the readers build from the workbook tree and the writers store back: one sheet's cells,
// its charts, its comment threads with their replies, and the workbook's display settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "doc/layout.hpp"
#include "doc/predicates.hpp"
#include "model/cell_format.hpp"

namespace tabrin::doc {

// One sheet in memory, keyed (column, row). Only non-empty raw inputs and only formats other than
// general are held; a cell may have a format without a raw input.
struct SheetData {
  std::string name;
  std::map<CellCoord, std::string> raw;
  std::map<CellCoord, model::CellFormat> formats;
  friend bool operator==(const SheetData&, const SheetData&) = default;
};

struct ChartRecord {
  std::string chart_id;
  std::string title;
  std::uint32_t c0 = 0;
  std::uint32_t r0 = 0;
  std::uint32_t c1 = 0;
  std::uint32_t r1 = 0;
  ChartKind kind{};
  friend bool operator==(const ChartRecord&, const ChartRecord&) = default;
};

struct ReplyRecord {
  std::string reply_id;
  std::string author;
  std::string body;
  friend bool operator==(const ReplyRecord&, const ReplyRecord&) = default;
};

struct CommentRecord {
  std::string comment_id;
  std::string author;
  std::string body;
  std::vector<ReplyRecord> replies;
  std::uint32_t c0 = 0;
  std::uint32_t r0 = 0;
  std::uint32_t c1 = 0;
  std::uint32_t r1 = 0;
  bool resolved = false;
  friend bool operator==(const CommentRecord&, const CommentRecord&) = default;
};

// The workbook's own display settings; an absent one leaves the user's locale in charge.
using DocSettings = model::WorkbookSettings;

}  // namespace tabrin::doc
