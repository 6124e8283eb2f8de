// The flow answers over hand-made graphs: entry points, the carry walk, crossings, services,
// keys and the order of entry flows.
#include <gtest/gtest.h>

#include "split_fixture.hpp"
#include "vesk/engine/trace.hpp"
#include "vesk/graph/build/roles.hpp"

namespace vesk::engine::trace {
namespace trace_test {

using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

// A second repository holding `id` as a function in `file`.
void second_repo_node(SplitFixture& f, uint64_t id, const std::string& qname, const std::string& file) {
  if (f.g.repos.size() < 2) {
    f.g.repos.resize(2);
    f.g.repos[1].repo = 2;
    f.labels[2] = "orders";
  }
  graph::RepoGraph& r = f.g.repos[1];
  graph::Node n{id, r.repo, graph::Confidence::Strong, {}};
  n.cells.push_back(graph::json_cell(graph::CellType::POSITION,
                                     "{\"file\":\"" + file + "\",\"start_line\":1,\"end_line\":4}"));
  r.nodes.push_back(std::move(n));
  r.nav.kinds[id] = NodeKind::FUNCTION;
  r.nav.names[id] = qname.substr(qname.rfind(':') + 1);
  r.nav.qnames[id] = qname;
}

// Entry flows through the generic Writer, field by field in the records' order.
std::string writer_json(const std::vector<EntryFlow>& rows) {
  json::Writer w;
  w.begin_array();
  for (const EntryFlow& r : rows) {
    w.begin_object().field("key", r.key).key("entry");
    write_located(w, r.entry);
    w.field("reach", r.reach).field("cross_service", r.cross_service);
    json::strings_field(w, "mechanisms", r.mechanisms);
    json::strings_field(w, "services", r.services);
    w.key("hops").begin_array();
    for (const FlowHop& h : r.hops) {
      w.begin_object().field("depth", h.depth).field("mechanism", h.mechanism);
      w.field("cross_service", h.cross_service).field("cross_repo", h.cross_repo);
      w.field("from_qname", h.from_qname).field("to_qname", h.to_qname).field("to_kind", h.to_kind);
      w.field("to_live", h.to_live);
      json::optional_field(w, "to_file", h.to_file);
      json::optional_field(w, "to_line", h.to_line);
      w.end_object();
    }
    w.end_array().end_object();
  }
  w.end_array();
  return w.take();
}

TEST(EntryFlows, EntriesWalkAndCrossings) {
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "cli::main", "cli.py");
  f.node(2, NodeKind::FUNCTION, "cli::helper", "cli.py");
  f.node(3, NodeKind::FUNCTION, "cli::Main", "cli.py");          // not an entry: capital M
  f.node(4, NodeKind::FUNCTION, "cli::check_test", "cli.py");    // not an entry: ends in test
  f.node(5, NodeKind::FUNCTION, "cli::test_helper", "tests.py");  // an entry, no carry edge out
  f.node(6, NodeKind::MODULE, "cli", "cli.py");
  f.edge(1, 2, EdgeCategory::CALLS);
  f.edge(1, 6, EdgeCategory::IMPORTS);  // never walked
  f.edge(2, 2, EdgeCategory::CALLS);    // a self-loop reaches nothing new
  f.edge(2, 99, EdgeCategory::CALLS);   // an end no repository holds
  f.edge(5, 6, EdgeCategory::CONTAINS);
  f.edge(2, 10, EdgeCategory::HTTP_CALLS, true);
  second_repo_node(f, 10, "orders::serve", "app.py");
  second_repo_node(f, 1, "orders::main", "other.py");  // the same id in a later repository

  auto a = f.answer();
  auto entries = collect_entries(a);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (FlowEntry{"main", "cli::main", 1}));
  EXPECT_EQ(entries[1].qname, "cli::test_helper");

  ::testing::internal::CaptureStderr();
  auto rows = entry_flows(a, {2, 10}, f.labels, 6);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[live] annotate surface=flows rows=3 live=2 entry_kinds=11\n"), std::string::npos);
  EXPECT_NE(err.find("[flows] entries=2 flows=1 cross_service=1 depth<=6\n"), std::string::npos);
  ASSERT_EQ(rows.size(), 1u);
  const EntryFlow& r = rows[0];
  EXPECT_EQ(r.key, "main");
  EXPECT_EQ(r.reach, 3u);
  EXPECT_TRUE(r.cross_service);
  // The entry id sits in both repositories: the repository map keeps the later one.
  EXPECT_EQ(r.services, (std::vector<std::string>{"orders", "app"}));
  EXPECT_EQ(r.mechanisms, (std::vector<std::string>{"CALLS", "HTTP_CALLS"}));
  ASSERT_EQ(r.hops.size(), 3u);
  EXPECT_EQ(r.hops[0].to_qname, "cli::helper");
  EXPECT_EQ(r.hops[1].to_qname, "(unknown:99)");
  EXPECT_TRUE(r.hops[1].cross_service && r.hops[1].cross_repo);
  EXPECT_EQ(r.hops[1].to_kind, "UNKNOWN");
  EXPECT_EQ(r.hops[2].to_qname, "orders::serve");
  EXPECT_EQ(r.hops[2].depth, 2u);
  EXPECT_TRUE(r.hops[2].cross_repo && r.hops[2].to_live);
  EXPECT_EQ(r.hops[2].to_file, "app.py");

