// Effects over small hand-built graphs: the sink walk and its stops, the row order, the
// folded access mode, receivers, external hosts, configuration-key seeds, cross-service
// continuation, the argument checks and the absences.
#include <gtest/gtest.h>

#include "frozen_answers.hpp"
#include "vesk/engine/effects.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::effects {
namespace effects_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;
using testing_support::Frozen;

// Builds a one-repo graph by hand, runs the effects walk over it and compares the answer with
// expected rows, counts, notes and stderr lines. A test adds nodes first, since edges are made
// from the ids that node returns, then hands the graph to run. That helper freezes the graph,
// captures stderr and gives back both the result and the text. The graph is frozen anew on each
// run, so one graph serves several queries with different options. rows then flattens an answer in
// its own order, so one comparison checks both content and sorting.
struct G {
  graph::Graph g;
  // Refers into g.repos, so a copied G would still write into the first one's repo.
  graph::RepoGraph& r;
  G() : r(g.repos.emplace_back()) { r.repo = 1; }
  // Without an explicit id the node's id comes from repo, kind and qname, so adding the same kind
  // and qname twice yields the same id. The last parameter exists for tests that must choose the
  // id themselves.
  NodeId node(NodeKind kind, std::string qname, std::vector<graph::Cell> cells = {}, std::optional<NodeId> id = {}) {
    graph::Node n;
    n.id = id.value_or(graph::node_id(r.repo, kind, qname));
    n.repo = r.repo;
    n.cells = std::move(cells);
    // The short name is what follows the last colon: "app::f" gives "f", "endpoint:GET:/x" gives
    // "/x", and a qname without a colon is used whole.
    std::string name = qname.substr(qname.rfind(':') == std::string::npos ? 0 : qname.rfind(':') + 1);
    graph::define(r.nav, n.id, name, qname, kind, std::nullopt);
    r.nodes.push_back(n);
    r.node_ids.insert(n.id);
    return n.id;
  }
  // The mode becomes an ACCESS_MODE text cell exactly as spelled. Leaving it out adds no cell,
  // which is a different input from a word the fold does not know.
  void edge(NodeId a, NodeId b, EdgeCategory c, std::optional<std::string> mode = std::nullopt) {
    graph::Edge e;
    e.from = a;
    e.to = b;
    e.category = c;
    if (mode) e.cells.push_back(graph::text_cell(CellType::ACCESS_MODE, *mode));
    r.edges.push_back(std::move(e));
  }
};

struct Run {
  vesk::Result<EffectsAnswer> r;
  std::string err;
};

Run run(const graph::Graph& g, std::vector<std::string> names, EffectsOptions o = {}) {
  // Freezing comes before the capture starts, so err holds just what effects itself prints. The
  // argument checks depend on this when they expect an empty text.
  Frozen fz(g);
  ::testing::internal::CaptureStderr();
  auto r = effects(fz.a(), {}, names, o);
  return {std::move(r), ::testing::internal::GetCapturedStderr()};
}

// The part of an effect that the tests compare as a whole. The defaulted equality lets vectors of
// rows be compared in one assertion.
struct Row {
  std::string cls, qname;
  uint64_t depth;
  std::string seed;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const EffectsAnswer& a) {
  std::vector<Row> out;
  for (const auto& e : a.effects) out.push_back({e.cls, e.node.qname, e.depth, e.seed});
  return out;
}

