// Asynchronous, seeded label propagation: each node takes the label that weighs most among
// its neighbours, in a shuffled order per round.
#include <algorithm>
#include <numeric>

#include "algo/community/partition.hpp"
#include "algo/community/sat.hpp"
#include "vesk/activation/community.hpp"

namespace vesk::activation::algo::community {

CommunityPartition label_propagation(const CommunityView& view, const CommunityParams& params) {
  const size_t n = view.node_count();
  std::vector<uint32_t> labels(n);
  std::iota(labels.begin(), labels.end(), 0u);
  std::vector<uint64_t> weight(n, 0);
  std::vector<uint32_t> touched, candidates, seen, order(n);
  SplitMix64 rng{params.seed};
  uint32_t rounds = 0;
  while (rounds < params.lpa_rounds) {
    std::iota(order.begin(), order.end(), 0u);
    shuffle(rng, order);
    ++rounds;
    bool changed = false;
    for (uint32_t u : order) {
      // Labels first (independent loads that overlap), then their weights.
      const auto nb = view.neighbours(u);
      seen.resize(nb.size());
      for (size_t i = 0; i < nb.size(); ++i) seen[i] = labels[nb[i].neighbour];
      for (uint32_t l : seen) __builtin_prefetch(weight.data() + l, 1);
      for (size_t i = 0; i < nb.size(); ++i) {
        const uint32_t l = seen[i];
        if (weight[l] == 0) touched.push_back(l);
        weight[l] = sat_add(weight[l], nb[i].weight);
      }
      if (!touched.empty()) {
        uint64_t best = 0;
        for (uint32_t l : touched) best = std::max(best, weight[l]);
        if (best != 0 && weight[labels[u]] != best) {
          candidates.clear();
          for (uint32_t l : touched)
            if (weight[l] == best) candidates.push_back(l);
          if (candidates.size() == 1) {
            labels[u] = candidates[0];
          } else {
            std::sort(candidates.begin(), candidates.end());
            labels[u] = candidates[size_t(rng.below(candidates.size()))];
          }
          changed = true;
        }
        for (uint32_t l : touched) weight[l] = 0;
        touched.clear();
      }
    }
    if (!changed) break;
  }
  return finish_partition(view, labels, params, rounds, Kernel::LabelPropagation);
}

}  // namespace vesk::activation::algo::community
