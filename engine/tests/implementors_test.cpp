// Implementors over small hand-built graphs: heritage chains both ways, the weakest-edge
// tier, same-named methods of the types found from a method's owner, cycles and absences.
#include <gtest/gtest.h>

#include "frozen_answers.hpp"
#include "vesk/engine/implementors.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::implementors {
namespace implementors_test {

using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;

// Runs the `implementors` query over tiny graphs built by hand and compares its answers with
// expected rows or absence notes. G fills one repository with nodes and edges, Frozen is built
// from that graph and supplies the query's first argument, and rows() reduces an answer to values
// that compare directly. Each test therefore adds all its nodes and edges before it constructs
// Frozen. Standard error is captured around the queries, and the absence test also reads the
// summary line from it.
struct G {
  graph::Graph g;
  // Refers into g's own repos, so g has to be declared first: members are initialised in
  // declaration order. A copied G would still write to the repository of the G it was copied from.
  graph::RepoGraph& r;
  G() : r(g.repos.emplace_back()) { r.repo = 1; }
  NodeId node(NodeKind kind, std::string qname) {
    graph::Node n;
    n.id = graph::node_id(r.repo, kind, qname);
    n.repo = r.repo;
    // The short name is what follows the last colon: "m::A::run" gives "run", and a name without a
    // colon is taken whole.
    std::string name = qname.substr(qname.rfind(':') == std::string::npos ? 0 : qname.rfind(':') + 1);
    graph::define(r.nav, n.id, name, qname, kind, std::nullopt);
    r.nodes.push_back(n);
    r.node_ids.insert(n.id);
    return n.id;
  }
  void edge(NodeId a, NodeId b, EdgeCategory c, graph::Confidence conf = graph::Confidence::Strong) {
    graph::Edge e;
    e.from = a;
    e.to = b;
    e.category = c;
    e.confidence = conf;
    r.edges.push_back(std::move(e));
  }
};

using testing_support::Frozen;

// `via` is empty for a direct hit and otherwise names the type one step earlier on the chain.
struct Row {
  std::string qname, relation;
  uint64_t depth;
  std::optional<std::string> via;
  std::string tier;
  bool operator==(const Row&) const = default;
};

// Keeps the answer's order, so the comparisons check the sequence of results as well as their
// content.
std::vector<Row> rows(const ImplementorsAnswer& r) {
  std::vector<Row> out;
  for (const auto& x : r.results) out.push_back({x.node.qname, x.relation, x.depth, x.via, x.tier});
  return out;
}

TEST(Implementors, ChainsTiersAndMethods) {
  G g;
  NodeId a = g.node(NodeKind::CLASS, "m::A");
  NodeId b = g.node(NodeKind::CLASS, "m::B");
  NodeId c = g.node(NodeKind::CLASS, "m::C");
  NodeId i = g.node(NodeKind::INTERFACE, "m::I");
  NodeId am = g.node(NodeKind::METHOD, "m::A::run");
  NodeId bm = g.node(NodeKind::METHOD, "m::B::run");
  NodeId bo = g.node(NodeKind::METHOD, "m::B::other");
  g.edge(b, a, EdgeCategory::INHERITS_FROM);
  g.edge(c, b, EdgeCategory::INHERITS_FROM, graph::Confidence::Weak);  // strong, then weak
  g.edge(a, i, EdgeCategory::IMPLEMENTS);
  g.edge(i, c, EdgeCategory::INHERITS_FROM);  // a cycle ends
  g.edge(a, am, EdgeCategory::DEFINES);
  g.edge(b, bm, EdgeCategory::DEFINES);
  g.edge(b, bo, EdgeCategory::DEFINES);
  Frozen fz(g.g);
  answers::LiveSet live;
  struct Case {
    const char* name;
    const char* target;
    HeritageDirection d;
    bool transitive;
    std::vector<Row> want;
  };
  const Case cases[] = {
      {"down the chain", "m::A", HeritageDirection::Down, true,
       {{"m::B", "INHERITS_FROM", 1, std::nullopt, "FACT"},
        {"m::C", "INHERITS_FROM", 2, "m::B", "HEURISTIC"},
        {"m::I", "INHERITS_FROM", 3, "m::C", "HEURISTIC"}}},
      {"direct only", "m::A", HeritageDirection::Down, false, {{"m::B", "INHERITS_FROM", 1, std::nullopt, "FACT"}}},
      {"up", "m::B", HeritageDirection::Up, true,
       {{"m::A", "INHERITS_FROM", 1, std::nullopt, "FACT"},
        {"m::I", "IMPLEMENTS", 2, "m::A", "FACT"},
        {"m::C", "INHERITS_FROM", 3, "m::I", "FACT"}}},
      {"overriding method", "m::A::run", HeritageDirection::Down, false,
       {{"m::B::run", "INHERITS_FROM", 1, std::nullopt, "FACT"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    auto r = implementors(fz.a(), live, c.target, c.d, c.transitive);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rows(r), c.want);
    EXPECT_FALSE(r.absence);
  }
}

TEST(Implementors, Absences) {
  G g;
  NodeId a = g.node(NodeKind::CLASS, "m::A");
  NodeId am = g.node(NodeKind::METHOD, "m::A::run");
  g.edge(a, am, EdgeCategory::DEFINES);
  Frozen fz(g.g);
  answers::LiveSet live;
  testing::internal::CaptureStderr();
  // The blanks around the name do not stop the lookup, yet the absence repeats the query with
  // them.
  auto lone = implementors(fz.a(), live, " m::A ", HeritageDirection::Up, true);
  auto method = implementors(fz.a(), live, "m::A::run", HeritageDirection::Down, true);
  auto unknown = implementors(fz.a(), live, "Nope", HeritageDirection::Down, true);
  std::string err = testing::internal::GetCapturedStderr();
  // Has to be an ASSERT, because the lines below dereference all three absences.
  ASSERT_TRUE(lone.absence && method.absence && unknown.absence);
  EXPECT_EQ(lone.absence->query, " m::A ");
  EXPECT_EQ(lone.absence->note, "`m::A` (CLASS) in this graph: no IMPLEMENTS / INHERITS_FROM edge leaves it, so it has no supertype");
  EXPECT_EQ(method.absence->note,
            "`m::A::run` (METHOD) in this graph: nothing implements or overrides it: no heritage edge reaches it, and "
            "no type that implements or extends its owner `m::A` declares a `run`");
  EXPECT_EQ(unknown.absence->reason, "unknown_symbol");
  EXPECT_NE(err.find("[implementors] target=m::A direction=Up transitive=true found=0 fact=0 derived=0 heuristic=0\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vesk::engine::implementors
