/*
 * Flattens an accessibility tree into a preorder list keyed by node and compares two such lists.
 * Snapshot::of walks the tree through add, which keys each node by its node_id or by a hash of its
 * parent's key, role, label and occurrence, and then fills in extents bottom up. find,
 * index_in_parent and focus read that flat list, and diff matches the nodes of two snapshots by
 * key.
 */
#include "vorn_ui/a11y_snapshot.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace vorn_ui::a11y {
namespace {

// Appends v's eight bytes in the machine's own byte order, so derived keys agree only between
// machines with the same byte order.
void mix(std::string& bytes, std::uint64_t v) {
  char raw[sizeof v];
  std::memcpy(raw, &v, sizeof v);
  bytes.append(raw, sizeof v);
}

// Example: two unlabeled buttons under one parent get occurrences 0 and 1, so their keys differ.
NodeKey derived_key(NodeKey parent, const AccessNode& node, std::uint64_t occurrence) {
  std::string bytes;
  mix(bytes, parent);
  bytes.push_back(static_cast<char>(node.role));
  if (node.label) bytes += *node.label;
  bytes.push_back('\0');
  mix(bytes, occurrence);
  return fnv1a64(bytes);
}

// Returns the smallest rectangle covering both. An absent side is ignored, so the result is absent
// only when both are.
std::optional<Rect> unite(std::optional<Rect> a, const std::optional<Rect>& b) {
  if (!b) return a;
  if (!a) return b;
  return Rect{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
}

}  // namespace

Snapshot Snapshot::of(const AccessNode& root) {
  Snapshot snapshot;
  // A root without node_id is keyed as if it sat under parent 0 with occurrence 0.
  snapshot.add(root, std::nullopt, root.node_id.value_or(derived_key(0, root, 0)));
  // Extents bottom up: children come after their parent, so walk backwards.
  for (auto it = snapshot.nodes_.rbegin(); it != snapshot.nodes_.rend(); ++it) {
    // A node's own bounds win; its children's extents are not merged in.
    if (it->node.bounds) {
      it->extent = it->node.bounds;
      continue;
    }
    // Children have larger indices, so their extents are already final. A node with no bounds and
    // no bounded descendants keeps no extent.
    for (NodeKey child : it->children) it->extent = unite(it->extent, snapshot.find(child)->extent);
  }
  return snapshot;
}

void Snapshot::add(const AccessNode& node, std::optional<NodeKey> parent, NodeKey key) {
  // A key seen before (two controls with one identifier) keeps its first node; the second is left
  // out rather than exported twice under one name.
  if (index_.contains(key)) return;
  const std::size_t at = nodes_.size();
  index_.emplace(key, at);
  FlatNode flat;
  flat.key = key;
  flat.parent = parent;
  flat.node = node;
  // The flat copy keeps only the node's own fields; the tree shape lives in the list of child
  // keys.
  flat.node.children.clear();
  nodes_.push_back(std::move(flat));

  std::map<std::pair<Role, std::string>, std::uint64_t> seen;
  std::vector<NodeKey> children;
  for (const AccessNode& child : node.children) {
    NodeKey child_key = 0;
    if (child.node_id) {
      child_key = *child.node_id;
    } else {
      // Only siblings without node_id that share role and label are counted, and a missing label
      // counts as empty.
      auto& count = seen[{child.role, child.label.value_or(std::string{})}];
      child_key = derived_key(key, child, count++);
    }
    const std::size_t before = nodes_.size();
    add(child, key, child_key);
    // Lists only keys that were actually added, so a dropped duplicate never appears as a child.
    if (nodes_.size() != before) children.push_back(child_key);
  }
  // Written through the index because the recursive push_backs may have moved nodes_.
  nodes_[at].children = std::move(children);
}

const FlatNode* Snapshot::find(NodeKey key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

std::optional<std::size_t> Snapshot::index_in_parent(NodeKey key) const {
  const FlatNode* node = find(key);
  if (!node || !node->parent) return std::nullopt;
  const auto& siblings = find(*node->parent)->children;
  // The root has no parent, so it gives nullopt.
  return static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), key) - siblings.begin());
}

// The first focused text field in preorder wins; otherwise the last focused node does; with none
// focused the result is nullopt.
std::optional<NodeKey> Snapshot::focus() const {
  std::optional<NodeKey> last;
  for (const FlatNode& n : nodes_) {
    if (!n.node.states.focused) continue;
    if (n.node.role == Role::TextField) return n.key;
    last = n.key;
  }
  return last;
}

// Removed keys come in before's order and added keys in after's. Bounds compares computed extents,
// so a bounded child's change also shows on its unbounded ancestors. A control_id change is
// reported under actions.
SnapshotDiff diff(const Snapshot& before, const Snapshot& after) {
  SnapshotDiff d;
  for (const FlatNode& was : before.nodes())
    if (!after.find(was.key)) d.removed.push_back(was.key);
  for (const FlatNode& now : after.nodes()) {
    const FlatNode* was = before.find(now.key);
    if (!was) {
      d.added.push_back(now.key);
      continue;
    }
    const AccessNode& a = was->node;
    const AccessNode& b = now.node;
    if (a.role != b.role) d.role.push_back(now.key);
    if (a.label != b.label) d.name.push_back(now.key);
    if (a.description != b.description) d.description.push_back(now.key);
    if (a.value != b.value) d.value.push_back(now.key);
    if (was->extent != now.extent) d.bounds.push_back(now.key);
    if (a.control_id != b.control_id) d.actions.push_back(now.key);
    if (a.states != b.states) d.states.push_back({now.key, a.states, b.states});
    if (was->children != now.children) d.children.push_back(now.key);
  }
  d.focus_moved = before.focus() != after.focus();
  return d;
}

}  // namespace vorn_ui::a11y
