// The annotation cards hung at the top of the cell area: up to three chart cards with their plots
// on the right, and the first comment thread's card on the left. Their buttons are recorded as
// annotation targets for event handling.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/draw_util.hpp"
#include "app/tabrin_app.hpp"
#include "formula/functions_aggregate.hpp"
#include "model/cell_ref.hpp"
#include "model/text.hpp"
#include "vorn_ui/surface.hpp"

namespace tabrin::app {

namespace {

using vorn_ui::Point;
using vorn_ui::Rect;

// At most three chart cards, 48 plotted numbers per chart and 56 code points of a comment body.
constexpr std::size_t kMaxCharts = 3;
constexpr std::size_t kMaxPlotted = 48;
constexpr std::size_t kBodyCharacters = 56;

// Texts on the cards are placed by their baseline; the runtime draws from the line box's top.
Point baseline_origin(double x, double baseline, float font_size) {
  // The line box is 1.25 times the font size and the baseline is taken at 80% of it; for example,
  // font 12 gives a 15 line, with the top 12 above the baseline.
  return Point{x, baseline - static_cast<double>(font_size) * 1.25 * 0.8};
}

// The numbers among the values inside the rectangle, row by row, at most kMaxPlotted.
std::vector<double> plotted_values(const formula::ValueMap& values, std::uint32_t c0, std::uint32_t r0,
                                   std::uint32_t c1, std::uint32_t r1) {
  // The lower_bound needs values ordered by row and then by column. The scan begins at column 0 of
  // row r0 and stops past r1 or at kMaxPlotted, so cells outside c0..c1 in those rows are still
  // walked and skipped.
  std::vector<double> out;
  const model::CellPos start{0, r0};
  auto it = std::lower_bound(values.begin(), values.end(), start, [](const auto& entry, const model::CellPos& p) {
    return entry.first.row != p.row ? entry.first.row < p.row : entry.first.col < p.col;
  });
  for (; it != values.end() && it->first.row <= r1 && out.size() < kMaxPlotted; ++it) {
    if (it->first.col < c0 || it->first.col > c1) continue;
    if (it->second.is_number()) out.push_back(it->second.as_number());
  }
  return out;
}

// The first `count` code points of a text.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Each decode_utf8 call moves pos past one code point, so the cut never splits a multi-byte
  // sequence; a shorter text is returned whole.
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) model::decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

void draw_buttons(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme,
                  std::span<const char* const> labels, Rect row, float font, std::vector<Rect>& out) {
  // The row is split into equal slots, one per label; out gets the slots in label order, so
  // callers index the buttons by label position.
  const double w = row.width() / static_cast<double>(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const Rect r{row.left + w * static_cast<double>(i), row.top, row.left + w * static_cast<double>(i + 1), row.bottom};
    draw_centred(scene, text, labels[i], r, font, theme.colors.accent);
    out.push_back(r);
  }
}

}  // namespace

