// Duplicate flows over hand-made graphs: exact groups, near groups joined through kept pairs,
// the absence, test entries and the MinHash pieces.
#include <gtest/gtest.h>

#include <set>

#include "split_fixture.hpp"
#include "vesk/engine/duplicate_flows.hpp"

namespace vesk::engine::duplicate_flows {
namespace duplicate_flows_test {

using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;


// The upper end is left out: range(0, 18) gives 0 to 17, and from equal to to gives an empty list.
std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

TEST(DuplicateFlows, ExactAndNearGroups) {
  SplitFixture f;
  // Remembers which shared callees exist, so that node 1000 + x is created once however many
  // routes call it. The overlap between flows comes from these common nodes.
  std::set<int> made;
  auto add = [&](uint64_t id, const std::string& name, const std::vector<int>& t) {
    f.node(id, NodeKind::ROUTE, name);
    for (int x : t) {
      if (made.insert(x).second) f.node(1000 + x, NodeKind::FUNCTION, "lib::n" + std::to_string(x), "lib/n.py");
      f.edge(id, 1000 + x, EdgeCategory::CALLS);
    }
  };
  // A: 0..19; B: 0..17 (J=18/20=0.9); C: 0..16 plus 40, 41 (J(B,C)=17/20=0.85, J(A,C)=17/22).
  add(1, "GET /a", range(0, 20));
  add(2, "GET /b", range(0, 18));
  std::vector<int> c = range(0, 17);
  c.push_back(40), c.push_back(41);
  add(3, "GET /c", c);
  // Two aliased routes with one set.
  add(4, "GET /x", {60, 61, 62});
  add(5, "GET /x-alias", {60, 61, 62});
  // The test function calls the same three nodes as the aliased routes. It must come after them,
  // because adding those routes is what creates nodes 1060 to 1062.
  f.node(6, NodeKind::FUNCTION, "t::test_thing", "t.py");
  f.edge(6, 1060, EdgeCategory::CALLS), f.edge(6, 1061, EdgeCategory::CALLS), f.edge(6, 1062, EdgeCategory::CALLS);
  auto a = f.answer();
  ::testing::internal::CaptureStderr();
  DuplicateFlowsResult r = duplicate_flows(a, f.labels, {});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.entries, 5u);  // the test function is left out
  EXPECT_EQ(r.flows, 5u);
  // A and C share 17 of 22 nodes, about 0.77 and below the default 0.8. They land in one group
  // only because each forms a kept pair with B.
  ASSERT_EQ(r.groups.size(), 2u);
  const DuplicateGroup& exact = r.groups[0];
  EXPECT_EQ(exact.kind, "exact");
  EXPECT_EQ(exact.entries.size(), 2u);
  // The union is 3, the number of callees, so a route does not count as part of its own flow.
  EXPECT_EQ((std::tuple{exact.jaccard, exact.shared, exact.union_size}), (std::tuple<double, uint64_t, uint64_t>{1.0, 3, 3}));
  const DuplicateGroup& near = r.groups[1];
  EXPECT_EQ((std::pair{near.kind, near.tier}), (std::pair<std::string, std::string>{"near", "heuristic"}));
  ASSERT_EQ(near.entries.size(), 3u);
  EXPECT_EQ(near.entries[0].qname, "GET /a");
  // This is the lowest of the kept pairs, 0.9 and 0.85, and not the 17/22 of the pair that was not
  // kept.
  EXPECT_DOUBLE_EQ(near.jaccard, 0.85);
  // These two cover the whole group: 0 to 16 are in all three flows, and the union is 0 to 19 plus
  // 40 and 41. The five that differ are 17, 18, 19, 40 and 41, which is 22 less 17.
  EXPECT_EQ((std::pair{near.shared, near.union_size}), (std::pair<uint64_t, uint64_t>{17, 22}));
  EXPECT_EQ(near.differing.size(), 5u);
  EXPECT_TRUE(near.services.empty());  // routes without a file or host have no service here
  EXPECT_NE(err.find("[dupflows] entries=5 flows=5 exact_groups=1 near_groups=1 candidates="), std::string::npos);
  EXPECT_NE(err.find("threshold=0.8 surface=py\n"), std::string::npos);

  DuplicateFlowsRequest q;
  // A threshold of 1.0 leaves only identical sets, so the near group disappears.
  q.threshold = 1.0, q.include_tests = true;
  ::testing::internal::CaptureStderr();
  r = duplicate_flows(a, f.labels, q);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].entries.size(), 3u);  // the test function joins the aliases
  q = {};
  // With no hops no flow has a node, so 0 flows remain of the 5 entries. The query repeats
  // min_size=0 as given, while the note shows that it is applied as 1.
  q.depth = 0, q.min_size = 0;
  ::testing::internal::CaptureStderr();
  r = duplicate_flows(a, f.labels, q);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.absence);
  EXPECT_EQ(r.absence->query, "duplicate flows depth=0 threshold=0.8 min_size=0");
  EXPECT_EQ(r.absence->note, "no two of the 0 entry flows (5 entries compared, flows of >= 1 nodes within 0 hops) are "
                             "identical or share >= 0.8 of their nodes (Jaccard)");
  EXPECT_EQ(r.absence->mechanisms.size(), 26u);
}

TEST(DuplicateFlows, MinHash) {
  EXPECT_TRUE(minhash_seeds(0, 1).empty());
  EXPECT_EQ(minhash_seeds(1, 0)[0], splitmix_finalize(0x9e3779b97f4a7c15ull));
  const std::vector<uint64_t> seeds = minhash_seeds(3, 7);
  const uint64_t k = element_key(std::nullopt, nullptr, 42);
  const uint64_t one[] = {k};
  const auto sig = minhash_signature(seeds, one);
  // With a single element the minimum in each slot is simply that element's hash under the slot's
  // seed.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sig[i], splitmix_finalize(k ^ seeds[i]));
  // An empty set leaves each slot at the largest value, the starting point of a minimum.
  EXPECT_EQ(minhash_signature(seeds, {}), (std::vector<uint64_t>(3, UINT64_MAX)));
  const std::string q = "a::b";
  // Once a name is given the id no longer matters, so equal names match across different ids, but
  // a different first argument still separates them.
  EXPECT_EQ(element_key(3, &q, 1), element_key(3, &q, 2));
  EXPECT_NE(element_key(3, &q, 1), element_key(4, &q, 1));
}

}  // namespace
}  // namespace vesk::engine::duplicate_flows
