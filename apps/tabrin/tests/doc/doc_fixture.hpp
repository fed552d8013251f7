// Shared helpers for the document tests: identities, a workbook with named sheets, and a
// compact text dump of a whole document tree for before/after comparisons.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "automerge/document.hpp"
#include "doc/apply.hpp"
#include "doc/reader.hpp"
#include "doc/store.hpp"
#include "doc/writer.hpp"

namespace tabrin::doc {

inline void PrintTo(const ChartRecord& c, std::ostream* os) {
  *os << fmt::format("chart {} \"{}\" {} ({},{})-({},{})", c.chart_id, c.title, c.kind.to_text(), c.c0, c.r0,
                     c.c1, c.r1);
}
inline void PrintTo(const ReplyRecord& r, std::ostream* os) {
  *os << fmt::format("reply {} {}: \"{}\"", r.reply_id, r.author, r.body);
}
inline void PrintTo(const CommentRecord& c, std::ostream* os) {
  *os << fmt::format("thread {} {}: \"{}\" ({},{})-({},{}) resolved={} replies={}", c.comment_id, c.author,
                     c.body, c.c0, c.r0, c.c1, c.r1, c.resolved, c.replies.size());
}

}  // namespace tabrin::doc

namespace tabrin::doc::testing {

inline const std::string kSheetA = "aaaaaaaa-0000-4000-8000-000000000001";
inline const std::string kSheetB = "bbbbbbbb-0000-4000-8000-000000000002";
inline const std::string kSheetC = "cccccccc-0000-4000-8000-000000000003";
inline const std::string kNewId = "dddddddd-0000-4000-8000-000000000004";
inline const std::string kChart = "c1a7c1a7-0000-4000-8000-000000000001";
inline const std::string kChart2 = "c2a7c2a7-0000-4000-8000-000000000002";
inline const std::string kComment = "c0ee0001-0000-4000-8000-000000000001";
inline const std::string kComment2 = "c0ee0002-0000-4000-8000-000000000002";
inline const std::string kReply = "4e910001-0000-4000-8000-000000000001";
inline const std::string kReply2 = "4e910002-0000-4000-8000-000000000002";

// A workbook whose sheets carry the given (name, identity) pairs.
inline automerge::Document workbook(const std::vector<std::pair<std::string, std::string>>& sheets) {
  automerge::Document doc;
  for (const auto& [name, id] : sheets) EXPECT_TRUE(add_sheet(doc, name, id));
  doc.commit();
  return doc;
}

inline automerge::Document three_sheets() {
  return workbook({{"One", kSheetA}, {"Two", kSheetB}, {"Three", kSheetC}});
}

inline std::string scalar_text(const automerge::ScalarValue& v) {
  using namespace automerge;
  if (const auto* s = std::get_if<std::string>(&v)) return fmt::format("\"{}\"", *s);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<Int>(&v)) return fmt::format("{}", i->value);
  if (const auto* u = std::get_if<Uint>(&v)) return fmt::format("{}u", u->value);
  if (const auto* f = std::get_if<F64>(&v)) return fmt::format("{}f", f->value);
  return "?";
}

// The current-value tree as text: maps as {k:v,...} with keys in byte order, lists as [...].
inline std::string dump(const automerge::Document& doc,
                        const automerge::ObjId& obj = automerge::ObjId::root()) {
  const auto type = doc.object_type(obj);
  std::string out;
  const auto value_text = [&](const automerge::Value& v) {
    if (const auto* ref = v.object()) return dump(doc, ref->id);
    return scalar_text(*v.scalar());
  };
  if (type && *type == automerge::ObjType::list) {
    out += "[";
    const std::size_t n = doc.length(obj).value_or(0);
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += ",";
      if (auto v = doc.get(obj, i); v && *v) out += value_text(**v);
    }
    return out + "]";
  }
  out += "{";
  bool first = true;
  for (const auto& k : doc.keys(obj).value_or(std::vector<std::string>{})) {
    if (!first) out += ",";
    first = false;
    out += k + ":";
    if (auto v = doc.get(obj, std::string_view(k)); v && *v) out += value_text(**v);
  }
  return out + "}";
}

// The sheet map at a position (must exist).
inline automerge::ObjId sheet_map(automerge::Document& doc, std::size_t pos) {
  return *sheet_object(doc, pos);
}

// Applies an action that must be accepted.
inline void apply_ok(automerge::Document& doc, const actions::TabrinAction& action) {
  const auto result = apply_action(doc, action);
  ASSERT_TRUE(result.has_value()) << action.name() << ": " << result.error().display();
}

// The cells map of the sheet at `pos`, as dump() writes it.
inline std::string cells_of(automerge::Document& doc, std::size_t pos) {
  return dump(doc, *sheet_cells_map(doc, pos));
}

}  // namespace tabrin::doc::testing