// Stacks the chart cards down from the panel anchor, right-aligned to step3 left of it. Each card
// has a title, a row of buttons 44 tall at offset t and a 74-tall plot after step4. Its buttons
// become annotation targets.
void TabrinApp::draw_chart_cards(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text,
                                 const vorn_ui::Theme& theme) {
  const auto& colors = theme.colors;
  const double size1 = metrics_.sizes[0], size2 = metrics_.sizes[1];
  const double step1 = metrics_.spacing[0], step3 = metrics_.spacing[2], step4 = metrics_.spacing[3];
  const float font1 = metrics_.font_sizes[0], font2 = metrics_.font_sizes[1];
  const Point anchor = annotation_panel_anchor();
  const Rect& area = layout_.grid_area;
  // t lowers the button row so it clears the title, but it is never less than 26; for example,
  // size2 17, step1 4 and size1 14 give 17 + 21 + 4 - 15 = 27.
  const double t = std::max(size2 + 21 + step1 - (44 - size1) / 2, 26.0);
  // The clamp sets a floor, so a card can be wider than a narrow grid area.
  const double width = std::clamp(area.width(), 180.0, 300.0);
  const double height = t + 44 + step4 + 74 + step4;
  double top = anchor.y + step3;
  const double right = anchor.x - step3;
  for (std::size_t i = 0; i < charts().size() && i < kMaxCharts; ++i) {
    const auto& chart = charts()[i];
    const Rect card{right - width, top, right, top + height};
    // break and not continue: each later card lies lower, so none after this one would fit either.
    if (card.bottom > area.bottom) break;
    vorn_ui::surface::card(scene, colors, card);
    const double inner = card.width() - 2 * step3;
    text.draw_text(scene, text.elide_to_width_weighted(chart.title, font2, vorn_ui::text_render::kRegularWeight, inner),
                   baseline_origin(card.left + step3, card.top + 21, font2), font2, colors.text);

    std::vector<Rect> buttons;
    constexpr const char* labels[] = {"Open", "Edit", "Delete"};
    draw_buttons(scene, text, theme, labels, Rect{card.left + step3, card.top + t, card.right - step3, card.top + t + 44},
                 font1, buttons);
    // Targets follow the label order of draw_buttons; Open carries the chart's first corner as its
    // anchor.
    annotation_targets_.push_back(
        {buttons[0], AnnotationCommand::make(AnnotationCommand::Kind::OpenAnchor, chart.chart_id, {chart.c0, chart.r0})});
    annotation_targets_.push_back({buttons[1], AnnotationCommand::make(AnnotationCommand::Kind::EditChart, chart.chart_id)});
    annotation_targets_.push_back({buttons[2], AnnotationCommand::make(AnnotationCommand::Kind::DeleteChart, chart.chart_id)});

    const Rect plot{card.left + step3, card.top + t + 44 + step4, card.right - step3, card.top + t + 44 + step4 + 74};
    // The corners are normalised, so a range stored in either order reads the same cells.
    const auto values = plotted_values(grid_.values, std::min(chart.c0, chart.c1), std::min(chart.r0, chart.r1),
                                       std::max(chart.c0, chart.c1), std::max(chart.r0, chart.r1));
    if (values.empty()) {
      text.draw_text(scene, "Select numeric cells to plot", Point{plot.left, plot.top + (plot.height() - size2) / 2},
                     font2, colors.muted_text);
    } else {
      const double max = formula::fold_max(values, -std::numeric_limits<double>::infinity());
      const double min = formula::fold_min(values, std::numeric_limits<double>::infinity());
      // span is at least 1, so equal values cannot divide by zero: values 3, 3, 3 all sit on the
      // plot's bottom, and values between 0.2 and 0.5 fill only the lower part.
      const double span = std::max(std::fabs(max - min), 1.0);
      const std::size_t n = values.size();
      if (chart.kind.value == doc::ChartKind::line) {
        // A single value gives a step of 0 and no segments, so the line chart draws nothing.
        const double step = n > 1 ? plot.width() / static_cast<double>(n - 1) : 0.0;
        for (std::size_t k = 0; k + 1 < n; ++k) {
          scene.line(chart_point(k, 0, step, values[k], min, span, plot),
                     chart_point(k + 1, 0, step, values[k + 1], min, span, plot), colors.accent,
                     vorn_ui::StrokeStyle{2.0, {}, 4.0});
        }
      } else {
        const double slot = plot.width() / static_cast<double>(n);
        for (std::size_t k = 0; k < n; ++k) {
          // Each bar keeps two units of gap on each side and is at least 2 tall, so the minimum
          // value still shows.
          const double h = std::max((values[k] - min) / span * plot.height(), 2.0);
          scene.fill_rect(Rect{plot.left + static_cast<double>(k) * slot + 2, plot.bottom - h,
                               plot.left + static_cast<double>(k + 1) * slot - 2, plot.bottom},
                          colors.accent);
        }
      }
    }
    top = card.bottom + step3;
  }
}