TEST(Effects, SinksInClassDepthOrderAndTheirWalk) {
  G g;
  NodeId f = g.node(NodeKind::FUNCTION, "app::f");
  NodeId b = g.node(NodeKind::FUNCTION, "app::b");
  NodeId c = g.node(NodeKind::FUNCTION, "app::c");
  NodeId ep = g.node(NodeKind::ENDPOINT, "endpoint:GET:/x");
  NodeId orders = g.node(NodeKind::DATA_ENTITY, "db::orders");
  NodeId users = g.node(NodeKind::DATA_ENTITY, "db::users");
  g.edge(f, ep, EdgeCategory::CALLS);                // http_call at depth 1
  g.edge(f, b, EdgeCategory::CALLS);
  g.edge(b, orders, EdgeCategory::ACCESSES_DATA);    // db at depth 2
  g.edge(b, users, EdgeCategory::USES);              // no sink over USES: walked through ...
  g.edge(users, c, EdgeCategory::CALLS);
  g.edge(c, users, EdgeCategory::ACCESSES_DATA);     // ... and entered over ACCESSES_DATA at depth 4
  // Gives users two ways in: f, b, c, users takes 3 edges and f, b, users, c, users takes 4. The
  // shorter one must set the depth.
  g.edge(b, c, EdgeCategory::CALLS);                 // c at depth 2: users as a sink at depth 3
  auto r = run(g.g, {"app::f"});
  ASSERT_TRUE(r.r);
  // Class order comes before depth: both db rows stand ahead of http_call although its depth of 1
  // is the smallest.
  EXPECT_EQ(rows(*r.r), (std::vector<Row>{{"db", "db::orders", 2, "app::f"},
                                          {"db", "db::users", 3, "app::f"},
                                          {"http_call", "endpoint:GET:/x", 1, "app::f"}}));
  // The path has one entry per edge, here f to b and b to orders, so its size equals the depth and
  // its last entry is the edge into the sink.
  EXPECT_EQ(r.r->effects[0].path.size(), 2u);
  EXPECT_EQ(r.r->effects[0].path[1].category, "ACCESSES_DATA");
  // Classes with no effect are counted too: eight entries although just two classes occur in this
  // graph.
  EXPECT_EQ(r.r->counts.size(), 8u);
  EXPECT_EQ(r.r->counts.begin()->first, "db");
  EXPECT_EQ(r.r->counts.at("db"), 2u);
  EXPECT_NE(r.err.find("[effects] seeds=1 reached="), std::string::npos);
  EffectsOptions shallow;
  shallow.depth = 1;
  // The limit counts edges from the seed. At 1 the endpoint stays and the db rows at depths 2 and
  // 3 go.
  EXPECT_EQ(rows(*run(g.g, {"app::f"}, shallow).r), (std::vector<Row>{{"http_call", "endpoint:GET:/x", 1, "app::f"}}));
  EffectsOptions huge;
  // The largest possible limit must behave as no limit, without wrapping round to a small one.
  huge.depth = UINT64_MAX;
  EXPECT_EQ(run(g.g, {"app::f"}, huge).r->effects.size(), 3u);
}

TEST(Effects, ModeFoldsEveryExpandedAccess) {
  G g;
  NodeId f = g.node(NodeKind::FUNCTION, "app::f");
  NodeId reader = g.node(NodeKind::FUNCTION, "app::read_it");
  NodeId writer = g.node(NodeKind::FUNCTION, "app::write_it");
  NodeId t = g.node(NodeKind::DATA_ENTITY, "db::t");
  NodeId plain = g.node(NodeKind::DATA_ENTITY, "db::plain");
  g.edge(f, reader, EdgeCategory::CALLS);
  g.edge(f, writer, EdgeCategory::CALLS);
  g.edge(reader, t, EdgeCategory::ACCESSES_DATA, "read");
  g.edge(writer, t, EdgeCategory::ACCESSES_DATA, "write");
  g.edge(f, plain, EdgeCategory::ACCESSES_DATA, "READ");  // not one of the three words
  auto r = run(g.g, {"app::f"});
  ASSERT_TRUE(r.r);
  ASSERT_EQ(r.r->effects.size(), 2u);
  // Both rows are db, so depth decides: plain is one edge from f, t is two.
  EXPECT_EQ(r.r->effects[0].node.qname, "db::plain");
  // An unknown word leaves the mode unset; it neither fails the run nor counts as a read.
  EXPECT_FALSE(r.r->effects[0].mode);
  // Both accesses reach t at depth 2 through different functions. They make one row, and its mode
  // joins read and write.
  EXPECT_EQ(r.r->effects[1].mode, "read_write");
  EXPECT_EQ(r.r->writes, 1u);
  EffectsOptions w;
  w.writes_only = true;
  auto wr = run(g.g, {"app::f"}, w);
  // An effect without a mode is not taken for a write, so plain drops out here.
  EXPECT_EQ(rows(*wr.r), (std::vector<Row>{{"db", "db::t", 2, "app::f"}}));
  EffectsOptions email;
  // Names are trimmed, lower-cased and merged, so these two entries appear as a single "email" in
  // the note.
  email.classes = std::vector<std::string>{" EMAIL ", "email"};
  auto none = run(g.g, {"app::f"}, email);
  ASSERT_TRUE(none.r && none.r->absence);
  EXPECT_EQ(none.r->absence->note, "2 effects reached, none of class email");
  email.writes_only = true;
  // The count stays 2 although just one effect writes: it is taken before both the class filter
  // and the write filter.
  EXPECT_EQ(run(g.g, {"app::f"}, email).r->absence->note, "2 effects reached, none of class email that writes");
}

