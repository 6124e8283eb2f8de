// The flow answers over hand-made graphs: entry points, the carry walk, crossings, services,
// keys and the order of entry flows.
#include <gtest/gtest.h>

#include "split_fixture.hpp"
#include "vesk/engine/trace.hpp"

namespace vesk::engine::trace {
namespace {

using graph::EdgeCategory;
using graph::NodeKind;
using testing::SplitFixture;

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
  f.edge(1, 3, EdgeCategory::HANDLED_BY);
  f.edge(2, 3, EdgeCategory::HANDLED_BY);
  ::testing::internal::CaptureStderr();
  auto rows = entry_flows(f.answer(), {}, f.labels, 1);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ((std::pair{rows[0].key, rows[0].entry.qname}), (std::pair<std::string, std::string>{"get_order", "a::get-order"}));
  EXPECT_EQ((std::pair{rows[1].key, rows[1].entry.qname}), (std::pair<std::string, std::string>{"get_order", "b::Get Order"}));
  EXPECT_EQ(rows[0].services, (std::vector<std::string>{"app"}));
  EXPECT_FALSE(rows[0].cross_service);
}

}  // namespace
}  // namespace vesk::engine::trace
