// The editing core of single-line text fields: a selection anchor and a caret as byte offsets into
// the text, always on code point boundaries. Operations do not change the text themselves; they
// move the core and return the edit for the caller to apply to its own copy of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vorn_ui::text_edit {

// Replace `length` bytes at `start` with `replacement`. An edit with neither changes nothing.
struct Edit {
  std::string replacement;
  std::size_t start = 0;
  std::size_t length = 0;

  bool is_empty() const { return replacement.empty() && length == 0; }
  friend bool operator==(const Edit&, const Edit&) = default;
};

enum Motion : std::uint8_t {
  kLeft = 0,
  kRight = 1,
  kLineStart = 4,
  kLineEnd = 5,
};

struct EditCore {
  std::size_t anchor = 0;
  std::size_t caret = 0;
  // Set while the caret sits where a vertical motion would like to return; cleared by callers that
  // place the caret themselves. Single-line fields leave it 0.
  std::uint8_t sticky = 0;

  static EditCore at(std::size_t offset) { return EditCore{offset, offset, 0}; }

  // The selection as an ordered byte range (start, end).
  std::pair<std::size_t, std::size_t> range() const {
    return anchor <= caret ? std::pair{anchor, caret} : std::pair{caret, anchor};
  }
  bool has_selection() const { return anchor != caret; }

  // Replaces the selection (or inserts at the caret) with `inserted`; the caret lands after it.
  Edit insert(std::string_view text, std::string_view inserted);
  // Deletes the selection, or else the code point before (backward) or after (forward) the caret.
  // `flags` is reserved and passed as 0.
  Edit delete_backward(std::string_view text, std::uint8_t flags = 0);
  Edit delete_forward(std::string_view text, std::uint8_t flags = 0);
  // Moves the caret; with `extend` the anchor stays, so the selection grows or shrinks. Without it,
  // left and right first collapse an existing selection to its start or end.
  void motion(std::string_view text, std::uint8_t motion, bool extend);
  // Keeps both offsets within a text of `length` bytes.
  void clamp_to(std::size_t length);
};

// Byte offset of the code point boundary before / after `offset` (clamped to the text).
std::size_t previous_boundary(std::string_view text, std::size_t offset);
std::size_t next_boundary(std::string_view text, std::size_t offset);

}  // namespace vorn_ui::text_edit
