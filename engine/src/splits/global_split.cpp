// The global split: repeated bisection of the heaviest part by Stoer-Wagner, choosing among
// the phase cuts the one cheapest per node on its smaller side while that side keeps at least
// `min_share` of the part, then improving it by single-unit moves.
#include <algorithm>
#include <cmath>

#include "splits/state.hpp"
#include "vesk/activation/structure.hpp"

namespace vesk::engine::splits {
namespace {

namespace cm = activation::algo::community;
using u128 = unsigned __int128;

// w1 / s1 < w2 / s2, exactly.
bool ratio_less(uint64_t w1, uint64_t s1, uint64_t w2, uint64_t s2) { return u128(w1) * s2 < u128(w2) * s1; }
// Cross-multiplying avoids division and rounding: 6/4 and 3/2 compare as 12 and 12. A product of
// two 64-bit values fits in 128 bits, so it cannot overflow.
bool ratio_equal(uint64_t w1, uint64_t s1, uint64_t w2, uint64_t s2) { return u128(w1) * s2 == u128(w2) * s1; }

uint64_t size_of(std::span<const uint32_t> units, std::span<const uint64_t> sizes) {
  uint64_t s = 0;
  for (uint32_t u : units) s = sat_add(s, sizes[u]);
  return s;
}

// The flag tells "nothing seen yet" apart from a real empty label. The returned view points into
// labels, and is empty when there are no units.
std::string_view least_label(std::span<const uint32_t> units, std::span<const std::string> labels) {
  std::string_view best;
  bool any = false;
  for (uint32_t u : units)
    if (!any || std::string_view(labels[u]) < best) best = labels[u], any = true;
  return best;
}

// Single-unit moves that lower the ratio of cut weight to smaller side, one per pass.
void refine(const cm::CommunityView& sub, std::span<const uint64_t> local_size, uint64_t part_size, double bar,
            std::vector<uint8_t>& side) {
  const uint32_t n = uint32_t(side.size());
  // to_side[k][i] holds the weight between unit i and its neighbours on side k. Keeping both
  // tallies lets each trial move be priced without walking the neighbours again.
  std::vector<uint64_t> to_side[2] = {std::vector<uint64_t>(n, 0), std::vector<uint64_t>(n, 0)};
  uint64_t cut = 0, side1 = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (side[i]) side1 = sat_add(side1, local_size[i]);
    for (const cm::NeighbourEntry& e : sub.neighbours(i)) {
      to_side[side[e.neighbour]][i] = sat_add(to_side[side[e.neighbour]][i], e.weight);
      // Each edge is met from both of its ends, so only the end with the lower index adds it to
      // the cut.
      if (e.neighbour > i && side[e.neighbour] != side[i]) cut = sat_add(cut, e.weight);
    }
  }
  auto smaller = [&](uint64_t s1) { return std::min(s1, part_size - s1); };
  // Every pass makes the single best move, and a move must strictly lower the ratio. The loop ends
  // at the first pass with no such move, or after n passes.
  for (uint32_t pass = 0; pass < n; ++pass) {
    const uint64_t cur_small = smaller(side1);
    bool found = false;
    uint32_t best = 0;
    uint64_t best_cut = 0, best_small = 0, best_side1 = 0;
    for (uint32_t u = 0; u < n; ++u) {
      const uint8_t own = side[u], other = uint8_t(1 - own);
      // When u changes sides, its edges to the other side stop being cut and those to its own side
      // start to be. With a cut of 10, 6 to the other side and 2 to its own, the new cut is 10 - 6
      // + 2 = 6.
      const uint64_t lowered = cut >= to_side[other][u] ? cut - to_side[other][u] : 0;
      const uint64_t new_cut = sat_add(lowered, to_side[own][u]);
      const uint64_t new_side1 = own ? side1 - local_size[u] : side1 + local_size[u];
      const uint64_t new_small = smaller(new_side1);
      // Refuses moves that would empty a side or push the smaller one below the bar, so refinement
      // keeps the share the chosen cut already met.
      if (new_small == 0 || double(new_small) < bar) continue;
      if (!ratio_less(new_cut, new_small, cut, cur_small)) continue;
      if (found) {
        if (ratio_less(best_cut, best_small, new_cut, new_small)) continue;
        // At equal ratios the smaller cut wins, and if that ties too the unit with the lower index
        // stays chosen.
        if (ratio_equal(best_cut, best_small, new_cut, new_small) && best_cut <= new_cut) continue;
      }
      found = true, best = u, best_cut = new_cut, best_small = new_small, best_side1 = new_side1;
    }
    if (!found) return;
    const uint8_t from = side[best], to = uint8_t(1 - from);
    side[best] = to;
    cut = best_cut;
    side1 = best_side1;
    // Only the neighbours' tallies change, because a tally depends on where the neighbours sit and
    // not on the unit's own side.
    for (const cm::NeighbourEntry& e : sub.neighbours(best)) {
      uint64_t& w = to_side[from][e.neighbour];
      w = w >= e.weight ? w - e.weight : 0;
      to_side[to][e.neighbour] += e.weight;
    }
  }
}

}  // namespace

