#include "vorn_ui/a11y_snapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vorn_ui::a11y;
using vorn_ui::Rect;

// A small window: a text field, a tab list and a grid of `rows` rows from `first_row`, two
// columns, the cursor cell focused. Cells are 10 by 10 units.
struct Window {
  std::vector<std::string> tabs{"s1", "s2"};
  std::map<std::string, std::string> tab_names{{"s1", "Budget"}, {"s2", "Sales"}};
  int first_row = 0;
  int rows = 3;
  std::string cursor = "A1";
  std::map<std::string, std::string> values;
  bool editing = false;

  AccessNode tree() const {
    AccessNode field =
        AccessNode(Role::TextField).with_label_str("Formula bar").with_control_id("app.formula-bar");
    field.states.focused = editing;
    std::vector<AccessNode> tab_nodes;
    for (const auto& id : tabs)
      tab_nodes.push_back(
          AccessNode(Role::Tab).with_label(tab_names.at(id)).with_control_id("app.tab:" + id));
    std::vector<AccessNode> row_nodes;
    for (int r = first_row; r < first_row + rows; ++r) {
      std::vector<AccessNode> cells;
      for (int c = 0; c < 2; ++c) {
        const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1);
        AccessNode cell = AccessNode(Role::Cell).with_label(ref);
        if (auto v = values.find(ref); v != values.end()) cell.with_value(v->second);
        cell.bounds = Rect::from_xywh(10.0 * c, 10.0 * (r - first_row), 10, 10);
        cell.states.focused = ref == cursor;
        cells.push_back(std::move(cell));
      }
      row_nodes.push_back(
          AccessNode(Role::Row).with_label("Row " + std::to_string(r + 1)).with_children(std::move(cells)));
    }
    return AccessNode(Role::Application)
        .with_label_str("Window")
        .with_children(
            {field, AccessNode(Role::TabList).with_label_str("Sheets").with_children(std::move(tab_nodes)),
             AccessNode(Role::Grid).with_label_str("Grid").with_children(std::move(row_nodes))});
  }
};

// The labels (or control identifiers) of the nodes behind `keys`, looked up in either snapshot.
std::vector<std::string> names(const std::vector<NodeKey>& keys, const Snapshot& a, const Snapshot& b) {
  std::vector<std::string> out;
  for (NodeKey key : keys) {
    const FlatNode* n = b.find(key) ? b.find(key) : a.find(key);
    out.push_back(n ? n->node.label.value_or("?") : "missing");
  }
  return out;
}

TEST(A11ySnapshot, SameTreeSameKeysAndNoChange) {
  Window w;
  const Snapshot a = Snapshot::of(w.tree());
  const Snapshot b = Snapshot::of(w.tree());
  ASSERT_EQ(a.nodes().size(), 1u + 1 + 1 + 2 + 1 + 3 + 6);
  for (std::size_t i = 0; i < a.nodes().size(); ++i) EXPECT_EQ(a.nodes()[i].key, b.nodes()[i].key);
  EXPECT_TRUE(diff(a, b).empty());
  // A control's key is its node identity.
  EXPECT_NE(a.find(control_node_id("app.tab:s2")), nullptr);
  EXPECT_EQ(a.index_in_parent(control_node_id("app.tab:s2")), 1u);
}

