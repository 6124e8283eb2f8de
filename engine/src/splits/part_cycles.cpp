// Parts that depend on each other in a circle: the strongest carry edge of every ordered
// pair of parts, the strongly connected groups of the part graph, one witness per pair.
#include <algorithm>
#include <array>
#include <map>

#include "splits/state.hpp"
#include "vesk/activation/structure.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::splits {
namespace {


// One candidate edge between two parts: from and to are positions in s.nodes, and edge is the
// ordinal in the view's edge list.
struct Held {
  uint32_t from = 0, to = 0, weight = 0, edge = 0;
};

}  // namespace

std::vector<PartCycleRow> part_cycles(const answers::AnswerGraph& a, const SplitState& s,
                                      std::span<const uint32_t> part_of, uint32_t part_count) {
  const graph::GraphView& v = a.view;
  // A flag per category id makes the test inside the edge loop a single lookup. Ids beyond the
  // table are treated as not carrying.
  std::array<uint8_t, 256> carry{};
  for (graph::EdgeCategory c : code_domain::CARRY_CATEGORIES)
    if (graph::id(c) < carry.size()) carry[graph::id(c)] = 1;
  // Maps a view row back to its position among the split's nodes. Rows outside the split keep
  // kNoIndex, and edges leading to them are dropped below.
  std::vector<uint32_t> index_of_row(graph::row_count(v), kNoIndex);
  for (uint32_t i = 0; i < s.nodes.size(); ++i) index_of_row[s.nodes[i].row] = i;

  auto cat = [&](const Held& h) { return graph::category_name(v.edges[h.edge]->category); };
  std::map<std::pair<uint32_t, uint32_t>, Held> pairs;
  // Edge ordinals in order, read through each row's out entries.
  std::vector<std::pair<uint32_t, Held>> candidates;
  for (uint32_t i = 0; i < s.nodes.size(); ++i)
    for (const graph::ViewEdge& e : graph::out_edges(v, s.nodes[i].row)) {
      if (graph::id(e.category) >= carry.size() || !carry[graph::id(e.category)]) continue;
      const uint32_t t = e.neighbour < index_of_row.size() ? index_of_row[e.neighbour] : kNoIndex;
      if (t == kNoIndex || part_of[i] == part_of[t]) continue;
      candidates.push_back({e.edge, Held{i, t, code_domain::community_weight(e.category), e.edge}});
    }
  // Going through the edges by ordinal means that, when two are equal on every key compared below,
  // the lower ordinal stays.
  std::sort(candidates.begin(), candidates.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [ordinal, h] : candidates) {
    // The key keeps direction, so 0 to 1 and 1 to 0 hold separate edges. A later edge replaces the
    // held one if it is heavier, or at equal weight if its category name, source name or target
    // name sorts earlier, in that turn.
    auto [it, fresh] = pairs.try_emplace({part_of[h.from], part_of[h.to]}, h);
    if (fresh) continue;
    const Held& cur = it->second;
    bool better = false;
    if (h.weight != cur.weight) better = h.weight > cur.weight;
    else if (cat(h) != cat(cur)) better = cat(h) < cat(cur);
    else if (s.nodes[h.from].qname != s.nodes[cur.from].qname) better = s.nodes[h.from].qname < s.nodes[cur.from].qname;
    else if (s.nodes[h.to].qname != s.nodes[cur.to].qname) better = s.nodes[h.to].qname < s.nodes[cur.to].qname;
    if (better) it->second = h;
  }
  std::vector<PartCycleRow> rows;
  // Edges inside one part were left out, so a circle needs at least two ordered pairs.
  if (pairs.size() < 2) return rows;
  std::vector<activation::algo::DenseEdge> edges;
  for (const auto& [key, h] : pairs) edges.push_back({key.first, key.second, 0});
  std::vector<uint64_t> ids(part_count);
  // Ids equal to the positions make a part's number and its dense index the same value, so the
  // groups found below read directly as part numbers.
  for (uint32_t p = 0; p < part_count; ++p) ids[p] = p;
  const auto ix = activation::algo::build_adjacency_dense(std::move(ids), edges,
                                                          activation::algo::CategoryFilter::every());
  for (const auto& comp : activation::algo::cycles::strongly_connected(ix)) {
    PartCycleRow row;
    for (uint64_t p : comp) row.parts.push_back(uint32_t(p));
    // The binary search requires the group's part numbers in ascending order; a change to how
    // groups are produced has to keep that.
    auto member = [&](uint32_t p) { return std::binary_search(row.parts.begin(), row.parts.end(), p); };
    // Adds one witness for every held pair with both ends in the group, in order of source part
    // and then target part. A circle of 0 to 1, 1 to 2 and 2 to 0 gives three rows.
    for (const auto& [key, h] : pairs)
      if (member(key.first) && member(key.second))
        row.witness.push_back(cut_edge_row(a, s, part_of, h.from, h.to, h.weight, h.edge));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vesk::engine::splits
