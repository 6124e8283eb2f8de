// Community detection over a weighted undirected view: the view and its aggregation, the
// modularity of a labelling, the canonical numbering, the seeded generator, and the two
// kernels (seeded Leiden, label propagation). All weights are integers that saturate, and
// every random choice comes from one SplitMix64 seeded by the caller, so equal inputs give
// equal partitions bit for bit. Everything here is single-threaded and keeps no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/activation/adjacency.hpp"

namespace vesk::activation::algo::community {

struct NeighbourEntry {
  uint32_t neighbour = 0;
  uint64_t weight = 0;
  bool operator==(const NeighbourEntry&) const = default;
};

// Every unordered pair {a, b}, a != b, is listed once in a's run and once in b's, runs in
// ascending neighbour order; a pair of a node with itself goes to self_loops, twice its
// weight.
struct CommunityView {
  std::vector<uint64_t> node_ids;     // ascending
  std::vector<uint32_t> offsets{0};   // node count + 1
  std::vector<NeighbourEntry> entries;
  std::vector<uint64_t> self_loops;
  std::vector<uint64_t> strength;     // self loop plus entry weights, saturating
  uint64_t total = 0;                 // sum of strengths, saturating

  size_t node_count() const { return node_ids.size(); }
  std::span<const NeighbourEntry> neighbours(uint32_t i) const {
    return {entries.data() + offsets[i], entries.data() + offsets[i + 1]};
  }
  // Found and the index, or not found and where the id would be inserted.
  std::pair<bool, uint32_t> index_of(uint64_t id) const;
};

struct WeightedPair {
  uint32_t lo = 0;
  uint32_t hi = 0;
  uint64_t weight = 0;
};

struct WeightRow {
  uint32_t category = 0;
  uint32_t weight = 0;
};

struct CommunityParams {
  uint64_t seed = 42;
  uint32_t resolution_milli = 1000;  // gamma in thousandths, at least 1
  uint32_t resolution_scale = 1000;
  uint64_t pair_cap = 20'000'000;
  uint32_t leiden_levels = 10;
  uint32_t lpa_rounds = 20;
};

enum class Kernel : uint8_t { Leiden = 0, LabelPropagation = 1 };

struct CommunityPartition {
  std::vector<uint32_t> labels;  // canonical: 0 is the largest community
  uint64_t community_count = 0;
  double modularity = 0.0;
  uint32_t passes = 0;  // Leiden levels whose local moving ran, or propagation rounds
  Kernel method = Kernel::Leiden;
};

enum class CommunityMethod : uint8_t { Auto = 0, Leiden = 1, Lpa = 2, Unknown = 255 };

// Pairs with indexes below node_ids.size(); more nodes or entries than `limit` print the
// limit line and give the empty view.
CommunityView build_view(std::vector<uint64_t> node_ids, std::vector<WeightedPair> pairs,
                         uint64_t limit = kIndexLimit);
// Nodes 0..node_count-1; pairs of weight 0 or reaching outside are dropped.
CommunityView view_from_pairs(uint64_t node_count, std::span<const WeightedPair> pairs);
// One node per community; strengths and total are kept.
CommunityView aggregate(const CommunityView& view, std::span<const uint32_t> membership,
                        uint64_t community_count);
// Sorted by category, the first of equal categories kept, weight-0 rows dropped.
std::vector<WeightRow> weight_table(std::span<const WeightRow> rows);
double modularity(const CommunityView& view, std::span<const uint32_t> labels, uint32_t resolution_milli,
                  uint32_t resolution_scale);
// Groups by size, largest first, ties by smallest member; (labels, count).
std::pair<std::vector<uint32_t>, uint64_t> canonical_labels(std::span<const uint32_t> labels);
// New ids in order of first appearance; (labels, count).
std::pair<std::vector<uint32_t>, uint64_t> renumber_first_seen(std::span<const uint32_t> values);

struct SplitMix64 {
  uint64_t state = 0;
  uint64_t next();
  uint64_t below(uint64_t n);  // uniform in [0, n), n >= 1
};
void shuffle(SplitMix64& rng, std::span<uint32_t> v);

CommunityPartition label_propagation(const CommunityView& view, const CommunityParams& params);
CommunityPartition leiden(const CommunityView& view, const CommunityParams& params);
// Label propagation when the view has more undirected pairs than pair_cap, else Leiden.
CommunityPartition detect_auto(const CommunityView& view, const CommunityParams& params);

// No name: auto; else trimmed (Unicode white space), ASCII lower-cased: "auto", "leiden",
// "lpa"/"label_propagation", anything else unknown.
CommunityMethod parse_method(std::optional<std::string_view> name);
// Runs the kernel a method names (auto and unknown run the automatic choice).
CommunityPartition run_method(const CommunityView& view, const CommunityParams& params, CommunityMethod method);

// The weighted pairs of a projection: one per out entry whose category has a weight in
// `weights` (a weight table), between the entry's two positions.
std::vector<WeightedPair> projection_pairs(const AdjacencyIndex& ix, std::span<const WeightRow> weights);

// Detection over a projection: view node k is the projected node with the k-th smallest id
// (`positions[k]` is its index position); every out entry whose category has a weight in the
// raw `weights` rows gives one pair.
struct Detection {
  std::vector<uint32_t> positions;
  CommunityView view;
  CommunityPartition partition;
};
Detection detect(const AdjacencyIndex& ix, std::span<const WeightRow> weights, const CommunityParams& params,
                 CommunityMethod method);

}  // namespace vesk::activation::algo::community