  // The one-pass text of the table is the Writer's text of its records.
  ::testing::internal::CaptureStderr();
  const EntryFlowTable table = entry_flow_table(a, {2, 10}, f.labels, 6);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(entry_flow_rows(table), rows);
  EXPECT_EQ(entry_flows_json(table), writer_json(rows));
  EXPECT_NE(entry_flows_json(table).find("\"to_file\":null,\"to_line\":null}"), std::string::npos);
  // Liveness read by row gives the rows a lookup by id gives.
  ::testing::internal::CaptureStderr();
  const answers::LiveSet ls = answers::live_set(a.view);
  EXPECT_EQ(entry_flow_rows(entry_flow_table(a, ls.nodes, f.labels, 6, ls.first_rows)),
            entry_flow_rows(entry_flow_table(a, ls.nodes, f.labels, 6)));
  ::testing::internal::GetCapturedStderr();

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(entry_flows(a, {}, f.labels, 0).empty());
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[flows] entries=2 flows=0 cross_service=0 depth<=0\n"), std::string::npos);
}

TEST(EntryFlows, KeysAndOrder) {
  EXPECT_EQ(flow_entry_key("POST /orders"), "post_/orders");
  EXPECT_EQ(flow_entry_key("Sign-Up Form"), "sign_up_form");
  EXPECT_EQ(replace_two_chars("a-b c_d", ' ', '-', '_'), "a_b_c_d");
  SplitFixture f;
  f.node(1, NodeKind::ROUTE, "b::Get Order");
  f.node(2, NodeKind::ROUTE, "a::get-order");
  f.node(3, NodeKind::FUNCTION, "x::f", "x.py");
  f.node(4, NodeKind::FUNCTION, "x::\"g\"\t\\\x01", "y\\z.py");  // texts that need escapes
  f.edge(1, 3, EdgeCategory::HANDLED_BY);
  f.edge(2, 3, EdgeCategory::HANDLED_BY);
  f.edge(1, 4, EdgeCategory::CALLS);
  ::testing::internal::CaptureStderr();
  auto a = f.answer();
  auto rows = entry_flows(a, {}, f.labels, 1);
  const std::string text = entry_flows_json(entry_flow_table(a, {3}, f.labels, 1));
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("\"to_qname\":\"x::\\\"g\\\"\\t\\\\\\u0001\""), std::string::npos);
  std::vector<EntryFlow> lit = rows;
  for (EntryFlow& r : lit)
    for (FlowHop& h : r.hops) h.to_live = h.to_qname == "x::f";
  EXPECT_EQ(text, writer_json(lit));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ((std::pair{rows[0].key, rows[0].entry.qname}), (std::pair<std::string, std::string>{"get_order", "a::get-order"}));
  EXPECT_EQ((std::pair{rows[1].key, rows[1].entry.qname}), (std::pair<std::string, std::string>{"get_order", "b::Get Order"}));
  EXPECT_EQ(rows[0].services, (std::vector<std::string>{"app"}));
  EXPECT_FALSE(rows[0].cross_service);
}

}  // namespace
}  // namespace vesk::engine::trace

namespace vesk::engine::trace {
namespace trace_test {

struct TraceCase {
  const char* feature;
  std::optional<std::string> to;
  uint64_t depth;
  const char* resolved_by;
  size_t paths;
  const char* reason;  // "" for none
};

TEST(CrossStackTrace, PathsRankingAndAbsences) {
  // A diamond a -> b -> d, a -> c -> d; c -> d crosses into another repository.
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "m::a", "m.py");
  f.node(2, NodeKind::FUNCTION, "m::b", "m.py");
  f.node(3, NodeKind::FUNCTION, "m::c", "m.py");
  f.node(5, NodeKind::FUNCTION, "m::lonely", "m.py");
  f.node(6, NodeKind::ROUTE, "POST /orders");
  f.edge(1, 2, EdgeCategory::CALLS);
  f.edge(1, 2, EdgeCategory::HTTP_CALLS);  // the same pair again: one step, CALLS
  f.edge(1, 3, EdgeCategory::CALLS);
  f.edge(2, 4, EdgeCategory::CALLS, true);
  f.edge(3, 4, EdgeCategory::HTTP_CALLS, true);
  f.edge(6, 5, EdgeCategory::HANDLED_BY);
  second_repo_node(f, 4, "o::d", "d.py");
  auto a = f.answer();

