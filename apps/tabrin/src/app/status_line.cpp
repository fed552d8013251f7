// The status line's text and the bubble that shows it.
#include "app/status_line.hpp"

#include <fmt/format.h>

#include <string_view>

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

bool StatusLine::refresh(std::string next, vorn_ui::Instant now) {
  if (next == shown_) return false;
  if (!next.empty()) bubble_.poke(now);
  shown_ = std::move(next);
  return true;
}

void StatusLine::poke(vorn_ui::Instant now) {
  poked_ = true;
  bubble_.poke(now);
}

}  // namespace tabrin::app
