// The snapshot delta: moves join ids (and the edges at their ends), refused moves are
// counted, removed edges keep the older side's ids.
#include <gtest/gtest.h>

#include "vesk/activation/delta.hpp"

namespace vesk::activation::algo::delta {
namespace delta_test {

constexpr uint32_t CALLS = 4, DEFINES = 1;

Snapshot snap(std::vector<graph::NodeId> ids, std::vector<SnapshotEdge> edges) {
  Snapshot s;
  for (auto id : ids) s.nodes.push_back({id, id * 10});
  s.edges = std::move(edges);
  return s;
}

TEST(SnapshotDelta, MovedNodesAndTheirEdgesAreNeitherAddedNorRemoved) {
  const Snapshot older = snap({1, 2, 3}, {{1, 2, CALLS, 1}, {2, 3, CALLS, 1}, {1, 3, DEFINES, 1}});
  // 2 moved to 20; 3 went away; 4 is new; the edge 1->2 follows the move.
  const Snapshot newer = snap({1, 20, 4}, {{1, 20, CALLS, 2}, {1, 4, DEFINES, 1}});
  const std::vector<std::pair<graph::NodeId, graph::NodeId>> moves{{2, 20}, {2, 21}, {9, 4}, {1, 1}};
  const auto d = diff_snapshots(older, newer, {}, moves);
  EXPECT_EQ(d.moves_applied, (std::vector<std::pair<graph::NodeId, graph::NodeId>>{{2, 20}}));
  EXPECT_EQ(d.moves_ignored, 3u);  // a taken id, an id of neither side, a move onto itself
  EXPECT_EQ(d.nodes_added, (std::vector<graph::NodeId>{4}));
  EXPECT_EQ(d.nodes_removed, (std::vector<graph::NodeId>{3}));
  EXPECT_EQ(d.nodes_modified, (std::vector<graph::NodeId>{20}));  // its fingerprint was 2's
  EXPECT_EQ(d.edges_added, (std::vector<EdgeKey>{{1, 4, DEFINES}}));
  // Older ids: 2->3 is reported under 2, not under its new id.
  EXPECT_EQ(d.edges_removed, (std::vector<EdgeKey>{{1, 3, DEFINES}, {2, 3, CALLS}}));
  EXPECT_EQ(d.edges_confidence, (std::vector<EdgeKey>{{1, 20, CALLS}}));
}

TEST(SnapshotDelta, IgnoredCategoriesAndDuplicateCopies) {
  const Snapshot older = snap({1, 2}, {{1, 2, CALLS, 1}, {1, 2, CALLS, 1}, {1, 2, DEFINES, 1}});
  const Snapshot newer = snap({1, 2}, {{1, 2, CALLS, 1}});
  const uint32_t ignored[] = {DEFINES};
  const auto d = diff_snapshots(older, newer, ignored, {});
  EXPECT_TRUE(d.edges_removed.empty());
  EXPECT_TRUE(d.edges_added.empty());
  EXPECT_TRUE(d.nodes_modified.empty());
  const auto all = diff_snapshots(Snapshot{}, newer, {}, {});
  EXPECT_EQ(all.nodes_added, (std::vector<graph::NodeId>{1, 2}));
  EXPECT_EQ(all.edges_added, (std::vector<EdgeKey>{{1, 2, CALLS}}));
}

}  // namespace
}  // namespace vesk::activation::algo::delta
