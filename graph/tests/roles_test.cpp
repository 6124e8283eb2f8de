// The roles pass and the ROLE cell reader.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.hpp"
#include "vesk/graph/build/roles.hpp"

namespace vesk::graph {
namespace roles_test {

using namespace vesk::graph::testing;

constexpr auto kComponent = NodeKind::COMPONENT, kHook = NodeKind::HOOK,
                   kService = NodeKind::SERVICE;

// Compares category, start and end, so an edge in the opposite direction does not count.
bool has_edge(const RepoGraph& g, EdgeCategory c, NodeId from, NodeId to) {
  return std::any_of(g.edges.begin(), g.edges.end(), [&](const Edge& e) {
    return e.category == c && e.from == from && e.to == to;
  });
}
// Searches by id and gives nullptr when the node is gone, which is how the tests prove a fold
// removed it. The pointer leads into g.nodes, so use it before that vector changes.
const Node* find_node(const RepoGraph& g, NodeId id) {
  for (const Node& n : g.nodes)
    if (n.id == id) return &n;
  return nullptr;
}

// Loads one hand-made file straight into a repository graph (no assembly).
RepoGraph graph_of(FileBuilder& f) {
  // Moves the nodes, edges and navigation of the parsed file over as they are. node_ids is not
  // filled, so a test that needs it sets it itself.
  RepoGraph g;
  g.repo = kRepo;
  FileParse fp = f.take();
  g.nodes = std::move(fp.nodes);
  g.edges = std::move(fp.edges);
  g.nav = std::move(fp.nav);
  return g;
}

// node_roles joins two sources: the node's own kind, if that is a role, and the role names in its
// ROLE cells.
TEST(NodeRoles, Reader) {
  auto role = [](PayloadKind k, std::string s) {
    return Cell{CellType::ROLE, {k, std::move(s)}};
  };
  struct Case {
    const char* name;
    std::optional<NodeKind> kind;
    std::vector<Cell> cells;
    std::vector<NodeKind> want;
  };
  // An unknown name such as "bogus" is skipped while its neighbours count, but a list without its
  // closing bracket gives nothing, not even the complete "HOOK" in it. A HOOK node with cells
  // naming SERVICE, HOOK and HOOK again yields HOOK and SERVICE: sorted and without repeats. A
  // CLASS kind adds nothing of its own.
  const Case cases[] = {
      {"spacing and junk",
       std::nullopt,
       {role(PayloadKind::Json, R"({"roles": [ "COMPONENT" , "bogus", "HOOK" ]})")},
       {kComponent, kHook}},
      {"bytes skipped", std::nullopt, {role(PayloadKind::Bytes, R"({"roles":["HOOK"]})")}, {}},
      {"no closing bracket", std::nullopt, {role(PayloadKind::Text, R"({"roles":["HOOK")")}, {}},
      {"own role kind", kService, {}, {kService}},
      {"class kind gives only cells",
       NodeKind::CLASS,
       {role(PayloadKind::Text, R"({"roles":["HOOK"]})")},
       {kHook}},
      {"sorted, once",
       kHook,
       {role(PayloadKind::Json, R"({"roles":["SERVICE","HOOK"]})"),
        role(PayloadKind::Json, R"({"roles":["HOOK"]})")},
       {kHook, kService}},
      {"case matters", std::nullopt, {role(PayloadKind::Json, R"({"roles":["hook",""]})")}, {}},
      {"other cell types ignored",
       std::nullopt,
       {json_cell(CellType::DOC, R"({"roles":["HOOK"]})")},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(node_roles(c.kind, c.cells), c.want);
  }
}

TEST(Roles, FoldsComponentIntoFunction) {
  FileBuilder f("web/ui/button.tsx");
  NodeId m = f.module("button", "web::ui::button");
  // Same name, qualified name and parent as the component below. That match makes the function the
  // declaration and the component an overlay to be folded into it.
  NodeId fn = f.add(NodeKind::FUNCTION, "Button", "web::ui::button::Button", m);
  NodeId comp = f.add(NodeKind::COMPONENT, "Button", "web::ui::button::Button", m,
                      {text_cell(CellType::DOC, "a button")});
  NodeId callee = f.add(NodeKind::FUNCTION, "h", "web::ui::button::h", m);
  // Hangs under the component, so the fold has to move it to the function or its parent would no
  // longer exist.
  NodeId kid = f.add(NodeKind::FUNCTION, "inner", "web::ui::button::Button::inner", comp);
  f.edge(m, fn, EdgeCategory::DEFINES);
  f.edge(m, comp, EdgeCategory::CONTAINS);    // goes: the module already DEFINES fn
  f.edge(comp, fn, EdgeCategory::USES);       // becomes a self-loop: goes
  f.edge(fn, callee, EdgeCategory::CALLS);    // unmarked: stays
  f.edge(comp, callee, EdgeCategory::CALLS);  // duplicate of the unmarked one: goes
  f.edge(comp, callee, EdgeCategory::USES);   // marked, first of its key: stays
  f.edge(comp, callee, EdgeCategory::USES);   // marked, later: goes
  RepoGraph g = graph_of(f);
  // Holds the component alone, to show that its id is replaced by the function's and not just
  // removed.
  g.node_ids = {comp};
  // Calls and unresolved references are kept outside the graph, so the pass must redirect them
  // too. The reference names the component in two fields, from and from_module, and both have to
  // change.
  std::vector<CallSite> calls = {{comp, QBare{"x"}, 1}};
  std::vector<UnresolvedRef> unres = {{comp, comp, QBare{"y"}, EdgeCategory::CALLS, 2}};

  RoleFoldCounts c = assign_roles(g, calls, unres);
  RoleFoldCounts want;
  // Slot 0 is COMPONENT, the first in the order the summary line prints.
  want.folded[0] = 1;
  EXPECT_EQ(c, want);
  EXPECT_EQ(fold_summary(c),
            "[roles] folded 1 overlays into declarations (COMPONENT=1 HOOK=0 SERVICE=0 "
            "DIRECTIVE=0 PIPE=0 GUARD=0 COMPOSABLE=0) standalone=0");

  EXPECT_EQ(find_node(g, comp), nullptr);
  const Node* decl = find_node(g, fn);
  ASSERT_NE(decl, nullptr);
  // Own POSITION, the new ROLE cell, then the role node's DOC (its equal POSITION is skipped).
  ASSERT_EQ(decl->cells.size(), 3u);
  EXPECT_EQ(decl->cells[1], json_cell(CellType::ROLE, R"({"roles":["COMPONENT"]})"));
  EXPECT_EQ(decl->cells[2], text_cell(CellType::DOC, "a button"));

  // Seven edges go in and three stay: the CONTAINS, the self-loop, the repeated CALLS and the
  // second USES are dropped.
  EXPECT_EQ(g.edges.size(), 3u);
  EXPECT_TRUE(has_edge(g, EdgeCategory::DEFINES, m, fn));
  EXPECT_TRUE(has_edge(g, EdgeCategory::CALLS, fn, callee));
  EXPECT_TRUE(has_edge(g, EdgeCategory::USES, fn, callee));

  EXPECT_EQ(calls[0].from, fn);
  EXPECT_EQ(unres[0].from, fn);
  EXPECT_EQ(unres[0].from_module, fn);
  EXPECT_FALSE(g.nav.kinds.contains(comp));
  EXPECT_FALSE(g.nav.children.contains(comp));
  EXPECT_EQ(g.nav.parents.at(kid), fn);
  EXPECT_EQ(g.nav.children.at(fn), (std::vector<NodeId>{kid}));
  // The component leaves the module's child list and the others keep their order.
  EXPECT_EQ(g.nav.children.at(m), (std::vector<NodeId>{fn, callee}));
  EXPECT_EQ(g.node_ids, (std::unordered_set<NodeId>{fn}));
}

// The function and the class share one qualified name with two overlays. The class receives both
// roles, although the function was added first.
TEST(Roles, DeclarationChoiceExistingRolesAndStandalone) {
  FileBuilder f("svc.ts");
  NodeId m = f.module("svc", "svc");
  NodeId fn = f.add(NodeKind::FUNCTION, "Api", "svc::Api", m);
  NodeId cls = f.add(
      NodeKind::CLASS, "Api", "svc::Api", m,
      {text_cell(CellType::CODE, "x"), json_cell(CellType::ROLE, R"({"roles":["SERVICE"]})")});
  f.add(NodeKind::COMPONENT, "Api", "svc::Api", m);
  f.add(NodeKind::SERVICE, "Api", "svc::Api", m);
  // No declaration shares this name, so the hook keeps its own node and is counted as standalone.
  NodeId lone = f.add(NodeKind::HOOK, "useX", "svc::useX", m);
  RepoGraph g = graph_of(f);
  std::vector<CallSite> calls;
  std::vector<UnresolvedRef> unres;
  RoleFoldCounts c = assign_roles(g, calls, unres);
  EXPECT_EQ(c.folded[0], 1u);
  // Slot 2 is SERVICE. The fold is counted although the class already had that role in its cell.
  EXPECT_EQ(c.folded[2], 1u);
  EXPECT_EQ(c.standalone, 1u);
  EXPECT_TRUE(any_fold(c));
  // Six nodes were added and two were folded away.
  EXPECT_EQ(g.nodes.size(), 4u);  // module, function, class, the standalone hook
  const Node* decl = find_node(g, cls);
  ASSERT_NE(decl, nullptr);
  ASSERT_EQ(decl->cells.size(), 3u);  // the ROLE cell stays where the old one stood
  // The old and new roles are merged into one cell: SERVICE is not repeated, and COMPONENT comes
  // before it.
  EXPECT_EQ(decl->cells[2], json_cell(CellType::ROLE, R"({"roles":["COMPONENT","SERVICE"]})"));
  // The declaration that was not chosen keeps just its position and gets no ROLE cell.
  EXPECT_EQ(find_node(g, fn)->cells.size(), 1u);
  EXPECT_NE(find_node(g, lone), nullptr);
}

TEST(Roles, NothingToFoldChangesNothing) {
  FileBuilder f("a.py");
  NodeId m = f.module("a", "a");
  f.add(NodeKind::FUNCTION, "f", "a::f", m);
  RepoGraph g = graph_of(f);
  // A copy taken before the pass, so that nodes and navigation can be compared whole afterwards.
  RepoGraph before = g;
  std::vector<CallSite> calls;
  std::vector<UnresolvedRef> unres;
  RoleFoldCounts c = assign_roles(g, calls, unres);
  EXPECT_FALSE(any_fold(c));
  EXPECT_EQ(g.nodes, before.nodes);
  EXPECT_EQ(g.nav, before.nav);
}

}  // namespace
}  // namespace vesk::graph
