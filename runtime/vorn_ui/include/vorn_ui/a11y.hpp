// Accessibility nodes: what a widget tells assistive technologies about itself. A widget builds a
// fresh tree on request; nodes with a control identifier can be activated through the widget's
// bound_controls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ui/geometry.hpp"

namespace vorn_ui::a11y {

enum class Role : std::uint8_t {
  Unknown = 0,
  Toolbar = 4,
  TabList = 5,
  Tab = 6,
  Group = 8,
  Article = 9,
  Grid = 10,
  Row = 11,
  Cell = 12,
  Button = 17,
  TextField = 25,
  Application = 36,
};

struct States {
  bool focusable = false;
  bool focused = false;
  bool selected = false;
  bool busy = false;
  friend bool operator==(const States&, const States&) = default;
};

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);
// The node identity of a control: FNV-1a of its identifier's bytes followed by one byte 0xFF.
std::uint64_t control_node_id(std::string_view control_id);

struct AccessNode {
  Role role = Role::Unknown;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> value;
  // The control identifier, kept in both identifier texts: the one clients activate and the one
  // bridges use to follow a node from tree to tree.
  std::optional<std::string> control_id;
  std::optional<std::string> stable_id;
  std::optional<std::uint64_t> node_id;
  std::optional<Rect> bounds;
  std::optional<std::uint64_t> position_in_set;
  std::optional<std::uint64_t> set_size;
  States states;
  std::vector<AccessNode> children;

  AccessNode() = default;
  explicit AccessNode(Role r) : role(r) {}

  // Each setter replaces its field.
  AccessNode& with_label(std::string text) & { return label = std::move(text), *this; }
  AccessNode&& with_label(std::string text) && { return std::move(with_label(std::move(text))); }
  AccessNode& with_label_str(std::string_view text) & { return with_label(std::string(text)); }
  AccessNode&& with_label_str(std::string_view text) && { return std::move(with_label_str(text)); }
  AccessNode& with_description(std::string text) & { return description = std::move(text), *this; }
  AccessNode&& with_description(std::string text) && { return std::move(with_description(std::move(text))); }
  AccessNode& with_description_str(std::string_view text) & { return with_description(std::string(text)); }
  AccessNode&& with_description_str(std::string_view text) && { return std::move(with_description_str(text)); }
  AccessNode& with_value(std::string text) & { return value = std::move(text), *this; }
  AccessNode&& with_value(std::string text) && { return std::move(with_value(std::move(text))); }
  AccessNode& with_optional_value(std::optional<std::string> text) & { return value = std::move(text), *this; }
  AccessNode&& with_optional_value(std::optional<std::string> text) && {
    return std::move(with_optional_value(std::move(text)));
  }
  // Sets both identifier texts and the node identity (control_node_id).
  AccessNode& with_control_id(std::string id) &;
  AccessNode&& with_control_id(std::string id) && { return std::move(with_control_id(std::move(id))); }
  AccessNode& with_control_id_str(std::string_view id) & { return with_control_id(std::string(id)); }
  AccessNode&& with_control_id_str(std::string_view id) && { return std::move(with_control_id_str(id)); }
  AccessNode& with_children(std::vector<AccessNode> nodes) & { return children = std::move(nodes), *this; }
  AccessNode&& with_children(std::vector<AccessNode> nodes) && { return std::move(with_children(std::move(nodes))); }

  // The first node, depth first, whose control identifier is `id`.
  const AccessNode* find_control(std::string_view id) const;
};

}  // namespace vorn_ui::a11y

namespace vorn_ui {
using a11y::AccessNode;
}
