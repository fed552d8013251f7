/*
 * Hashes control identifiers into accessibility node ids and searches node trees for a control.
 */
#include "vorn_ui/a11y.hpp"

namespace vorn_ui::a11y {

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  // Each byte is xored in and then multiplied; unsigned arithmetic wraps modulo 2^64.
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::uint64_t control_node_id(std::string_view control_id) {
  std::string bytes(control_id);
  bytes.push_back(static_cast<char>(0xFF));
  return fnv1a64(bytes);
}

// Sets node_id, stable_id and control_id from one identifier, so Snapshot keys this node by that
// hash instead of deriving a key.
AccessNode& AccessNode::with_control_id(std::string id) & {
  node_id = control_node_id(id);
  stable_id = id;
  control_id = std::move(id);
  return *this;
}

// Preorder search: this node first, then each child's subtree in order. The first match wins.
const AccessNode* AccessNode::find_control(std::string_view id) const {
  if (control_id && *control_id == id) return this;
  for (const auto& child : children)
    if (const AccessNode* found = child.find_control(id)) return found;
  return nullptr;
}

}  // namespace vorn_ui::a11y
