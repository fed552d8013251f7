// A widget's accessibility tree, flattened into nodes with keys that stay the same from one tree to
// the next, and the difference between two such snapshots. The accessibility bridge exports a
// snapshot and, each time the widget hands it a new tree, tells assistive technologies only what
// the difference says changed.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vorn_ui/a11y.hpp"

namespace vorn_ui::a11y {

using NodeKey = std::uint64_t;

struct FlatNode {
  NodeKey key = 0;
  std::optional<NodeKey> parent;
  AccessNode node;  // without its children
  std::vector<NodeKey> children;
  // The node's bounds, or when it has none the union of its descendants' (absent when none has any).
  std::optional<Rect> extent;
};

// Keys: a node's identity when it has one; otherwise a hash of its parent's key, its role, its
// label and how many earlier siblings share that role and label. A cell keeps its key as long as
// its row and reference do, so a scroll or a new value is a change of the same node.
class Snapshot {
 public:
  Snapshot() = default;
  static Snapshot of(const AccessNode& root);

  bool empty() const { return nodes_.empty(); }
  // Depth first, parents before children; the root first.
  const std::vector<FlatNode>& nodes() const { return nodes_; }
  const FlatNode* find(NodeKey key) const;
  const FlatNode* root() const { return nodes_.empty() ? nullptr : &nodes_.front(); }
  std::optional<std::size_t> index_in_parent(NodeKey key) const;
  // Where the keyboard focus is: a focused text field when there is one (an open editor takes the
  // keys), else the last focused node depth first (the most specific one).
  std::optional<NodeKey> focus() const;

 private:
  void add(const AccessNode& node, std::optional<NodeKey> parent, NodeKey key);
  std::vector<FlatNode> nodes_;
  std::unordered_map<NodeKey, std::size_t> index_;
};

struct StateChange {
  NodeKey key = 0;
  States before;
  States after;
};

// What changed from one snapshot to the next. Keys of `added` and `removed` are listed parents
// first; a node in either list appears in no other list except as a parent in `children`.
struct SnapshotDiff {
  std::vector<NodeKey> added;
  std::vector<NodeKey> removed;
  std::vector<NodeKey> role;
  std::vector<NodeKey> name;
  std::vector<NodeKey> description;
  std::vector<NodeKey> value;
  std::vector<NodeKey> bounds;
  std::vector<NodeKey> actions;  // the control identifier changed
  std::vector<StateChange> states;
  // Nodes (present in both) whose list of children changed.
  std::vector<NodeKey> children;
  bool focus_moved = false;

  bool empty() const {
    return added.empty() && removed.empty() && role.empty() && name.empty() && description.empty() &&
           value.empty() && bounds.empty() && actions.empty() && states.empty() && children.empty() &&
           !focus_moved;
  }
};

SnapshotDiff diff(const Snapshot& before, const Snapshot& after);

}  // namespace vorn_ui::a11y
