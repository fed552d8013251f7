/*
 * Caret editing over UTF-8 text with byte offsets. The boundary helpers step whole code points by
 * skipping continuation bytes. EditCore keeps a caret, an anchor at the other end of the
 * selection, and sticky, which every operation here resets to 0. Each operation first clamps caret
 * and anchor to the text length, then snaps them to code-point starts. Edits are returned as a
 * replacement string with a start and a length rather than applied, and the caret is placed where
 * it belongs once the caller applies them.
 */
#include "vorn_ui/text_edit.hpp"

#include <algorithm>

#include "common/utf8.hpp"

namespace vorn_ui::text_edit {
namespace {

using common::is_utf8_continuation;

// The nearest boundary at or before `offset`.
std::size_t floor_boundary(std::string_view text, std::size_t offset) {
  // Offsets past the end are clamped to the end first.
  return common::utf8_char_start(text, std::min(offset, text.size()));
}

}  // namespace

std::size_t previous_boundary(std::string_view text, std::size_t offset) {
  offset = floor_boundary(text, offset);
  if (offset == 0) return 0;
  --offset;
  while (offset > 0 && is_utf8_continuation(text[offset])) --offset;
  return offset;
}

std::size_t next_boundary(std::string_view text, std::size_t offset) {
  offset = floor_boundary(text, offset);
  // At or past the end there is nothing to step over, so the end is returned.
  if (offset >= text.size()) return text.size();
  ++offset;
  while (offset < text.size() && is_utf8_continuation(text[offset])) ++offset;
  return offset;
}

Edit EditCore::insert(std::string_view text, std::string_view inserted) {
  clamp_to(text.size());
  auto [start, end] = range();
  start = floor_boundary(text, start);
  end = floor_boundary(text, end);
  // Replaces the selection, or inserts at the caret when there is none. For example, a selection
  // over bytes 2..5 with "xy" inserted gives Edit{"xy", 2, 3}, and the caret lands at 4.
  Edit edit{std::string(inserted), start, end - start};
  caret = anchor = start + inserted.size();
  sticky = 0;
  return edit;
}

Edit EditCore::delete_backward(std::string_view text, std::uint8_t) {
  clamp_to(text.size());
  // With a selection, either delete removes exactly the selection.
  if (has_selection()) return insert(text, "");
  std::size_t end = floor_boundary(text, caret);
  std::size_t start = previous_boundary(text, end);
  caret = anchor = start;
  sticky = 0;
  return Edit{"", start, end - start};
}

Edit EditCore::delete_forward(std::string_view text, std::uint8_t) {
  clamp_to(text.size());
  if (has_selection()) return insert(text, "");
  std::size_t start = floor_boundary(text, caret);
  std::size_t end = next_boundary(text, start);
  caret = anchor = start;
  sticky = 0;
  return Edit{"", start, end - start};
}

void EditCore::motion(std::string_view text, std::uint8_t m, bool extend) {
  clamp_to(text.size());
  std::size_t target = floor_boundary(text, caret);
  switch (m) {
    case kLeft:
      // Without extend, an existing selection collapses to its left end instead of moving a code
      // point.
      target = (!extend && has_selection()) ? range().first : previous_boundary(text, target);
      break;
    case kRight:
      target = (!extend && has_selection()) ? range().second : next_boundary(text, target);
      break;
    case kLineStart:
      target = 0;
      break;
    case kLineEnd:
      target = text.size();
      break;
    // An unknown motion leaves caret, anchor and sticky untouched.
    default:
      return;
  }
  caret = target;
  // With extend the anchor stays put, so the selection grows or shrinks from it.
  if (!extend) anchor = target;
  sticky = 0;
}

void EditCore::clamp_to(std::size_t length) {
  anchor = std::min(anchor, length);
  caret = std::min(caret, length);
}

}  // namespace vorn_ui::text_edit
