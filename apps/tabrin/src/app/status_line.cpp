// The status line's text and the bubble that shows it.
#include "app/status_line.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "app/sheet_view.hpp"
#include "model/text.hpp"

namespace tabrin::app {

std::optional<std::string> StatusLine::line(const std::optional<CommitKey>& key, const grid::GridView& grid,
                                            model::CellFormat format,
                                            const std::optional<std::string>& save_failure) const {
  std::optional<std::string> summary;
  if (key) summary = summary_.summary(*key, grid, format);
  std::optional<std::string> composed = compose_status_line(text_, summary, format);
  if (!save_failure) return composed;
  // A workbook that cannot be saved says so first, whatever else the line holds.
  const std::string_view failure = model::trim_unicode_space(*save_failure);
  if (!composed || composed->empty()) return std::string(failure);
  if (std::string_view(*composed).starts_with(failure)) return composed;
  return fmt::format("{}    \xC2\xB7    {}", failure, *composed);
}

void StatusLine::set_text(std::string text) {
  const std::string_view trimmed = model::trim_unicode_space(text);
  // "Ready" only clears what was said (the line falls back to the summary); it does not call the
  // bubble up, and a message given before it in the same frame is no longer there to show.
  said_ = !trimmed.empty() && trimmed != "Ready";
  text_ = std::move(text);
}

bool StatusLine::refresh(std::string next, vorn_ui::Instant now) {
  const bool said = std::exchange(said_, false);
  if (next == shown_ && !(said && !next.empty())) return false;
  if (!next.empty()) bubble_.poke(now);
  shown_ = std::move(next);
  return true;
}

void StatusLine::poke(vorn_ui::Instant now) {
  poked_ = true;
  bubble_.poke(now);
}

}  // namespace tabrin::app