// Only the first comment thread gets a card, drawn left of the chart cards past the row header.
// Its rows are a header, the body, a footer with a reply count and a resolve word, then four
// buttons; each button and the footer band become targets.
void TabrinApp::draw_comment_card(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text,
                                  const vorn_ui::Theme& theme) {
  if (comments().empty()) return;
  const auto& thread = comments().front();
  const auto& colors = theme.colors;
  const auto& g = grid_.metrics;
  const double size1 = metrics_.sizes[0], size2 = metrics_.sizes[1];
  const double step2 = metrics_.spacing[1], step3 = metrics_.spacing[2], step4 = metrics_.spacing[3];
  const float font1 = metrics_.font_sizes[0], font2 = metrics_.font_sizes[1];
  const Rect& area = layout_.grid_area;
  // This estimates the row header's width, so the card does not cover the row numbers.
  const double header_width = std::max(2 * g.cell_padding + g.header_digits_width, 56.0 * g.scale);
  const double a = std::max(size2 + step2, 26.0);
  const double b = std::max(size2 + step4, 36.0);
  const double c = std::max(size1 + step3, 28.0);
  const double left = area.left + header_width + step3;
  const double top = annotation_panel_anchor().y + step3;
  const double width = std::clamp(area.width(), 200.0, 310.0);
  const Rect card{left, top, left + width, top + a + 22 + b + c + 44 + 22};
  vorn_ui::surface::card(scene, colors, card);
  const double inner = card.width() - 2 * step3;
  const double x = card.left + step3;

  const bool one_cell = thread.c0 == thread.c1 && thread.r0 == thread.r1;
  const std::string where = one_cell ? model::cell_ref_text(thread.c0, thread.r0)
                                     : fmt::format("{}:{}", model::cell_ref_text(thread.c0, thread.r0),
                                                   model::cell_ref_text(thread.c1, thread.r1));
  const std::string header =
      fmt::format("{} \xC2\xB7 {}{}", where, thread.author, thread.resolved ? " \xC2\xB7 Resolved" : "");
  const auto regular = vorn_ui::text_render::kRegularWeight;
  text.draw_text(scene, text.elide_to_width_weighted(header, font2, regular, inner),
                 baseline_origin(x, card.top + 22, font2), font2, colors.text);
  // The body is first cut to kBodyCharacters code points and then elided to the card's width.
  text.draw_text(scene, text.elide_to_width_weighted(first_characters(thread.body, kBodyCharacters), font2, regular, inner),
                 baseline_origin(x, card.top + a + 22, font2), font2, colors.text);
  const std::size_t replies = thread.replies.size();
  const std::string footer = fmt::format("{} {} \xC2\xB7 {}", replies, replies == 1 ? "reply" : "replies",
                                         thread.resolved ? "Reopen" : "Resolve");
  text.draw_text(scene, footer, baseline_origin(x, card.top + a + 22 + b, font1), font1, colors.muted_text);

  std::vector<Rect> buttons;
  constexpr const char* labels[] = {"Reply", "Edit", "Open", "Delete"};
  const double row_top = card.top + a + 22 + b + c;
  draw_buttons(scene, text, theme, labels, Rect{x, row_top, card.right - step3, row_top + 44}, font1, buttons);
  // The band bottom is capped at the top of the button row, so the band never covers the buttons
  // and presses there still reach them.
  const double band_bottom = card.top + std::min(a + 22 + b + 22 + size1 / 2, a + 22 + b + c);
  const Rect band{x, band_bottom - 44, card.right - step3, band_bottom};
  using Kind = AnnotationCommand::Kind;
  annotation_targets_.push_back({buttons[0], AnnotationCommand::make(Kind::ReplyComment, thread.comment_id)});
  annotation_targets_.push_back({buttons[1], AnnotationCommand::make(Kind::EditComment, thread.comment_id)});
  annotation_targets_.push_back(
      {buttons[2], AnnotationCommand::make(Kind::OpenAnchor, thread.comment_id, {thread.c0, thread.r0})});
  annotation_targets_.push_back({buttons[3], AnnotationCommand::make(Kind::DeleteComment, thread.comment_id)});
  // The resolved flag is sent inverted, so a press on the band toggles it.
  annotation_targets_.push_back(
      {band, AnnotationCommand::make(Kind::SetResolved, thread.comment_id, {}, !thread.resolved)});
}

}  // namespace tabrin::app
