// Asynchronous, seeded label propagation: each node takes the label that weighs most among
// its neighbours, in a shuffled order per round.
#include <algorithm>
#include <numeric>

#include "algo/community/partition.hpp"
#include "algo/community/sat.hpp"
#include "vesk/activation/community.hpp"

namespace vesk::activation::algo::community {
namespace {

// An entry with its weight in 32 bits, used when every weight fits: a run is then half the
// bytes, and each visit of a node in the shuffled order is a cache miss on its run.
struct Arc32 {
  uint32_t neighbour = 0;
  uint32_t weight = 0;
};

// How far ahead in the visiting order a node's offsets are asked for, then its run, then its
// neighbours' labels: the order is random, so without this every visit waits on memory.
constexpr size_t kIndexAhead = 16;
constexpr size_t kRunAhead = 8;
constexpr size_t kLabelAhead = 4;

template <class Arc>
uint32_t propagate(const CommunityView& view, const Arc* arcs, std::vector<uint32_t>& labels,
                   const CommunityParams& params) {
  const size_t n = view.node_count();
  const uint32_t* offsets = view.offsets.data();
  std::vector<uint64_t> weight(n, 0);
  std::vector<uint32_t> touched, candidates, seen, order(n);
  SplitMix64 rng{params.seed};
  uint32_t rounds = 0;
  while (rounds < params.lpa_rounds) {
    std::iota(order.begin(), order.end(), 0u);
    shuffle(rng, order);
    ++rounds;
    bool changed = false;
    for (size_t k = 0; k < n; ++k) {
      if (k + kIndexAhead < n) __builtin_prefetch(offsets + order[k + kIndexAhead]);
      if (k + kRunAhead < n) {
        const uint32_t ahead = order[k + kRunAhead];
        __builtin_prefetch(arcs + offsets[ahead]);
        if (offsets[ahead + 1] > offsets[ahead]) __builtin_prefetch(arcs + offsets[ahead + 1] - 1);
      }
      if (k + kLabelAhead < n) {
        const uint32_t ahead = order[k + kLabelAhead];
        for (uint32_t e = offsets[ahead]; e < offsets[ahead + 1]; ++e)
          __builtin_prefetch(labels.data() + arcs[e].neighbour);
      }
      const uint32_t u = order[k];
      const uint32_t begin = offsets[u], end = offsets[u + 1];
      // Labels first (independent loads that overlap), then their weights.
      seen.resize(end - begin);
      for (uint32_t e = begin; e < end; ++e) seen[e - begin] = labels[arcs[e].neighbour];
      for (uint32_t l : seen) __builtin_prefetch(weight.data() + l, 1);
      for (uint32_t e = begin; e < end; ++e) {
        const uint32_t l = seen[e - begin];
        if (weight[l] == 0) touched.push_back(l);
        weight[l] = sat_add(weight[l], arcs[e].weight);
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
  return rounds;
}

}  // namespace

CommunityPartition label_propagation(const CommunityView& view, const CommunityParams& params) {
  const size_t n = view.node_count();
  std::vector<uint32_t> labels(n);
  std::iota(labels.begin(), labels.end(), 0u);
  const bool fit = std::all_of(view.entries.begin(), view.entries.end(),
                               [](const NeighbourEntry& e) { return e.weight <= UINT32_MAX; });
  uint32_t rounds = 0;
  if (fit) {
    std::vector<Arc32> arcs(view.entries.size());
    for (size_t i = 0; i < arcs.size(); ++i) arcs[i] = {view.entries[i].neighbour, uint32_t(view.entries[i].weight)};
    rounds = propagate(view, arcs.data(), labels, params);
  } else {
    rounds = propagate(view, view.entries.data(), labels, params);
  }
  return finish_partition(view, labels, params, rounds, Kernel::LabelPropagation);
}

}  // namespace vesk::activation::algo::community
