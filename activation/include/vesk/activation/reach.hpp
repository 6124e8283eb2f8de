// Breadth-first reach over a projection and the walk operations behind the graph object's
// walk methods. A walk's category filter is applied to the entries as they are examined,
// so one index of every category serves every filter. Every call is single-threaded and
// only reads the index.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vesk/activation/activation.hpp"
#include "vesk/activation/adjacency.hpp"

namespace vesk::activation::algo {

struct ReachHit {
  uint64_t id = 0;
  uint64_t depth = 0;   // hops from the nearest seed
  uint64_t parent = 0;  // the node it was reached from
  uint32_t category = 0;  // of the edge that first reached it
  bool against = false;   // reached by stepping that edge against its direction (a turn)
  bool operator==(const ReachHit&) const = default;
};

struct ReachResult {
  std::vector<ReachHit> hits;  // discovery order; seeds are never hits
  uint64_t scanned = 0;        // entries examined while expanding nodes
};

enum class Side : uint8_t { Out = 0, In = 1 };

struct NeighbourRow {
  uint64_t other = 0;
  uint32_t category = 0;
  Side side = Side::Out;
  bool operator==(const NeighbourRow&) const = default;
};

struct PathStep {
  uint64_t id = 0;
  std::optional<uint32_t> category;  // of the edge that entered it; none for the first step
  bool operator==(const PathStep&) const = default;
};

// A walk's free turn: at a node `admits` lets through (both ends), the edges of `category`
// are also stepped against the walk's direction at no depth. Moving along such an edge from
// its `from` to its `to` is a step up, the other way a step down; a step down never follows
// a step up, so a walk up from one implementation to its interface method never goes down
// into another implementation. A Forward walk turns down (a call of an interface method
// reaches its implementations), a Backward walk turns up (the callers of the interface
// method reach the implementation). A hit of a turn counts at least 1 hop from its seed.
struct TurnStep {
  uint32_t category = 0;
  bool (*admits)(const void* state, uint64_t id) = nullptr;
  const void* state = nullptr;
};

// Kernels. Both directions take a node's out and in entries in the order their edges were
// met, a self-loop once.
ReachResult bfs(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, Direction dir, uint64_t max_depth,
                const CategoryFilter& filter = CategoryFilter::every());
// bfs with the turn of `turn` (a Both walk has no turn: it is bfs). A turn's hit is walked
// on at once, in its parent's layer.
ReachResult bfs_turning(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, Direction dir,
                        uint64_t max_depth, const CategoryFilter& filter, const TurnStep& turn);
// The given sources (in order, repeats kept) that reach the sink within max_depth; stops as
// soon as every distinct source is found.
std::vector<uint64_t> reachable_by(const AdjacencyIndex& ix, uint64_t sink, std::span<const uint64_t> sources,
                                   uint64_t max_depth, const CategoryFilter& filter = CategoryFilter::every());

// Nodes a projection limited to `filter` would hold: the listed nodes plus the dangling ones
// that have an allowed edge.
uint64_t filtered_node_count(const AdjacencyIndex& ix, const CategoryFilter& filter);

// Walk operations; all but neighbours print their "[traverse]" line to stderr.
std::vector<NeighbourRow> neighbours(const AdjacencyIndex& ix, uint64_t node, Direction dir,
                                     const CategoryFilter& filter);
std::vector<ReachHit> walk_bfs(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, Direction dir,
                               const CategoryFilter& filter, uint64_t depth);
std::vector<uint64_t> predecessors(const AdjacencyIndex& ix, uint64_t node, const CategoryFilter& filter,
                                   uint64_t depth);
std::vector<uint64_t> walk_reachable_by(const AdjacencyIndex& ix, uint64_t sink, std::span<const uint64_t> sources,
                                        const CategoryFilter& filter, uint64_t depth);
std::optional<std::vector<PathStep>> shortest_path(const AdjacencyIndex& ix, uint64_t from, uint64_t to,
                                                   Direction dir, const CategoryFilter& filter, uint64_t depth);

struct BlastRow {
  uint64_t id = 0;
  uint64_t depth = 0;
  double score = 0.0;
  uint64_t root = 0;  // the seed whose walk reached it first
  uint32_t category = 0;
  bool operator==(const BlastRow&) const = default;
};

// The blast walk: breadth-first over the carry categories from the distinct seeds, then the
// reached nodes ranked by activation from those seeds (`params` with its direction and
// top_k already set by the caller), each with its depth, root and entering category. A
// scratch, when given, serves the walk and the ranking (same rows either way). `counts`,
// when given, says how many nodes the walk reached and how many rows the ranking kept
// before the top_k cut. With `turn`, the walk is bfs_turning's.
struct BlastCounts {
  uint64_t reached = 0;  // before any filter dropped one
  uint64_t ranked = 0;   // after the filters, before the cut
};
std::vector<BlastRow> blast_walk(const AdjacencyIndex& ix, std::span<const uint64_t> seeds, Direction dir,
                                 uint64_t depth, const CategoryFilter& carry, const ActivationParams& params,
                                 std::span<const ActivationFilter> filters, ActivationScratch* scratch = nullptr,
                                 BlastCounts* counts = nullptr, const TurnStep* turn = nullptr);

}  // namespace vesk::activation::algo
