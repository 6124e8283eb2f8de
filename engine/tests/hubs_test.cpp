// The hubs answer over hand-made graphs: labels from degrees and floors, cross-service rows,
// self-loops, named categories, test nodes, the percentile and the absences.
#include <gtest/gtest.h>

#include "split_fixture.hpp"
#include "vesk/engine/hubs.hpp"

namespace vesk::engine::hubs {
namespace hubs_test {

using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

// The pointer leads into `rows` and dies when that vector is changed or reassigned. It is null
// when no row has the name, so callers assert it before use.
const HubRow* find_row(const std::vector<HubRow>& rows, std::string_view qname) {
  for (const HubRow& r : rows)
    if (r.node.qname == qname) return &r;
  return nullptr;
}

// `util` has 40 callers; it calls `callees` functions.
SplitFixture hub_graph(int callees) {
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "lib::util", "lib/util.py");
  // Callers take ids 100 to 139 and callees start at 200, so the ranges stay apart. The callers
  // share one service, `app`, which keeps the caller list to a single entry.
  for (int i = 0; i < 40; ++i) {
    f.node(100 + i, NodeKind::FUNCTION, "app::c" + std::to_string(i), "app/c.py");
    f.edge(100 + i, 1, EdgeCategory::CALLS);
  }
  for (int i = 0; i < callees; ++i) {
    f.node(200 + i, NodeKind::FUNCTION, "lib::d" + std::to_string(i), "lib/d.py");
    f.edge(1, 200 + i, EdgeCategory::CALLS);
  }
  return f;
}

TEST(Hubs, LabelsFromDegrees) {
  // Forty callers stay fixed while the callees go from 2 to 4, so the change of label comes from
  // fan-out alone.
  for (auto [callees, label] : {std::pair{2, "utility"}, std::pair{4, "bottleneck"}}) {
    SplitFixture f = hub_graph(callees);
    HubsResult r = hubs(f.answer(), f.labels, {});
    ASSERT_EQ(r.fan_in.size(), 1u);
    const HubRow& h = r.fan_in[0];
    EXPECT_EQ(h.node.qname, "lib::util");
    EXPECT_EQ(h.label, label);
    EXPECT_EQ((std::pair{h.fan_in, h.fan_out}), (std::pair<uint32_t, uint32_t>{40, uint32_t(callees)}));
    EXPECT_EQ(h.by_category, (std::vector<CategoryLoad>{{"CALLS", 40, uint32_t(callees)}}));
    EXPECT_EQ(h.caller_services, (std::vector<std::string>{"app"}));
    EXPECT_EQ(h.callee_services, (std::vector<std::string>{"lib"}));
    EXPECT_GT(h.authority, 0.9);
    EXPECT_FALSE(r.absence);
  }
  // The table of labels.
  EXPECT_EQ(hub_label(true, 9, 3, 10), "utility");
  // Nine callers and two callees give a bottleneck here because two reaches the last argument, 2;
  // the line above has three callees against 10 and stays a utility.
  EXPECT_EQ(hub_label(true, 9, 2, 2), "bottleneck");
  EXPECT_EQ(hub_label(false, 3, 10, 10), "orchestrator");
  // One caller more than the orchestrator line, 4 instead of 3 against 10 callees, is enough to
  // change the label.
  EXPECT_EQ(hub_label(false, 4, 10, 10), "bottleneck");
  EXPECT_EQ(hub_label(false, 40, 9, 10), "connector");
}

TEST(Hubs, CrossServiceAndSelfLoops) {
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "core::join", "core/join.py");
  f.node(2, NodeKind::FUNCTION, "a::x", "a/x.py");
  f.node(3, NodeKind::FUNCTION, "b::y", "b/y.py");
  f.node(4, NodeKind::FUNCTION, "c::loop", "c/loop.py");
  f.edge(2, 1, EdgeCategory::CALLS);
  f.edge(3, 1, EdgeCategory::HTTP_CALLS);
  // A self-loop counts once as incoming and once as outgoing, so `c::loop` has degrees 1 and 1.
  // Its only service is `c` on both sides, so it is no cross-service row.
  f.edge(4, 4, EdgeCategory::CALLS);
  HubsRequest rq;
  // `core::join` has two callers, under this floor, so both fan lists stay empty. It is still
  // reported because its callers lie in two services, a and b.
  rq.min_degree = 3;
  HubsResult r = hubs(f.answer(), f.labels, rq);
  EXPECT_TRUE(r.fan_in.empty() && r.fan_out.empty());
  ASSERT_EQ(r.cross_service.size(), 1u);
  const HubRow& j = r.cross_service[0];
  EXPECT_EQ(j.node.qname, "core::join");
  EXPECT_EQ(j.label, "connector");
  EXPECT_EQ(j.caller_services, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(j.by_category, (std::vector<CategoryLoad>{{"CALLS", 1, 0}, {"HTTP_CALLS", 1, 0}}));
  rq.min_degree = 1;
  // Assigning to `r` replaces the rows, so the reference `j` must not be used from here on.
  r = hubs(f.answer(), f.labels, rq);
  const HubRow* loop = find_row(r.fan_out, "c::loop");
  ASSERT_TRUE(loop);
  EXPECT_EQ((std::pair{loop->fan_in, loop->fan_out}), (std::pair<uint32_t, uint32_t>{1, 1}));
  EXPECT_EQ(loop->caller_services, (std::vector<std::string>{"c"}));
  EXPECT_EQ(loop->callee_services, (std::vector<std::string>{"c"}));
  EXPECT_EQ(r.edges, 3u);
}

TEST(Hubs, CategoriesAndTestNodes) {
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "m::tes", "m.py");
  f.node(2, NodeKind::CLASS, "m::TestX", "m.py");
  f.node(3, NodeKind::FUNCTION, "m::test", "m.py");
  f.node(4, NodeKind::FUNCTION, "m::testing_it", "m.py");
  f.node(5, NodeKind::MODULE, "m::readme", "README.md");
  for (uint64_t from : {3, 4}) f.edge(from, 1, EdgeCategory::CALLS);
  f.edge(2, 1, EdgeCategory::CALLS);
  f.edge(5, 1, EdgeCategory::DOCUMENTS);
  f.edge(5, 2, EdgeCategory::DOCUMENTS);
  HubsRequest rq;
  rq.min_degree = 1, rq.top = 0;
  HubsResult r = hubs(f.answer(), f.labels, rq);
  // "test" and "testing_it" are test nodes and their edges do not count; DOCUMENTS is not a
  // default category.
  EXPECT_EQ(r.nodes, 3u);
  // The one edge left is from `m::TestX`, which counts as an ordinary node despite its name; the
  // two DOCUMENTS edges stay out until that category is named.
  EXPECT_EQ(r.edges, 1u);
  ASSERT_EQ(r.fan_in.size(), 1u);
  EXPECT_EQ(r.fan_in[0].node.qname, "m::tes");
  // A category name is trimmed and matched without regard to case, and it replaces the default
  // set: only the two edges from the readme count.
  for (const char* name : {" documents ", "DOCUMENTS"}) {
    rq.category = name;
    r = hubs(f.answer(), f.labels, rq);
    EXPECT_EQ(r.edges, 2u) << name;
    EXPECT_EQ(r.fan_out.at(0).node.qname, "m::readme");
  }
  rq.include_tests = true, rq.category.reset();
  EXPECT_EQ(hubs(f.answer(), f.labels, rq).edges, 3u);
  // Part of a registered name is not accepted. The answer is an absence with empty lists, not a
  // fall back to the default categories.
  rq.category = "CALL";
  r = hubs(f.answer(), f.labels, rq);
  ASSERT_TRUE(r.absence);
  EXPECT_EQ(r.absence->note, "no edge category is named `CALL`; pass a registered name such as CALLS");
  EXPECT_EQ(r.absence->query, "category=CALL min_degree=1 include_tests=true");
  EXPECT_TRUE(r.fan_in.empty() && r.fan_out.empty() && r.cross_service.empty());
}

