// The cycles answer over hand-made graphs: loops across services through queue, event and
// plain call hops, possible loops between services, module import cycles, the scope filter,
// the row order and the member cap.
#include <gtest/gtest.h>

#include "split_fixture.hpp"
#include "vesk/engine/cycles.hpp"

namespace vesk::engine::cycles {
namespace cycles_test {

using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

std::vector<CycleRow> run(SplitFixture& f, CyclesOptions o = default_options()) {
  return cycles(f.answer(), f.labels, o);
}

// a::send in service a and b::recv in service b, calling each other over `there` and `back`.
SplitFixture two_service_loop(EdgeCategory there, EdgeCategory back) {
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "a::send", "a/send.py");
  f.node(2, NodeKind::FUNCTION, "b::recv", "b/recv.py");
  f.edge(1, 2, there);
  SplitFixture::evidence(f.edge(2, 1, back), "b/recv.py", std::nullopt);
  return f;
}

TEST(Cycles, LoopsAcrossServices) {
  struct Case {
    const char* name;
    EdgeCategory there, back;
    std::string kind;
    std::vector<std::string> mechanisms;
    std::string first_hop;
  };
  const Case cases[] = {
      {"queue hop", EdgeCategory::CALLS, EdgeCategory::QUEUE_FLOWS, "event_loop", {"QUEUE_FLOWS"}, "QUEUE_FLOWS"},
      {"http and calls", EdgeCategory::HTTP_CALLS, EdgeCategory::CALLS, "call_loop", {"HTTP_CALLS"}, "HTTP_CALLS"},
      {"plain calls", EdgeCategory::CALLS, EdgeCategory::USES, "call_loop", {"CALLS", "USES"}, "CALLS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitFixture f = two_service_loop(c.there, c.back);
    const auto rows = run(f);
    ASSERT_EQ(rows.size(), 1u);
    const CycleRow& r = rows[0];
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.tier, "derived");
    EXPECT_EQ(r.services, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.mechanisms, c.mechanisms);
    EXPECT_EQ(r.members, (std::vector<std::string>{"a::send", "b::recv"}));
    EXPECT_EQ(r.size, 2u);
    ASSERT_EQ(r.witness.size(), 2u);
    EXPECT_EQ(r.witness[0].category, c.first_hop);
    EXPECT_FALSE(r.note);
  }
  // A hop whose evidence has a file and no line is located there with no line; one without
  // evidence sits at its from node.
  SplitFixture f = two_service_loop(EdgeCategory::CALLS, EdgeCategory::QUEUE_FLOWS);
  const auto rows = run(f);
  const CycleHop& queue = rows[0].witness[0];
  EXPECT_EQ(queue.category, "QUEUE_FLOWS");
  EXPECT_TRUE(queue.channel);  // link hops carry a channel
  EXPECT_EQ(queue.file, "b/recv.py");
  EXPECT_FALSE(queue.line);
  EXPECT_EQ(rows[0].witness[1], (CycleHop{"a::send", "b::recv", "CALLS", std::nullopt, "a/send.py", 4}));
}

TEST(Cycles, LoopInsideOneServiceGivesNoRow) {
  SplitFixture f;
  f.node(1, NodeKind::FUNCTION, "a::x", "a/x.py");
  f.node(2, NodeKind::FUNCTION, "a::y", "a/y.py");
  f.edge(1, 2, EdgeCategory::CALLS);
  f.edge(2, 1, EdgeCategory::CALLS);
  EXPECT_TRUE(run(f).empty());
}

TEST(Cycles, PossibleLoops) {
  // a publishes to b over a queue, b to a over an event bus; no node path closes the loop.
  SplitFixture f;
  f.node(1, NodeKind::QUEUE_PRODUCER, "a::produce", "a/p.py");
  f.node(2, NodeKind::QUEUE_CONSUMER, "b::consume", "b/c.py");
  f.node(3, NodeKind::FUNCTION, "b::publish", "b/e.py");
  f.node(4, NodeKind::FUNCTION, "a::subscribe", "a/s.py");
  f.edge(1, 2, EdgeCategory::QUEUE_FLOWS, true);
  f.edge(3, 4, EdgeCategory::EVENT_FLOWS, true);
  auto rows = run(f);
  ASSERT_EQ(rows.size(), 1u);
  const CycleRow& r = rows[0];
  EXPECT_EQ(r.kind, "possible_loop");
  EXPECT_EQ(r.tier, "heuristic");
  EXPECT_EQ(r.services, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.members, r.services);
  EXPECT_EQ(r.mechanisms, (std::vector<std::string>{"EVENT_FLOWS", "QUEUE_FLOWS"}));
  ASSERT_EQ(r.witness.size(), 2u);
  EXPECT_EQ(r.witness[0].from_qname, "a");
  EXPECT_EQ(r.witness[0].file, "a/p.py");
  ASSERT_TRUE(r.note);
  EXPECT_EQ(r.note->size(), 186u);
  EXPECT_EQ(r.member_ids, (std::vector<graph::NodeId>{1, 2, 3, 4}));
  // A node-level loop over exactly a and b covers it.
  f.edge(2, 3, EdgeCategory::CALLS);
  f.edge(4, 1, EdgeCategory::CALLS);
  rows = run(f);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "event_loop");
}