// NaN and infinities become 0.1. The upper limit is 0.5 because the smaller side can't exceed half
// of a part, so 0.8 is taken as 0.5.
double clamp_share(double min_share) {
  if (!std::isfinite(min_share)) return 0.1;
  return std::clamp(min_share, 0.0, 0.5);
}

// Each round replaces one part by two until the target is reached. The request is clamped, so 1
// gives a target of 2 and 20 a target of 8. Fewer parts come back when no part has two units left
// or no cut is found. Labels serve only to order the result.
PartsResult global_split(const cm::CommunityView& units, std::span<const uint64_t> sizes,
                         std::span<const std::string> labels, uint64_t parts, double min_share) {
  const uint64_t target = std::clamp<uint64_t>(parts, 2, 8);
  const double share = clamp_share(min_share);
  PartsResult r;
  r.balanced = true;
  std::vector<uint32_t> all(units.node_count());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  r.parts.push_back(std::move(all));
  bool first = true;
  while (r.parts.size() < target) {
    // The heaviest part that can still be cut; the first of equal sizes.
    size_t pick = r.parts.size();
    uint64_t pick_size = 0;
    for (size_t p = 0; p < r.parts.size(); ++p) {
      if (r.parts[p].size() < 2) continue;
      const uint64_t s = size_of(r.parts[p], sizes);
      if (pick == r.parts.size() || s > pick_size) pick = p, pick_size = s;
    }
    if (pick == r.parts.size()) break;
    // This is a reference into r.parts, so it must not be used once the part is overwritten and
    // the vector grows at the end of the round.
    const std::vector<uint32_t>& part = r.parts[pick];
    const uint32_t n = uint32_t(part.size());
    std::vector<cm::WeightedPair> pairs;
    for (uint32_t i = 0; i < n; ++i)
      for (const cm::NeighbourEntry& e : units.neighbours(part[i])) {
        if (e.neighbour <= part[i]) continue;
        // The search needs the part's units in ascending order. That holds because the first part
        // is 0 to n-1 and every division keeps the order. Neighbours outside the part are dropped,
        // and the rest become local positions.
        auto it = std::lower_bound(part.begin(), part.end(), e.neighbour);
        if (it != part.end() && *it == e.neighbour) pairs.push_back({i, uint32_t(it - part.begin()), e.weight});
      }
    const cm::CommunityView sub = cm::view_from_pairs(n, pairs);
    auto cut = activation::algo::cut::stoer_wagner(sub);
    if (!cut) break;
    // Taken from the first round only, when the part being cut is still the whole unit graph.
    if (first) r.global_min_weight = cut->min, first = false;
    std::vector<uint64_t> local_size(n);
    for (uint32_t i = 0; i < n; ++i) local_size[i] = sizes[part[i]];
    const double bar = share * double(pick_size);

    // The admissible phase cut with the least weight per node on its smaller side.
    const activation::algo::cut::CutPhase* chosen = nullptr;
    uint64_t chosen_small = 0;
    for (const auto& ph : cut->phases) {
      uint64_t sw = 0;
      for (uint32_t m : ph.members) sw = sat_add(sw, local_size[m]);
      // The inner minimum stops the unsigned subtraction from wrapping. In a part of size 100,
      // members weighing 70 leave a smaller side of 30.
      const uint64_t small = std::min(sw, pick_size - std::min(sw, pick_size));
      if (small == 0 || double(small) < bar) continue;
      if (chosen) {
        if (!ratio_less(ph.cut, small, chosen->cut, chosen_small) &&
            !(ratio_equal(ph.cut, small, chosen->cut, chosen_small) && ph.cut < chosen->cut))
          continue;
      }
      chosen = &ph, chosen_small = small;
    }
    std::vector<uint8_t> side(n, 0);
    if (chosen) {
      for (uint32_t m : chosen->members) side[m] = 1;
      refine(sub, local_size, pick_size, bar, side);
    } else {
      // No phase cut met the bar, so the plain minimum cut is used without refinement. One such
      // round marks the whole result as not balanced.
      for (uint32_t i = 0; i < n && i < cut->side.size(); ++i) side[i] = cut->side[i] ? 1 : 0;
      r.balanced = false;
    }
    std::vector<uint32_t> stay, leave;
    // Comparing with the first unit's side makes the half that holds it stay in place, whichever
    // side was numbered 1. Both lists keep ascending order, which the next round's search relies
    // on.
    for (uint32_t i = 0; i < n; ++i) (side[i] == side[0] ? stay : leave).push_back(part[i]);
    r.parts[pick] = std::move(stay);
    r.parts.push_back(std::move(leave));
  }
  // Largest part first, then the least label, then the first unit. The order matters beyond
  // display: part_of_node and part_summaries use a part's position as its number.
  std::stable_sort(r.parts.begin(), r.parts.end(), [&](const auto& x, const auto& y) {
    const uint64_t sx = size_of(x, sizes), sy = size_of(y, sizes);
    if (sx != sy) return sx > sy;
    const std::string_view lx = least_label(x, labels), ly = least_label(y, labels);
    if (lx != ly) return lx < ly;
    if (x.empty() || y.empty()) return x.empty() && !y.empty();
    return x.front() < y.front();
  });
  return r;
}

}  // namespace vesk::engine::splits
