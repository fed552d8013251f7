/*
 * Tests LayoutTree and compute_widget_layout. Nodes are added flat, linked with add_child, given a
 * root and then laid out in an area, after which layout_of returns each node's rectangle as left,
 * top, right and bottom. Children stack in a column unless their style says Row; fixed sizes are
 * taken first and the space left is shared by grow factors. BoundNodeMap is rebuilt from a
 * laid-out tree and answers which widget sits at a point.
 */
#include "vorn_ui/layout.hpp"

#include <gtest/gtest.h>

#include "test_widget.hpp"
#include "vorn_ui/bound_nodes.hpp"

namespace {

using namespace vorn_ui;
using namespace vorn_ui::widget::layout;

// In the column of 300, top (40) and bottom (20) are fixed, leaving 240 for middle. In the row of
// 500, left takes 100 and a and b share the other 400 by grow 1 and 3, giving 100 and 300; a's
// fixed height of 50 ends it at 90.
TEST(Layout, FixedAndGrowingChildrenInColumnsAndRows) {
  LayoutTree tree;
  NodeId root = tree.add_node(NodeStyle{});
  NodeId top = tree.add_node(NodeStyle{std::nullopt, 40.0});
  NodeId middle = tree.add_node(NodeStyle{std::nullopt, std::nullopt, 1.0, Direction::Row});
  NodeId bottom = tree.add_node(NodeStyle{std::nullopt, 20.0});
  NodeId left = tree.add_node(NodeStyle{100.0, std::nullopt});
  NodeId a = tree.add_node(NodeStyle{std::nullopt, 50.0, 1.0});
  NodeId b = tree.add_node(NodeStyle{std::nullopt, std::nullopt, 3.0});
  for (auto [p, c] : {std::pair{root, top}, {root, middle}, {root, bottom}, {middle, left}, {middle, a}, {middle, b}})
    ASSERT_TRUE(tree.add_child(p, c).has_value());
  tree.set_root(root);
  ASSERT_TRUE(compute_widget_layout(tree, Size{500, 300}).has_value());
  EXPECT_EQ(tree.layout_of(root), (Rect{0, 0, 500, 300}));
  EXPECT_EQ(tree.layout_of(top), (Rect{0, 0, 500, 40}));
  EXPECT_EQ(tree.layout_of(middle), (Rect{0, 40, 500, 280}));
  EXPECT_EQ(tree.layout_of(bottom), (Rect{0, 280, 500, 300}));
  EXPECT_EQ(tree.layout_of(left), (Rect{0, 40, 100, 280}));
  EXPECT_EQ(tree.layout_of(a), (Rect{100, 40, 200, 90}));
  EXPECT_EQ(tree.layout_of(b), (Rect{200, 40, 500, 280}));
}

// The fixed child of 500 overflows the area of 100, and its growing sibling gets zero height
// rather than a negative one.
TEST(Layout, FixedSizesBeyondTheSpaceLeaveNothingToGrow) {
  LayoutTree tree;
  NodeId root = tree.add_node(NodeStyle{});
  NodeId big = tree.add_node(NodeStyle{std::nullopt, 500.0});
  NodeId grow = tree.add_node(NodeStyle{std::nullopt, std::nullopt, 1.0});
  ASSERT_TRUE(tree.add_child(root, big).has_value());
  ASSERT_TRUE(tree.add_child(root, grow).has_value());
  tree.set_root(root);
  ASSERT_TRUE(compute_widget_layout(tree, Size{100, 100}).has_value());
  EXPECT_EQ(tree.layout_of(grow).height(), 0.0);
}

// Node ids count from 0 in add_node order, so c is node 2 in the messages below.
TEST(Layout, Errors) {
  LayoutTree tree;
  EXPECT_EQ(compute_widget_layout(tree, Size{10, 10}).error().message, "the layout has no root node");
  NodeId a = tree.add_node(NodeStyle{});
  NodeId b = tree.add_node(NodeStyle{});
  NodeId c = tree.add_node(NodeStyle{});
  EXPECT_EQ(tree.add_child(a, a).error().message, "a layout node cannot contain itself");
  EXPECT_EQ(tree.add_child(a, 9).error().message, "layout node 9 does not exist");
  ASSERT_TRUE(tree.add_child(a, b).has_value());
  ASSERT_TRUE(tree.add_child(b, c).has_value());
  EXPECT_EQ(tree.add_child(c, a).error().message, "layout nodes would form a cycle");
  EXPECT_EQ(tree.add_child(a, c).error().message, "layout node 2 already has a parent");
  tree.set_root(a);
  // A NaN or negative area is rejected, and so is a negative node height set after the nodes are
  // linked.
  EXPECT_EQ(compute_widget_layout(tree, Size{NAN, 10}).error().message, "the layout area is not a valid size");
  EXPECT_EQ(compute_widget_layout(tree, Size{-1, 10}).error().message, "the layout area is not a valid size");
  tree.node_mut(c)->style.height = -5.0;
  EXPECT_EQ(compute_widget_layout(tree, Size{10, 10}).error().message, "layout node 2 has an invalid size");
}

// Only nodes given a widget enter the map, so the spacer is left out and the size is 2. widget_at
// returns the innermost widget holding the point: (5,15) lies in child below the 10-high spacer,
// (5,5) only in root, and (500,5) in no node at all.
TEST(BoundNodeMap, FindsWidgetsOfTheLastLayout) {
  vorn_ui_demo::TestWidget outer, inner;
  LayoutTree tree;
  NodeId root = tree.add_node(NodeStyle{}, &outer);
  NodeId spacer = tree.add_node(NodeStyle{std::nullopt, 10.0});
  NodeId child = tree.add_node(NodeStyle{std::nullopt, 20.0}, &inner);
  ASSERT_TRUE(tree.add_child(root, spacer).has_value());
  ASSERT_TRUE(tree.add_child(root, child).has_value());
  tree.set_root(root);
  ASSERT_TRUE(compute_widget_layout(tree, Size{100, 100}).has_value());
  bound_dispatch::BoundNodeMap map;
  map.rebuild(tree);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.node_of(&outer), root);
  EXPECT_EQ(map.node_of(&inner), child);
  EXPECT_EQ(map.widget_at(Point{5, 15}, tree), &inner);
  EXPECT_EQ(map.widget_at(Point{5, 5}, tree), &outer);
  EXPECT_EQ(map.widget_at(Point{500, 5}, tree), nullptr);
  // After clear and a rebuild the map is empty, so it keeps no entries from the earlier tree.
  tree.clear();
  map.rebuild(tree);
  EXPECT_EQ(map.size(), 0u);
  EXPECT_FALSE(map.node_of(&outer).has_value());
}

}  // namespace
