// IdMap answers every lookup as the node-based map it stands in for, on awkward keys: id 0,
// keys inserted twice, keys whose home slots collide at every table size, erasures in the
// middle of a probe run, many ids per key; and its entries never move.
#include "vesk/graph/id_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesk::graph {
namespace id_map_test {

using Ref = std::unordered_map<NodeId, std::string>;

// Keys whose products with the mixer share their top 32 bits: one home at every table size.
std::vector<NodeId> colliding(size_t n) {
  uint64_t inv = IdMap<int>::kMix;  // Newton steps give the inverse of an odd number mod 2^64
  for (int i = 0; i < 6; ++i) inv *= 2 - IdMap<int>::kMix * inv;
  std::vector<NodeId> out;
  for (size_t i = 0; i < n; ++i) out.push_back((0xABCD1234ull << 32 | (i * 977)) * inv);
  return out;
}

void expect_same(const IdMap<std::string>& m, const Ref& ref, const std::vector<NodeId>& probes) {
  ASSERT_EQ(m.size(), ref.size());
  EXPECT_EQ(m.empty(), ref.empty());
  for (NodeId k : probes) {
    SCOPED_TRACE(k);
    auto it = m.find(k);
    auto r = ref.find(k);
    ASSERT_EQ(it == m.end(), r == ref.end());
    EXPECT_EQ(m.contains(k), ref.contains(k));
    EXPECT_EQ(m.count(k), ref.count(k));
    if (r != ref.end()) {
      EXPECT_EQ(it->first, k);
      EXPECT_EQ(it->second, r->second);
      EXPECT_EQ(m.at(k), r->second);
    } else {
      EXPECT_THROW((void)m.at(k), std::out_of_range);
    }
  }
  size_t seen = 0;
  for (const auto& [k, v] : m) {
    ++seen;
    ASSERT_TRUE(ref.contains(k));
    EXPECT_EQ(ref.at(k), v);
  }
  EXPECT_EQ(seen, ref.size());
}

TEST(IdMap, AnswersAsTheNodeBasedMap) {
  struct Case {
    const char* name;
    std::vector<NodeId> keys;
  };
  std::mt19937_64 rng(11);
  std::vector<NodeId> spread;
  for (int i = 0; i < 5000; ++i) spread.push_back(rng());
  std::vector<NodeId> small;
  for (NodeId i = 0; i < 3000; ++i) small.push_back(i);
  std::vector<NodeId> twice = {0, 5, 0, 5, UINT64_MAX, UINT64_MAX, 1};
  std::vector<NodeId> high;  // differ only in their top bits
  for (NodeId i = 0; i < 300; ++i) high.push_back(i << 52);
  const Case kCases[] = {
      {"empty", {}},         {"zero only", {0}},           {"duplicates", twice},
      {"small ids", small},  {"digests", spread},          {"colliding homes", colliding(600)},
      {"top bits", high},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    IdMap<std::string> m;
    Ref ref;
    std::vector<NodeId> probes = c.keys;
    for (NodeId k : c.keys) probes.push_back(k + 1), probes.push_back(k ^ (1ull << 63));
    for (size_t i = 0; i < c.keys.size(); ++i) {
      std::string v = "v" + std::to_string(i) + std::string(i % 40, 'x');
      auto [it, fresh] = m.try_emplace(c.keys[i], v);
      auto [rt, rfresh] = ref.try_emplace(c.keys[i], v);
      EXPECT_EQ(fresh, rfresh);
      EXPECT_EQ(it->second, rt->second);
      if (i % 3 == 0) m[c.keys[i]] = ref[c.keys[i]] = "w" + v;
    }
    expect_same(m, ref, probes);
    // Erase every third key (in the middle of probe runs for the colliding keys), then put
    // half of them back: lookups still agree, and a moved or copied map too.
    for (size_t i = 0; i < c.keys.size(); i += 3) EXPECT_EQ(m.erase(c.keys[i]), ref.erase(c.keys[i]));
    expect_same(m, ref, probes);
    for (size_t i = 0; i < c.keys.size(); i += 6) {
      m.insert_or_assign(c.keys[i], "back");
      ref.insert_or_assign(c.keys[i], "back");
    }
    expect_same(m, ref, probes);
    IdMap<std::string> copy = m;
    expect_same(copy, ref, probes);
    EXPECT_TRUE(copy == m);
    IdMap<std::string> moved = std::move(copy);
    expect_same(moved, ref, probes);
    for (auto it = moved.begin(); it != moved.end();)
      it = it->first % 2 ? moved.erase(it) : std::next(it);
    std::erase_if(ref, [](const auto& kv) { return kv.first % 2; });
    expect_same(moved, ref, probes);
  }
}

TEST(IdMap, IteratesInInsertionOrderAndEntriesNeverMove) {
  IdMap<std::vector<NodeId>> m;
  std::vector<NodeId> keys = colliding(100);
  for (NodeId k : {NodeId{7}, NodeId{0}, NodeId{3}}) keys.push_back(k);
  std::vector<const std::vector<NodeId>*> where;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto& list = m[keys[i]];
    for (size_t j = 0; j <= i % 5; ++j) list.push_back(keys[i] + j);  // many ids per key
    where.push_back(&list);
  }
  for (int i = 0; i < 5000; ++i) m[1000000 + i].push_back(i);  // grows blocks and table
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(&m.at(keys[i]), where[i]);
    EXPECT_EQ(m.at(keys[i]).size(), i % 5 + 1);
  }
  m.erase(keys[1]);
  auto node = m.extract(keys[2]);
  ASSERT_TRUE(node);
  node.key() = 42;
  m.insert(std::move(node));
  std::vector<NodeId> order;
  for (const auto& [k, v] : m)
    if (k < 1000000 || k >= 1005000) order.push_back(k);
  std::vector<NodeId> want = {keys[0]};
  want.insert(want.end(), keys.begin() + 3, keys.end());
  want.push_back(42);
  EXPECT_EQ(order, want);
  EXPECT_EQ(m.at(42).size(), 3u);
  EXPECT_FALSE(m.contains(keys[1]));
  EXPECT_FALSE(m.contains(keys[2]));
}

}  // namespace
}  // namespace vesk::graph