TEST(Effects, ReceiversHostsAndCrossService) {
  G g;
  NodeId f = g.node(NodeKind::FUNCTION, "a::f");
  NodeId p = g.node(NodeKind::QUEUE_PRODUCER, "queue_producer:orders");
  NodeId c1 = g.node(NodeKind::QUEUE_CONSUMER, "queue_consumer:orders@b");
  NodeId c2 = g.node(NodeKind::QUEUE_CONSUMER, "queue_consumer:orders@c");
  NodeId handler = g.node(NodeKind::FUNCTION, "b::handle");
  NodeId table = g.node(NodeKind::DATA_ENTITY, "db::audit");
  NodeId ext = g.node(NodeKind::ENDPOINT, "endpoint:GET:/v1",
                      {graph::json_cell(CellType::ORIGIN, R"({"provenance":"external"})"),
                       graph::json_cell(CellType::ENDPOINT_HIT, R"({"external":true,"host":"z.example.com"})"),
                       graph::json_cell(CellType::ENDPOINT_HIT, R"({"external":true,"host":"a.example.com"})")});
  // A producer is a sink over USES, while a data entity reached over USES is not.
  g.edge(f, p, EdgeCategory::USES);
  g.edge(p, c1, EdgeCategory::QUEUE_FLOWS);
  g.edge(p, c2, EdgeCategory::QUEUE_FLOWS);
  g.edge(p, c1, EdgeCategory::QUEUE_FLOWS);  // the same receiver again adds nothing
  g.edge(c1, handler, EdgeCategory::HANDLED_BY);
  g.edge(handler, table, EdgeCategory::ACCESSES_DATA);
  g.edge(f, ext, EdgeCategory::CALLS);
  auto plain = run(g.g, {"a::f"});
  ASSERT_TRUE(plain.r);
  // The walk stops at the producer, so db::audit is missing. At equal depth queue_produce precedes
  // http_call by class order.
  EXPECT_EQ(rows(*plain.r), (std::vector<Row>{{"queue_produce", "queue_producer:orders", 1, "a::f"},
                                              {"http_call", "endpoint:GET:/v1", 1, "a::f"}}));
  const auto& q = plain.r->effects[0];
  // Three QUEUE_FLOWS edges lead to two consumers; the repeated edge must not list one twice.
  ASSERT_EQ(q.downstream.size(), 2u);
  EXPECT_EQ(q.downstream[0].node.qname, "queue_consumer:orders@b");
  EXPECT_EQ(q.downstream[1].node.qname, "queue_consumer:orders@c");
  // The cells name z before a, so the hosts come out sorted and not in cell order.
  EXPECT_EQ(plain.r->effects[1].external_hosts, (std::vector<std::string>{"a.example.com", "z.example.com"}));
  EXPECT_NE(plain.err.find("[effects-external] sinks=1 hosts=2\n"), std::string::npos);
  EffectsOptions cross;
  cross.cross_service = true;
  auto crossed = run(g.g, {"a::f"}, cross);
  ASSERT_TRUE(crossed.r);
  ASSERT_EQ(crossed.r->effects.size(), 3u);
  const auto& db = crossed.r->effects[0];
  EXPECT_EQ(db.node.qname, "db::audit");
  // One edge each: f to producer, producer to consumer, consumer to handler, handler to table.
  EXPECT_EQ(db.depth, 4u);
  EXPECT_EQ(db.path[1].category, "QUEUE_FLOWS");
  EXPECT_EQ(db.path[1].from_qname, "queue_producer:orders");
}

