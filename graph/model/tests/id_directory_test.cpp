// The id directory: every id, present or not, is looked for in a range that holds it if it
// is there, whatever the spread of the ids.
#include "vesk/graph/id_directory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vesk::graph {
namespace id_directory_test {

// Builds a directory over ids, which must be sorted, and checks every bucket against a binary
// search of the same list. A bucket must stay inside the list, hold the probe if it is present,
// and hold only ids with the probe's top bits. The test below feeds lists of very different
// spread, with probes that hit, just miss or are random.
void expect_finds(const std::vector<NodeId>& ids, const std::vector<NodeId>& probes) {
  IdDirectory d = id_directory(ids.size(), [&](size_t i) { return ids[i]; });
  if (!ids.empty()) {
    // There is one entry for each value of the top bits and a closing one: a shift of 62 gives 4 +
    // 1 = 5.
    ASSERT_EQ(d.first.size(), (size_t{1} << (64 - d.shift)) + 1);
    EXPECT_EQ(d.first.front(), 0u);
    EXPECT_EQ(d.first.back(), ids.size());
  }
  for (NodeId id : probes) {
    auto [lo, hi] = id_bucket(d, id, ids.size());
    ASSERT_LE(lo, hi);
    ASSERT_LE(hi, ids.size());
    auto at = std::lower_bound(ids.begin(), ids.end(), id) - ids.begin();
    bool present = at < static_cast<long>(ids.size()) && ids[at] == id;
    if (present) {
      EXPECT_GE(at, lo) << id;
      EXPECT_LT(at, hi) << id;
    }
    for (uint32_t i = lo; i < hi; ++i) EXPECT_EQ(ids[i] >> d.shift, id >> d.shift) << id;
  }
}

TEST(IdDirectory, EveryIdIsLookedForWhereItLies) {
  std::mt19937_64 rng(7);
  std::vector<NodeId> spread;
  for (int i = 0; i < 5000; ++i) spread.push_back(rng());
  std::sort(spread.begin(), spread.end());
  std::vector<NodeId> low;  // one top-bits run: every id below 1000
  for (NodeId i = 0; i < 1000; ++i) low.push_back(i * 3);
  struct Case {
    const char* name;
    std::vector<NodeId> ids;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one", {42}},
      {"ends", {0, 1, UINT64_MAX - 1, UINT64_MAX}},
      {"one run", low},
      {"hashes", spread},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NodeId> probes = c.ids;
    for (NodeId id : c.ids) {
      // Unsigned wrap is wanted here: UINT64_MAX + 1 probes 0, and 0 - 1 below probes UINT64_MAX.
      probes.push_back(id + 1);
      probes.push_back(id - 1);
    }
    for (int i = 0; i < 200; ++i) probes.push_back(rng());
    probes.push_back(0);
    probes.push_back(UINT64_MAX);
    expect_finds(c.ids, probes);
  }
}

}  // namespace
}  // namespace vesk::graph
