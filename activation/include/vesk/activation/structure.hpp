// Structural kernels over a projection or a community view: hub measures (degrees, HITS),
// MinHash banding and link prediction, strongly connected components with shortest cycles,
// and minimum cuts. Every call is single-threaded and keeps no state.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vesk/activation/adjacency.hpp"
#include "vesk/activation/community.hpp"

namespace vesk::activation::algo {

namespace hubs {

struct DegreeRow {
  uint32_t node = 0;  // index position
  uint32_t category = 0;
  uint32_t out = 0;
  uint32_t in = 0;
  bool operator==(const DegreeRow&) const = default;
};

struct HubDegrees {
  std::vector<uint32_t> out_degree;  // per position, counted categories only
  std::vector<uint32_t> in_degree;
  std::vector<DegreeRow> rows;  // by node, then category
};

struct HitsScores {
  std::vector<double> hub;
  std::vector<double> authority;
  uint32_t rounds = 0;  // as asked
};

HubDegrees degrees(const AdjacencyIndex& ix, const CategoryFilter& filter);
std::span<const DegreeRow> rows_of(const HubDegrees& d, uint32_t node);
HitsScores hits(const AdjacencyIndex& ix, uint32_t rounds);

}  // namespace hubs

namespace minhash {

struct LshCandidates {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // i < j, ascending, no repeats
  uint64_t oversized = 0;  // buckets of more than 2000 signatures skipped, over all bands
  uint64_t skipped = 0;    // signatures whose length is not bands x rows
};

LshCandidates candidate_pairs(std::span<const std::vector<uint64_t>> signatures, uint64_t bands, uint64_t rows);

}  // namespace minhash

namespace linkpred {

struct UndirectedNeighbours {
  std::vector<uint64_t> offsets{0};
  std::vector<uint32_t> neighbours;  // per node ascending, no repeats, never the node itself
  const AdjacencyIndex* index = nullptr;  // for id lookups; must outlive the table
};

struct LinkScores {
  uint64_t adamic_adar = 0;          // thousandths
  uint64_t resource_allocation = 0;  // millionths
  uint32_t common = 0;
  bool operator==(const LinkScores&) const = default;
};

UndirectedNeighbours undirected_neighbours(const AdjacencyIndex& ix);
LinkScores score(const UndirectedNeighbours& t, uint64_t a, uint64_t b);

}  // namespace linkpred

namespace cycles {

struct CycleHop {
  uint64_t from = 0;
  uint32_t category = 0;
  uint64_t to = 0;
  bool operator==(const CycleHop&) const = default;
};

struct EdgeKey {
  uint64_t from = 0;
  uint64_t to = 0;
  uint32_t category = 0;
  auto operator<=>(const EdgeKey&) const = default;
};

// Components of two or more nodes, and single nodes with an edge to themselves; ids
// ascending within each, components by their smallest id.
std::vector<std::vector<uint64_t>> strongly_connected(const AdjacencyIndex& ix);
// One shortest cycle from start back to itself through allowed nodes only; empty if none.
std::vector<CycleHop> cycle_through(const AdjacencyIndex& ix, std::span<const uint64_t> allowed, uint64_t start);
std::strong_ordering edge_key_cmp(const EdgeKey& a, const EdgeKey& b);

}  // namespace cycles

namespace cut {

struct StCutResult {
  std::vector<bool> source_side;
  std::vector<std::pair<uint32_t, uint32_t>> cut_pairs;
  uint64_t flow = 0;
};

struct CutPhase {
  std::vector<uint32_t> members;  // ascending
  uint64_t cut = 0;
  bool operator==(const CutPhase&) const = default;
};

struct GlobalCutResult {
  std::vector<bool> side;
  std::vector<CutPhase> phases;
  uint64_t min = 0;
};

std::optional<StCutResult> dinic(const community::CommunityView& view, std::span<const uint32_t> sources,
                                 std::span<const uint32_t> sinks);
std::optional<GlobalCutResult> stoer_wagner(const community::CommunityView& view);

}  // namespace cut

}  // namespace vesk::activation::algo