TEST(Effects, SeedsConfigKeysAndTies) {
  G g;
  NodeId key = g.node(NodeKind::CONFIG_KEY, "config:env:DB_URL");
  g.node(NodeKind::CONFIG_KEY, "config:env:UNUSED");
  NodeId a = g.node(NodeKind::FUNCTION, "m::a");
  NodeId b = g.node(NodeKind::FUNCTION, "m::b");
  NodeId t = g.node(NodeKind::DATABASE, "db::main");
  // A sink id equal to a real id XOR the projection's old constant stays its own sink.
  NodeId twin = g.node(NodeKind::DATABASE, "db::twin", {}, t ^ 0x5EEDE44EC75F0A1Dull);
  // The edge runs from reader to key, so a key given as seed is followed backwards to the
  // functions that read it.
  g.edge(b, key, EdgeCategory::READS_CONFIG);
  g.edge(a, t, EdgeCategory::ACCESSES_DATA);
  g.edge(b, t, EdgeCategory::ACCESSES_DATA);
  g.edge(b, twin, EdgeCategory::ACCESSES_DATA);
  auto both = run(g.g, {"m::b", "m::a"});
  ASSERT_TRUE(both.r);
  // Seeds are reported sorted, whatever order the caller named them in.
  EXPECT_EQ(both.r->seeds, (std::vector<std::string>{"m::a", "m::b"}));
  // Both seeds reach db::main at depth 1. It gets one row, credited to m::a, the first seed in
  // sorted order.
  EXPECT_EQ(rows(*both.r), (std::vector<Row>{{"db", "db::main", 1, "m::a"}, {"db", "db::twin", 1, "m::b"}}));
  auto via = run(g.g, {"config:env:DB_URL"});
  ASSERT_TRUE(via.r);
  // The reader replaces the key as seed, and via_config below keeps the key it was found through.
  EXPECT_EQ(via.r->seeds, std::vector<std::string>{"m::b"});
  EXPECT_EQ(via.r->effects[0].via_config, "config:env:DB_URL");
  EXPECT_NE(via.err.find("config_seeds=1"), std::string::npos);
  auto direct = run(g.g, {"config:env:DB_URL", "m::b"});
  // m::b is now both named directly and found through the key. The direct naming wins, so no key
  // is recorded.
  EXPECT_FALSE(direct.r->effects[0].via_config);
  auto unused = run(g.g, {"config:env:UNUSED"});
  ASSERT_TRUE(unused.r && unused.r->absence);
  // A key that exists but has no reader gets its own note, apart from the unknown_symbol answer
  // below.
  EXPECT_EQ(unused.r->absence->note, "no node reads config:env:UNUSED in this graph (no READS_CONFIG edge into it)");
  auto unknown = run(g.g, {"nothing_here"});
  EXPECT_EQ(unknown.r->absence->reason, "unknown_symbol");
  EXPECT_EQ(unknown.r->unresolved, std::vector<std::string>{"nothing_here"});
}

TEST(Effects, ArgumentChecksFailFirstAndPrintNothing) {
  G g;
  std::vector<std::string> many;
  // Seventy entries hold 65 distinct names, with 0 to 4 repeated. The message says 65, so
  // duplicates are merged before the limit is checked.
  for (int i = 0; i < 70; ++i) many.push_back(std::to_string(i % 65));
  EffectsOptions empty, bad;
  empty.classes = std::vector<std::string>{" ", ""};
  // Two names are unknown; the error reports the first one and keeps its capital letter.
  bad.classes = std::vector<std::string>{"db", "Disk", "nope"};
  struct Case {
    const char* name;
    std::vector<std::string> names;
    EffectsOptions o;
    std::string message;
  };
  // The rows also fix the order of the checks: "no name" carries a bad class filter too, yet the
  // missing name is what gets reported. Blank names count as not given.
  const Case cases[] = {
      {"no name", {" ", ""}, bad, "effects: no seed qname given"},
      {"65 names", many, {}, "effects: 65 seed names, more than the 64 one answer takes; name fewer"},
      {"empty filter", {"x"}, empty,
       "effects: the class filter is empty; valid: db, email, queue_produce, http_call, event_emit, rpc_call, "
       "ws_send, graphql_op"},
      {"unknown class", {"x"}, bad,
       "unknown effect class `Disk`; valid: db, email, queue_produce, http_call, event_emit, rpc_call, ws_send, "
       "graphql_op"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(g.g, c.names, c.o);
    ASSERT_FALSE(r.r);
    EXPECT_EQ(r.r.error().message, c.message);
    EXPECT_EQ(r.err, "");
  }
  // Keeps "0" to "63", exactly 64 distinct names, so the limit itself is accepted. None of them is
  // in the graph, which is an answer and not an error.
  many.resize(64);
  for (auto& n : many) n = "n" + n;
  EXPECT_TRUE(run(g.g, many).r);
}

}  // namespace
}  // namespace vesk::engine::effects