  FlowContext cx = FlowContext::build(a);
  PathGraph pg = PathGraph::build(a.view);
  PathSearch s = rank_paths(pg, cx, 1, std::nullopt, {}, 6, 10);
  ASSERT_EQ(s.ranked.size(), 2u);
  // Both cross once; the c branch has two distinct categories.
  EXPECT_EQ(pg.ids[s.ranked[0].nodes[1]], 3u);
  EXPECT_EQ(s.ranked[0].distinct_categories, 2u);
  EXPECT_EQ(pg.ids[s.ranked[1].nodes[1]], 2u);
  EXPECT_EQ(s.ranked[1].categories[0], graph::id(EdgeCategory::CALLS));
  EXPECT_EQ(s.expanded, 5u);
  EXPECT_EQ(rank_paths(pg, cx, 1, std::nullopt, {}, 6, 1).ranked.size(), 1u);
  s = rank_paths(pg, cx, 1, std::nullopt, {}, 0, 10);
  EXPECT_TRUE(s.ranked.empty());
  EXPECT_EQ(s.expanded, 1u);
  EXPECT_EQ(rank_paths(pg, cx, 1, std::nullopt, {}, 1, 0).ranked.size(), 2u);  // a-b and a-c

  const TraceCase cases[] = {
      {"m::a", std::nullopt, 6, "qname", 2, ""},
      {"post_/orders", std::nullopt, 6, "entry_flow", 1, ""},
      {"m::lonely", std::nullopt, 6, "qname", 0, "no_edges"},
      {"m::a", std::nullopt, 0, "qname", 0, "no_edges"},
      {"zzqq", std::nullopt, 6, "none", 0, "unknown_symbol"},
      {"m::a", "m::a", 6, "qname", 1, ""},
      {"m::a", "o::d", 6, "qname", 2, ""},
      {"m::c", "m::b", 6, "qname", 1, ""},  // only against the edges: undirected fallback
      {"m::a", "zzqq", 6, "qname", 0, "unknown_symbol"},
      {"m::b", "m::lonely", 6, "qname", 0, "no_edges"},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(std::string(c.feature) + " to " + c.to.value_or("-"));
    ::testing::internal::CaptureStderr();
    CrossStackTrace t = cross_stack_trace(a, {}, c.feature, {c.to, c.depth, 10});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.resolved_by, c.resolved_by);
    EXPECT_EQ(t.paths.size(), c.paths);
    EXPECT_EQ(t.absence ? t.absence->reason : "", c.reason);
    EXPECT_NE(err.find("[trace] seed=" + std::string(c.feature) + " resolved_by=" + c.resolved_by), std::string::npos);
  }
  ::testing::internal::CaptureStderr();
  CrossStackTrace t = cross_stack_trace(a, {}, "m::c", {"m::b", 6, 10});
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(t.paths.size(), 1u);
  EXPECT_FALSE(t.paths[0].directed);
  EXPECT_NE(err.find("paths=1 expanded=1 truncated=false to=m::b directed=false\n"), std::string::npos);
  ::testing::internal::CaptureStderr();
  t = cross_stack_trace(a, {}, "m::lonely", {std::nullopt, 6, 10});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.absence->note, "no carry edge leaves `m::lonely` in this graph");
  EXPECT_EQ(t.absence->mechanisms, (std::vector<std::string>{"CALLS"}));
  ::testing::internal::CaptureStderr();
  t = cross_stack_trace(a, {}, "m::a", {std::nullopt, 0, 10});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.absence->note, "depth 0 follows no edge from `m::a`");
  ::testing::internal::CaptureStderr();
  t = cross_stack_trace(a, {}, "m::a", {"m::a", 6, 10});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::tuple{t.paths[0].rank, t.paths[0].length, t.paths[0].directed}), (std::tuple{1ull, 0ull, true}));
}

TEST(CrossStackTrace, BudgetStopsTheSearch) {
  // Layers of four fully connected nodes: 4^8 maximal paths within depth 8.
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "g::root", "g.py");
  std::vector<uint64_t> prev{1};
  for (int layer = 0; layer < 8; ++layer) {
    std::vector<uint64_t> cur;
    for (int i = 0; i < 4; ++i) {
      uint64_t id = 100 + layer * 10 + i;
      f.node(id, NodeKind::FUNCTION, "g::n" + std::to_string(id), "g.py");
      for (uint64_t p : prev) f.edge(p, id, EdgeCategory::CALLS);
      cur.push_back(id);
    }
    prev = cur;
  }
  auto a = f.answer();
  FlowContext cx = FlowContext::build(a);
  PathGraph pg = PathGraph::build(a.view);
  PathSearch s = rank_paths(pg, cx, 1, std::nullopt, {}, 8, 3);
  EXPECT_TRUE(s.truncated);
  EXPECT_EQ(s.expanded, kPathBudget);
  EXPECT_EQ(s.ranked.size(), 3u);
}

}  // namespace
}  // namespace vesk::engine::trace