TEST(Cycles, ImportCycles) {
  // Modules a -> b -> c -> a plus a -> c, each import on its own line; an import inside a
  // module gives nothing.
  SplitFixture f;
  f.node(10, NodeKind::MODULE, "a", "a.py");
  f.node(11, NodeKind::FUNCTION, "a::f", "a.py", 10);
  f.node(20, NodeKind::MODULE, "b", "b.py");
  f.node(30, NodeKind::MODULE, "c", "c.py");
  SplitFixture::evidence(f.edge(10, 20, EdgeCategory::IMPORTS), "a.py", 0);
  SplitFixture::evidence(f.edge(20, 30, EdgeCategory::IMPORTS), "b.py", 1);
  SplitFixture::evidence(f.edge(30, 10, EdgeCategory::IMPORTS), "c.py", 2);
  SplitFixture::evidence(f.edge(11, 30, EdgeCategory::IMPORTS), "a.py", 5);
  f.edge(11, 10, EdgeCategory::IMPORTS);
  CyclesOptions o;
  o.kinds = {"import"};
  const auto rows = run(f, o);
  ASSERT_EQ(rows.size(), 1u);
  const CycleRow& r = rows[0];
  EXPECT_EQ(r.kind, "import_cycle");
  EXPECT_EQ(r.size, 3u);
  EXPECT_EQ(r.members, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(r.mechanisms, (std::vector<std::string>{"IMPORTS"}));
  EXPECT_TRUE(r.channels.empty());
  ASSERT_EQ(r.witness.size(), 2u);
  EXPECT_EQ(r.witness[0], (CycleHop{"a", "c", "IMPORTS", std::nullopt, "a.py", 6}));
  EXPECT_EQ(r.witness[1], (CycleHop{"c", "a", "IMPORTS", std::nullopt, "c.py", 3}));
}

TEST(Cycles, OrderScopeAndMemberCap) {
  // A ring of 60 functions spread over two services, and a two-node event loop.
  SplitFixture f;
  for (uint64_t i = 0; i < 60; ++i)
    f.node(100 + i, NodeKind::FUNCTION, "r::f" + std::to_string(100 + i), i < 30 ? "x/r.py" : "y/r.py");
  for (uint64_t i = 0; i < 60; ++i) f.edge(100 + i, 100 + (i + 1) % 60, EdgeCategory::CALLS);
  f.node(1, NodeKind::FUNCTION, "a::send", "a/send.py");
  f.node(2, NodeKind::FUNCTION, "b::recv", "b/recv.py");
  f.edge(1, 2, EdgeCategory::CALLS);
  f.edge(2, 1, EdgeCategory::EVENT_FLOWS);
  auto rows = run(f);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind, "event_loop");  // before a larger call loop
  EXPECT_EQ(rows[1].kind, "call_loop");
  EXPECT_EQ(rows[1].size, 60u);
  EXPECT_EQ(rows[1].members.size(), 50u);
  CyclesOptions o;
  o.scope = "x";
  EXPECT_TRUE(run(f, o).empty());
  o.scope = std::nullopt, o.max_members = 0;
  EXPECT_EQ(run(f, o)[1].members.size(), 60u);
}

TEST(Cycles, Kinds) {
  EXPECT_EQ(std::get<0>(parse_kind("all")), (std::vector<std::string>{"event", "import"}));
  EXPECT_EQ(std::get<0>(parse_kind("import")), (std::vector<std::string>{"import"}));
  EXPECT_EQ(std::get<1>(parse_kind("ALL")), "unknown cycle kind `ALL` (expected event, import or all)");
}

TEST(Cycles, Json) {
  SplitFixture f = two_service_loop(EdgeCategory::CALLS, EdgeCategory::QUEUE_FLOWS);
  const std::string j = cycles_json(run(f));
  EXPECT_EQ(j.rfind("[{\"kind\":\"event_loop\",\"tier\":\"derived\",\"services\":[\"a\",\"b\"],", 0), 0u);
  EXPECT_NE(j.find("\"note\":null}]"), std::string::npos);
  EXPECT_EQ(j.find("member_ids"), std::string::npos);
}

}  // namespace
}  // namespace vesk::engine::cycles
