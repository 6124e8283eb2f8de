/*
 * Builds a two-node parse by hand, a module with a function inside it, and checks that add_node
 * and add_edge keep the node list, the navigation maps and the edge list of one FileParse in step.
 */
#include <gtest/gtest.h>

#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code {
namespace nodes_test {

TEST(Nodes, AddNodeRegistersEveryNode) {
  graph::FileParse fp;
  graph::NodeId mod = add_node(fp, 5, graph::NodeKind::MODULE, "a.py", "pkg::a", std::nullopt);
  graph::NodeId fn = add_node(fp, 5, graph::NodeKind::FUNCTION, "f", "pkg::a::f", mod,
                              {doc_cell("Adds.")});
  // The id follows from "code", the repo, the kind and the qualified name; the short name a.py
  // takes no part in it.
  EXPECT_EQ(mod, graph::node_id("code", 5, graph::NodeKind::MODULE, "pkg::a"));
  ASSERT_EQ(fp.nodes.size(), 2u);
  EXPECT_EQ(fp.nodes[1].id, fn);
  EXPECT_EQ(fp.nodes[1].repo, 5u);
  ASSERT_EQ(fp.nodes[1].cells.size(), 1u);
  EXPECT_EQ(fp.nodes[1].cells[0], graph::text_cell(graph::CellType::DOC, "Adds."));
  EXPECT_EQ(graph::parent_of(fp.nav, fn), std::optional<graph::NodeId>(mod));
  EXPECT_FALSE(graph::parent_of(fp.nav, mod).has_value());
  EXPECT_EQ(*graph::qname_of(fp.nav, fn), "pkg::a::f");
  EXPECT_EQ(fp.nav.children[mod], std::vector<graph::NodeId>{fn});

  add_edge(fp, mod, fn, graph::EdgeCategory::DEFINES);
  ASSERT_EQ(fp.edges.size(), 1u);
  EXPECT_EQ(fp.edges[0].category, graph::EdgeCategory::DEFINES);
  EXPECT_TRUE(fp.edges[0].cells.empty());
}

}  // namespace
}  // namespace vesk::parsers::code
