#include "doc/line_edit.hpp"

namespace tabrin::doc {

// The rebuild (cells moved, formula references rewritten, anchors shifted) is still to be
// written; it needs the formula reference rewriting. Refusing keeps the document untouched.
ActionResult apply_line_edit(automerge::Document&, std::size_t, LineEdit, std::uint32_t) {
  return invalid_action("row and column insertion and deletion is not available yet");
}

}  // namespace tabrin::doc
