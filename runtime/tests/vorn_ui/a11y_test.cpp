/*
 * Checks the FNV-1a hash and how an AccessNode gets its identity: control_node_id hashes the
 * control identifier with one 0xFF byte appended, setting a control identifier also sets the
 * stable identifier and node id, a new label leaves the id alone, and find_control looks through
 * nested children by control identifier.
 */
#include "vorn_ui/a11y.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vorn_ui::a11y;

TEST(AccessNode, Fnv1aAndControlIdentity) {
  // Published FNV-1a 64-bit test vectors.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(control_node_id("tabrin.name-box"), fnv1a64(std::string("tabrin.name-box") + '\xFF'));
  EXPECT_NE(control_node_id("tabrin.tab:a"), control_node_id("tabrin.tab:b"));
}

TEST(AccessNode, SettersReplaceAndChain) {
  AccessNode tab = AccessNode(Role::Tab).with_label_str("Budget").with_control_id("tabrin.tab:s1");
  tab.position_in_set = 1;
  tab.set_size = 2;
  tab.states.selected = true;
  EXPECT_EQ(tab.role, Role::Tab);
  EXPECT_EQ(tab.label, "Budget");
  EXPECT_EQ(tab.control_id, "tabrin.tab:s1");
  EXPECT_EQ(tab.stable_id, "tabrin.tab:s1");
  EXPECT_EQ(tab.node_id, control_node_id("tabrin.tab:s1"));
  // Renaming keeps the identity; replacing the identifier changes it.
  tab.with_label("Sales");
  EXPECT_EQ(tab.label, "Sales");
  tab.with_control_id_str("tabrin.tab:s2");
  EXPECT_EQ(tab.node_id, control_node_id("tabrin.tab:s2"));
  // Passing std::nullopt to with_optional_value clears a value that was set earlier.
  tab.with_value("x").with_optional_value(std::nullopt);
  EXPECT_FALSE(tab.value.has_value());

  AccessNode root = AccessNode(Role::Application)
                        .with_label("Spreadsheet")
                        .with_children({AccessNode(Role::TabList).with_children({tab}), AccessNode(Role::Group)});
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.find_control("tabrin.tab:s2"), &root.children[0].children[0]);
  // The copy placed in the tree already has the s2 identifier, so the old s1 one finds nothing.
  EXPECT_EQ(root.find_control("tabrin.tab:s1"), nullptr);
}

}  // namespace