TEST(Hubs, NothingQualifiesAndPercentile) {
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "a::f", "a/f.py");
  f.node(2, NodeKind::FUNCTION, "a::g", "a/g.py");
  f.edge(1, 2, EdgeCategory::CALLS);
  HubsRequest rq;
  rq.scope = "a";
  HubsResult r = hubs(f.answer(), f.labels, rq);
  ASSERT_TRUE(r.absence);
  EXPECT_EQ(r.absence->note, "no node under scope `a` has fan-in >= 5 or fan-out >= 5, and none has callers or "
                             "callees in two services (2 nodes, 1 counted edges; 0 test nodes left out)");
  EXPECT_EQ(r.absence->mechanisms.front(), "CALLS");
  // With no category named, the query shows the default set as `carry`; the scope is added at the
  // end only when given.
  EXPECT_EQ(r.absence->query, "category=carry min_degree=5 include_tests=false scope=a");

  // Nearest rank over the non-zero in-scope degrees.
  HubMeasure m;
  // The degrees are 1..n, so the expected value equals the rank, 0.99·n rounded up: 100 gives 99,
  // 101 gives 99.99 and so 100, 200 gives 198. With no non-zero degree the result is 0.
  for (auto [n, want] : {std::pair<uint32_t, uint32_t>{0, 0}, {10, 10}, {100, 99}, {101, 100}, {200, 198}}) {
    std::vector<uint32_t> degrees(n + 3, 0);  // three zeros take no part
    for (uint32_t i = 0; i < n; ++i) degrees[i] = i + 1;
    // `m` is reused between rounds, so its node count and scope flags are set again to fit the new
    // vector.
    m.node_count = degrees.size();
    m.in_scope.assign(degrees.size(), true);
    EXPECT_EQ(p99_degree(m, degrees), want) << n;
  }
}

}  // namespace
}  // namespace vesk::engine::hubs
