// Whole-graph projections, and the same answers from concurrent callers of one index.
#include <gtest/gtest.h>

#include <thread>

#include "graphs.hpp"
#include "vesk/activation/activation.hpp"
#include "vesk/activation/community.hpp"
#include "vesk/activation/graph_projection.hpp"
#include "vesk/activation/reach.hpp"

namespace vesk::activation::algo {
namespace graph_projection_test {

using namespace vesk::activation::testing;

// all_node_ids joins the repositories' node lists as they stand, so 2 comes out twice, while the
// index gives each id a single position.
TEST(GraphProjection, RepositoriesThenCrossEdgesWithExtrasFirst) {
  graph::Graph g;
  g.repos.resize(2);
  g.repos[0].nodes = {{1, 0, {}, {}}, {2, 0, {}, {}}};
  g.repos[1].nodes = {{2, 0, {}, {}}, {3, 0, {}, {}}};  // 2 is held twice: first position stays
  auto edge = [](uint64_t from, uint64_t to, uint32_t c) {
    graph::Edge e;
    e.from = from;
    e.to = to;
    e.category = static_cast<decltype(e.category)>(c);
    return e;
  };
  g.repos[0].edges = {edge(1, 2, kCalls)};
  g.repos[1].edges = {edge(3, 9, kImports)};
  g.cross_edges = {edge(2, 3, kUses)};
  EXPECT_EQ(all_node_ids(g), (std::vector<uint64_t>{1, 2, 2, 3}));
  AdjacencyIndex ix = build_adjacency(g, CategoryFilter::every());
  EXPECT_EQ(ix.ids, (std::vector<uint64_t>{1, 2, 3, 9}));
  // The edge 3 -> 9 ends at an id that neither repository holds. It counts as dangling, yet 9
  // still gets a position, after the held nodes.
  EXPECT_EQ(ix.dangling, 1u);
  const graph::Edge extra[] = {edge(3, 1, kCalls)};
  AdjacencyIndex with = build_adjacency(g, extra, CategoryFilter::every());
  ASSERT_EQ(with.kept, 4u);
  // 3's edges in the order met: the extra 3 -> 1, then 3 -> 9, then 2 -> 3.
  std::vector<uint32_t> seen;
  // The 2 is a position, that of id 3. The visitor receives positions too: 0, 3 and 1 stand for
  // ids 1, 9 and 2.
  with.for_each_merged(2, [&](uint32_t nbr, uint32_t, bool) { seen.push_back(nbr); });
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 3, 1}));
}

TEST(Concurrency, OneIndexReadByFourThreadsGivesTheSameAnswers) {
  AdjacencyIndex ix = two_cliques(8).index();
  const uint64_t seeds[] = {3};
  ActivationParams p;
  p.direction = Direction::Both;
  auto run = [&] {
    std::vector<double> out;
    for (const auto& r : activate(ix, seeds, p).rows) out.push_back(r.score);
    const community::WeightRow w[] = {{kCalls, 4}};
    auto d = community::detect(ix, w, community::CommunityParams{}, community::CommunityMethod::Auto);
    for (uint32_t l : d.partition.labels) out.push_back(l);
    for (const auto& h : bfs(ix, seeds, Direction::Both, 4).hits) out.push_back(double(h.id));
    return out;
  };
  const std::vector<double> alone = run();
  std::vector<std::vector<double>> got(4);
  std::vector<std::thread> threads;
  // The vector got has its full size before the first thread starts, so the references stay valid,
  // and each thread writes a slot of its own.
  for (auto& g : got) threads.emplace_back([&g, &run] { g = run(); });
  for (auto& t : threads) t.join();
  // The comparison is exact, doubles included, so even a rounding difference between a threaded
  // run and the lone one fails the test.
  for (const auto& g : got) EXPECT_EQ(g, alone);
}

}  // namespace
}  // namespace vesk::activation::algo