TEST(A11ySnapshot, DiffNamesWhatChanged) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> values;  // before the change
    std::function<void(Window&)> change;
    std::vector<std::string> added, removed, name, value, children, focused_states;
    bool focus_moved = false;
  };
  const std::vector<Case> cases = {
      {"cursor moves down", {}, [](Window& w) { w.cursor = "A2"; }, {}, {}, {}, {}, {}, {"A1", "A2"}, true},
      {"a cell gets a value",
       {},
       [](Window& w) { w.values["B2"] = "42"; },
       {},
       {},
       {},
       {"B2"},
       {},
       {},
       false},
      {"a value changes",
       {{"B2", "42"}},
       [](Window& w) { w.values["B2"] = "43"; },
       {},
       {},
       {},
       {"B2"},
       {},
       {},
       false},
      {"a sheet is renamed: same tab, new name",
       {},
       [](Window& w) { w.tab_names["s2"] = "Costs"; },
       {},
       {},
       {"Costs"},
       {},
       {},
       {},
       false},
      {"tabs swap: no tab comes or goes",
       {},
       [](Window& w) { std::swap(w.tabs[0], w.tabs[1]); },
       {},
       {},
       {},
       {},
       {"Sheets"},
       {},
       false},
      {"a sheet is deleted",
       {},
       [](Window& w) { w.tabs.pop_back(); },
       {},
       {"Sales"},
       {},
       {},
       {"Sheets"},
       {},
       false},
      // Scrolling by a row: the rows that stay are the same nodes (their bounds move).
      {"scroll by one row",
       {},
       [](Window& w) {
         w.first_row = 1;
         w.cursor = "A2";
       },
       {"Row 4", "A4", "B4"},
       {"Row 1", "A1", "B1"},
       {},
       {},
       {"Grid"},
       {"A2"},
       true},
      // An open editor takes the focus from the cell, which stays focused in the tree.
      {"the formula bar is edited",
       {},
       [](Window& w) { w.editing = true; },
       {},
       {},
       {},
       {},
       {},
       {"Formula bar"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    w.values = c.values;
    const Snapshot before = Snapshot::of(w.tree());
    c.change(w);
    const Snapshot after = Snapshot::of(w.tree());
    const SnapshotDiff d = diff(before, after);
    EXPECT_EQ(names(d.added, before, after), c.added);
    EXPECT_EQ(names(d.removed, before, after), c.removed);
    EXPECT_EQ(names(d.name, before, after), c.name);
    EXPECT_EQ(names(d.value, before, after), c.value);
    EXPECT_EQ(names(d.children, before, after), c.children);
    std::vector<NodeKey> focused;
    for (const auto& s : d.states) {
      EXPECT_NE(s.before, s.after);
      if (s.before.focused != s.after.focused) focused.push_back(s.key);
    }
    EXPECT_EQ(names(focused, before, after), c.focused_states);
    EXPECT_EQ(d.focus_moved, c.focus_moved);
    EXPECT_TRUE(d.description.empty());
    EXPECT_TRUE(d.role.empty());
  }
}

TEST(A11ySnapshot, ExtentsFocusAndDuplicates) {
  Window w;
  w.editing = true;
  AccessNode tree = w.tree();
  // Two unnamed buttons share role and label; a second node with a known control identifier is
  // left out rather than exported twice.
  tree.children.push_back(AccessNode(Role::Button));
  tree.children.push_back(AccessNode(Role::Button));
  tree.children.push_back(AccessNode(Role::Button).with_label_str("Again").with_control_id("app.tab:s1"));
  const Snapshot s = Snapshot::of(tree);

  const FlatNode* root = s.root();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->children.size(), 5u);
  EXPECT_NE(root->children[3], root->children[4]);
  EXPECT_EQ(s.find(control_node_id("app.tab:s1"))->node.label, "Budget");
  EXPECT_EQ(Snapshot::of(tree).root()->children, root->children);

  // A row has no bounds of its own: it spans its cells. Nodes with nothing inside have none.
  const FlatNode* grid = s.find(root->children[2]);
  const FlatNode* row2 = s.find(grid->children[1]);
  ASSERT_TRUE(row2->extent.has_value());
  EXPECT_EQ(*row2->extent, (Rect{0, 10, 20, 20}));
  EXPECT_EQ(*grid->extent, (Rect{0, 0, 20, 30}));
  EXPECT_FALSE(s.find(root->children[1])->extent.has_value());

  // The open editor holds the focus although the cursor cell is marked focused too.
  EXPECT_EQ(s.focus(), control_node_id("app.formula-bar"));
  w.editing = false;
  const Snapshot idle = Snapshot::of(w.tree());
  ASSERT_TRUE(idle.focus().has_value());
  EXPECT_EQ(idle.find(*idle.focus())->node.label, "A1");
}

}  // namespace