namespace vesk::engine::trace {
namespace trace_test {

TEST(FlowIndex, KeyingAndEntriesAsTheGraphScans) {
  // Project nodes found by the view's kind column give the keying the graph scan gives.
  SplitFixture f;
  f.node(1, NodeKind::PROJECT, "project:apps/web");
  f.node(2, NodeKind::PROJECT, "project:.");
  f.node(3, NodeKind::FUNCTION, "apps/web::main", "apps/web/main.py");
  f.node(4, NodeKind::FUNCTION, "lib::main", "lib/x.py");
  f.edge(3, 4, EdgeCategory::CALLS);
  auto a = f.answer();
  std::shared_ptr<const FlowIndex> own;
  const FlowIndex& ix = flow_index(a, own);
  EXPECT_EQ(ix.keying, code_domain::service_keying(f.g));
  EXPECT_EQ(ix.keying.rule, code_domain::ServiceKeying::Rule::project_roots);
  std::vector<NodeId> ids;
  for (uint32_t row : ix.entries) ids.push_back(a.view.ids[row]);
  std::vector<NodeId> listed;
  for (const FlowEntry& e : collect_entries(a)) listed.push_back(e.id);
  EXPECT_EQ(ids, listed);
  EXPECT_EQ(ids, (std::vector<NodeId>{3, 4}));
  // Under project roots the step leaves the web project: a service boundary in one repository.
  FlowContext cx = FlowContext::build(a);
  EXPECT_EQ(cx.crossing(3, 4), (std::pair{true, false}));
}

TEST(FlowIndex, LiveSetScanGivesTheFlowEntries) {
  // Ids held by two repositories, marked as entries by kind, by a ROLE cell, by an ENTRYPOINT
  // cell alone, or not at all: the live set's scan (which also takes ENTRYPOINT cells) gives
  // the flows the entry rows their own scan gives.
  enum Mark { none, by_kind, by_role, declared };
  struct Case {
    const char* name;
    Mark first, second;  // the id's row in the first and in the second repository
  };
  const Case kCases[] = {
      {"declared then by kind", declared, by_kind}, {"by kind then declared", by_kind, declared},
      {"by kind twice", by_kind, by_kind},          {"declared twice", declared, declared},
      {"declared then by role", declared, by_role}, {"none then by kind", none, by_kind},
      {"by role then none", by_role, none},         {"declared then none", declared, none},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SplitFixture f;
    f.g.repos.resize(2);
    f.g.repos[1].repo = 2;
    f.labels[2] = "orders";
    auto add = [&](size_t repo, uint64_t id, Mark m, const std::string& qname) {
      graph::RepoGraph& r = f.g.repos[repo];
      graph::Node n{id, r.repo, graph::Confidence::Strong, {}};
      n.cells.push_back(graph::json_cell(graph::CellType::POSITION,
                                         "{\"file\":\"r" + std::to_string(repo) + ".py\",\"start_line\":1}"));
      if (m == declared) n.cells.push_back(graph::json_cell(graph::CellType::ENTRYPOINT, "{}"));
      const NodeKind roles[] = {NodeKind::COMPONENT};
      if (m == by_role) n.cells.push_back(graph::json_cell(graph::CellType::ROLE, graph::role_payload(roles)));
      r.nodes.push_back(std::move(n));
      r.nav.kinds[id] = m == by_kind ? NodeKind::ROUTE : NodeKind::FUNCTION;
      r.nav.names[id] = qname.substr(qname.rfind(':') + 1);
      r.nav.qnames[id] = qname;
    };
    add(0, 1, c.first, "app::one");
    add(0, 2, by_kind, "app::two");
    add(0, 3, none, "app::helper");
    add(1, 4, declared, "orders::four");
    add(1, 1, c.second, "orders::one");
    f.edge(1, 3, EdgeCategory::CALLS);
    f.edge(2, 3, EdgeCategory::CALLS);
    f.edge(4, 3, EdgeCategory::CALLS);
    auto a = f.answer();
    ::testing::internal::CaptureStderr();
    const answers::LiveSet ls = answers::live_set(a.view);
    EXPECT_EQ(ls.flow_entries, entry_rows(a));
    const auto given = entry_flow_rows(entry_flow_table(a, ls, f.labels, 6));
    auto b = f.answer();
    EXPECT_EQ(given, entry_flow_rows(entry_flow_table(b, ls.nodes, f.labels, 6)));
    ::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
}  // namespace vesk::engine::trace
