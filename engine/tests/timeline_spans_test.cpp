// The timeline build's open spans: re-keyed after moves (one lookup per end, former ids in
// order) and closed at the end of the window.
#include <gtest/gtest.h>

#include "vesk/engine/timeline_spans.hpp"

namespace vesk::engine::timeline {
namespace timeline_spans_test {

constexpr uint32_t CALLS = 3;

TEST(TimelineSpans, EdgeEndsMoveOnceEach) {
  OpenEdgeSpans open{{{1, 2, CALLS}, 4}, {{2, 2, CALLS}, 5}, {{7, 8, 9}, 6}};
  NodeMoves moves{{1, 2}, {2, 3}};  // A -> B, B -> C: not chained
  auto rows = remap_edge_spans(std::move(open), moves);
  std::vector<std::pair<EdgeKey, uint32_t>> want{
      {{2, 3, CALLS}, 4}, {{3, 3, CALLS}, 5}, {{7, 8, 9}, 6}};  // the self-loop stays one
  EXPECT_EQ(rows, want);
}

TEST(TimelineSpans, NodesTakeNewIdsAndKeepTheirFormerOnes) {
  OpenNodeSpans open{{1, {0, {}}}, {2, {1, {}}}, {5, {2, {{1, 4}}}}};
  NodeMoves moves{{1, 2}, {2, 3}};
  auto rows = remap_node_spans(std::move(open), moves, 3);
  std::vector<std::pair<graph::NodeId, OpenNode>> want{
      {2, {0, {{3, 1}}}}, {3, {1, {{3, 2}}}}, {5, {2, {{1, 4}}}}};
  EXPECT_EQ(rows, want);
  // Moved again at rev 7: the former ids stay in order.
  OpenNodeSpans again{{3, rows[1].second}};
  auto twice = remap_node_spans(std::move(again), {{3, 9}}, 7);
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].first, 9u);
  EXPECT_EQ(twice[0].second.former, (FormerIds{{3, 2}, {7, 3}}));
}

TEST(TimelineSpans, StillOpenSpansAppendWithNoEnd) {
  std::vector<NodeSpan> nodes{{99, 0, 1, {}}};
  still_open_node_spans({{4, {2, {}}}, {3, {1, {{0, 8}}}}}, nodes);
  std::vector<NodeSpan> want{{99, 0, 1, {}}, {3, 1, std::nullopt, {{0, 8}}}, {4, 2, std::nullopt, {}}};
  EXPECT_EQ(nodes, want);
  std::vector<EdgeSpan> edges;
  still_open_edge_spans({{{1, 2, CALLS}, 3}}, edges);
  EXPECT_EQ(edges, (std::vector<EdgeSpan>{{{1, 2, CALLS}, 3, std::nullopt}}));
}

Snapshot snap(std::vector<graph::NodeId> ids, std::vector<std::tuple<graph::NodeId, graph::NodeId>> calls) {
  Snapshot s;
  for (auto id : ids) s.nodes.push_back({id, 0});
  for (auto [f, t] : calls) s.edges.push_back({f, t, CALLS, 0});
  return s;
}

// Four revs: 1 calls 2 until rev 2; 2 moves to 20 at rev 1 (its edge follows, one span); the
// call disappears at rev 2 and comes back at rev 3 (two spans).
TEST(TimelineSpans, TrackerClosesRekeysAndReopens) {
  const Snapshot r0 = snap({1, 2}, {{1, 2}});
  const Snapshot r1 = snap({1, 20}, {{1, 20}});
  const Snapshot r2 = snap({1, 20}, {});
  const Snapshot r3 = snap({1, 20}, {{1, 20}});
  SpanTracker t = start(r0);
  const std::pair<graph::NodeId, graph::NodeId> move[] = {{2, 20}};
  step(t, r0, r1, move);
  step(t, r1, r2, {});
  step(t, r2, r3, {});
  const FinishedSpans f = finish(std::move(t));
  EXPECT_EQ(f.revs, 4u);
  EXPECT_EQ(f.moves_applied, 1u);
  EXPECT_EQ(f.edges, (std::vector<EdgeSpan>{{{1, 20, CALLS}, 0, 2}, {{1, 20, CALLS}, 3, std::nullopt}}));
  EXPECT_EQ(f.nodes, (std::vector<NodeSpan>{{1, 0, std::nullopt, {}}, {20, 0, std::nullopt, {{1, 2}}}}));
}

}  // namespace
}  // namespace vesk::engine::timeline
