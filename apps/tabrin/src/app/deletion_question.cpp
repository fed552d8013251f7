/*
 * Builds the two-click confirmation for deletions in the window. deletion_question turns a delete
 * action into a status text naming the target and what goes with it, or gives no text when there
 * is nothing to confirm. confirm_deletion shows that text on the first request and lets the
 * deletion run only when the same control asks again and the text is still identical. begin_input
 * and end_input bracket each input event: begin_input clears the answered flag, confirm_deletion
 * sets it, and end_input withdraws a pending question if the event never reached confirm_deletion.
 */
#include "app/deletion_question.hpp"

#include "app/tabrin_app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>
#include <vector>

#include "doc/line_edit.hpp"
#include "doc/reader.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::app {
namespace {

using A = actions::TabrinAction;

// "1 cell", "1,204 cells": a count read at a glance.
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  std::string digits = std::to_string(n);
  // Commas go in from the right, so positions still to the left stay valid: "1234567" becomes
  // "1234,567" at 4, then "1,234,567" at 1, and stops once at is 3 or less.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return fmt::format("{} {}", digits, n == 1 ? one : many);
}

// "5 cells", "1 chart", "1 comment thread with 2 replies": what goes besides the target itself.
std::vector<std::string> parts_of(const doc::DeletedContent& content) {
  std::vector<std::string> parts;
  if (content.cells > 0) parts.push_back(counted(content.cells, "cell", "cells"));
  if (content.charts > 0) parts.push_back(counted(content.charts, "chart", "charts"));
  if (content.threads > 0) {
    std::string threads = counted(content.threads, "comment thread", "comment threads");
    // Replies are named only as part of their threads, so replies without a thread count add
    // nothing.
    if (content.replies > 0) threads += " with " + counted(content.replies, "reply", "replies");
    parts.push_back(std::move(threads));
  }
  return parts;
}

// " and its 5 cells", ", its 5 cells and 1 chart", or nothing.
std::string its(const std::vector<std::string>& parts) {
  if (parts.empty()) return {};
  if (parts.size() == 1) return " and its " + parts.front();
  std::string out = ", its " + parts.front();
  // Parts between the first and the last are joined with commas, e.g. three parts give ", its 5
  // cells, 1 chart and 1 comment thread".
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) out += ", " + parts[i];
  return out + " and " + parts.back();
}

std::string asked(std::string_view verb, std::string_view what, const std::vector<std::string>& parts) {
  return fmt::format("{} again to delete {}{}", verb, what, its(parts));
}

}  // namespace

bool is_deletion(const A& action) {
  return std::holds_alternative<A::DeleteRow>(action.value) || std::holds_alternative<A::DeleteColumn>(action.value) ||
         std::holds_alternative<A::DeleteSheet>(action.value) || std::holds_alternative<A::DeleteChart>(action.value) ||
         std::holds_alternative<A::DeleteComment>(action.value);
}

// No text means the action runs unasked: the sheet id is not found, the chart or comment is gone,
// the action is not a deletion, or a sheet is the last one or empty. Rows and columns are always
// asked once their sheet is found, even when empty.
std::optional<std::string> deletion_question(automerge::Document& doc, const A& action, std::string_view verb) {
  const auto sheet_of = [&](const std::string& id) { return doc::sheet_index_by_id(doc, id); };
  if (const auto* row = std::get_if<A::DeleteRow>(&action.value)) {
    const auto pos = sheet_of(row->sheet_id);
    if (!pos) return std::nullopt;
    // The stored row index counts from 0 and is shown counting from 1, so at 0 reads "row 1".
    return asked(verb, fmt::format("row {}", std::uint64_t{row->at} + 1),
                 parts_of(doc::content_of_line(doc, *pos, true, row->at)));
  }
  if (const auto* column = std::get_if<A::DeleteColumn>(&action.value)) {
    const auto pos = sheet_of(column->sheet_id);
    if (!pos) return std::nullopt;
    return asked(verb, "column " + model::column_letters(column->at),
                 parts_of(doc::content_of_line(doc, *pos, false, column->at)));
  }
  if (const auto* sheet = std::get_if<A::DeleteSheet>(&action.value)) {
    const auto pos = sheet_of(sheet->sheet_id);
    // The last sheet stays whatever is asked.
    if (!pos || doc::existing_sheet_count(doc) < 2) return std::nullopt;
    const doc::DeletedContent content = doc::content_of_sheet(doc, *pos);
    if (content.empty()) return std::nullopt;
    const auto names = doc::existing_sheet_names(doc);
    // If the names list is shorter than the position, the sheet is named with an empty string.
    return asked(verb, "sheet " + (*pos < names.size() ? names[*pos] : std::string{}), parts_of(content));
  }
  if (const auto* chart = std::get_if<A::DeleteChart>(&action.value)) {
    const auto pos = sheet_of(chart->sheet_id);
    if (!pos) return std::nullopt;
    const auto charts = doc::read_charts(doc, *pos);
    const auto found = std::find_if(charts.begin(), charts.end(),
                                    [&](const doc::ChartRecord& c) { return c.chart_id == chart->chart_id; });
    if (found == charts.end()) return std::nullopt;
    return asked(verb, "chart " + found->title, {});
  }
  if (const auto* comment = std::get_if<A::DeleteComment>(&action.value)) {
    const auto pos = sheet_of(comment->sheet_id);
    if (!pos) return std::nullopt;
    const auto threads = doc::read_comments(doc, *pos);
    const auto found = std::find_if(threads.begin(), threads.end(), [&](const doc::CommentRecord& c) {
      return c.comment_id == comment->comment_id;
    });
    if (found == threads.end()) return std::nullopt;
    std::vector<std::string> replies;
    // A comment's own replies are the only part listed with it.
    if (!found->replies.empty()) replies.push_back(counted(found->replies.size(), "reply", "replies"));
    return asked(verb, "the comment on " + model::cell_ref_text(found->c0, found->r0), replies);
  }
  return std::nullopt;
}

bool TabrinApp::confirm_deletion(automerge::Document& doc, std::string control, const A& action) {
  auto question = deletion_question(doc, action, kClickDelete);
  // Tells end_input that this input event reached the question, so it is not withdrawn.
  deletion_answered_ = true;
  if (!question) {
    // Nothing to confirm: any earlier pending question is dropped and the deletion runs.
    asked_deletion_.reset();
    return true;
  }
  // The same control again, and what goes is still what the question named: it runs. Anything
  // that changed in between (a peer added a cell, the sheet moved) asks again.
  if (asked_deletion_ && asked_deletion_->control == control && asked_deletion_->question == *question) {
    asked_deletion_.reset();
    return true;
  }
  // First request, or something changed since: the question is stored and shown, and false tells
  // the caller not to delete yet.
  asked_deletion_ = AskedDeletion{std::move(control), *question};
  set_status(std::move(*question));
  repaint_ = true;
  return false;
}

void TabrinApp::begin_input() { deletion_answered_ = false; }

void TabrinApp::end_input() {
  // The flag is still false only when no confirm_deletion ran since begin_input.
  if (deletion_answered_ || !asked_deletion_) return;
  // Something else came between the question and its answer: the deletion is off, and the status
  // no longer invites a click that would only ask again.
  if (status() == asked_deletion_->question) set_status("Nothing was deleted");
  asked_deletion_.reset();
  repaint_ = true;
}

}  // namespace tabrin::app
