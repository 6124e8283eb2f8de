// Spreading activation: personalised PageRank from seed nodes over a projection, where each
// edge category carries a weight. Two modes share one propagation: "activate" (the positive
// top of the whole graph) and "rank" (a given universe, every id kept, with optional steps).
// Every call is single-threaded and only reads the index; a call handed a scratch also
// writes that scratch (and nothing else).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/activation/adjacency.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::activation {

// Walk direction of the graph model: along edges, against them, or both ways (any value
// above 2 acts as Both).
using graph::Direction;
using graph::direction_name;
// Values above 2 walk both ways.
inline Direction normal_direction(Direction d) { return uint8_t(d) > 2 ? Direction::Both : d; }

struct ActivationParams {
  std::map<uint32_t, double> weights;  // category -> weight; absent weighs 1.0, <= 0 drops it
  double alpha = 0.5;                  // continuation, clamped to [0.01, 0.99]
  uint64_t top_k = 50;                 // the largest value means no cut
  uint64_t max_iter = 100;
  double tol = 1e-6;                   // L1 change that ends the iteration
  Direction direction = Direction::Forward;
  uint8_t degree_mode = 0;             // 0 off; 2 times ln(2 + degree); other: / (1 + degree)
};

struct ScoredRow {
  uint64_t id = 0;
  double score = 0.0;
  bool operator==(const ScoredRow&) const = default;
};

// A record a synth step produces; only its presence is counted.
struct SynthCell {
  uint64_t node = 0;
  std::string payload;
  bool operator==(const SynthCell&) const = default;
};

struct ActivationResult {
  std::vector<ScoredRow> rows;
  std::vector<std::pair<std::string, uint64_t>> dropped;  // (filter name, rows removed)
  std::vector<SynthCell> synth_cells;
  std::vector<std::string> signals;  // steps applied, in order
  uint64_t iterations = 0;
};

// Steps of rank mode: plain function rows with the caller's context pointer.
struct ActivationSignal {
  std::string_view name;
  void (*apply)(const void* ctx, const algo::AdjacencyIndex& view, std::vector<ScoredRow>& rows) = nullptr;
  const void* ctx = nullptr;
};
struct ActivationFilter {
  std::string_view name;  // "live"
  bool (*keep)(const void* ctx, const algo::AdjacencyIndex& view, uint64_t id, double score) = nullptr;
  const void* ctx = nullptr;
};
struct ActivationSynth {
  std::string_view name;
  std::vector<SynthCell> (*produce)(const void* ctx, const algo::AdjacencyIndex& view,
                                    const ActivationResult& so_far) = nullptr;
  const void* ctx = nullptr;
};

struct ActivationSpec {
  std::vector<ActivationSignal> signals;
  std::vector<ActivationFilter> filters;
  std::vector<ActivationSynth> synth;
  ActivationParams params;
};

struct Propagation {
  std::vector<double> scores;  // one per index position; empty when nothing propagated
  uint64_t iterations = 0;
};

// Buffers the propagation reuses from call to call on one index, so that a call on a large
// graph works in memory it already holds (touching fresh pages costs about as much as a
// round of the iteration) and each node's outgoing weight is summed once per index, walk
// direction and weight table instead of once per call. A scratch serves one call at a time
// and is never shared between threads: its owner keeps it beside the index (a held graph
// keeps one with its projection) and may drop it whenever it likes. Handed an index other
// than the one it last served, a scratch starts afresh. Results never depend on it.
struct ActivationScratch {
  // The index served, known by its arc storage and sizes (compared, never dereferenced).
  const void* index = nullptr;
  size_t nodes = 0;
  uint64_t arcs = 0;
  // Per position. Between calls p and member are all zero, and x, next and y are zero except
  // at `touched` (anywhere when `touched_all`); y_next is written before it is read.
  std::vector<double> p, x, next, y, y_next;
  std::vector<uint8_t> member;
  std::vector<uint32_t> degree;  // out plus in entries per position
  std::vector<uint32_t> touched;
  bool touched_all = false;
  // The growing ball of a sparse round, and room its growth reuses.
  std::vector<uint32_t> rows, fresh, added, spare;
  // Outgoing weight per position for one (weights, direction, dangling trim); a few kept.
  struct OutWeights {
    std::array<double, 256> w{};
    Direction direction = Direction::Forward;
    bool trim = false;
    std::vector<double> out;
  };
  std::vector<OutWeights> out_weights;
  size_t out_next = 0;  // the entry replaced when all are taken
  // One side's entries as a single run for whole rounds (see activation.cpp): `ends` is 1 at
  // the last entry of a node's run; the run is cut into lanes at node starts (`begin`, the
  // end of the listed nodes' entries last) and `slot` numbers the lane's first node among the
  // nodes with entries. Built at the first whole round on this index.
  struct Stream {
    std::vector<uint8_t> ends;
    std::array<uint32_t, 5> begin{};
    std::array<uint32_t, 4> slot{};
  };
  bool streams_ready = false;
  Stream in_stream, out_stream;
  std::vector<double> in_sums, out_sums;  // per node with entries on that side, plus one 0
  std::vector<uint8_t> sides;             // per listed node: 1 when it has in entries, 2 out
  // Marks of the rank's repeat check and of the blast walk; all zero between calls.
  std::vector<uint8_t> seen;
  std::vector<uint32_t> reached;
  int8_t ids_unique = -1;  // whether no two positions share an id; -1 not yet known
};

// Personalised PageRank over every kept edge of the index (build it with every category;
// the weights decide what carries). No scores when the index or the seeds are empty or no
// seed is a node.
Propagation propagate(const algo::AdjacencyIndex& view, std::span<const uint64_t> seeds,
                      const ActivationParams& params);

// Mode "activate": the nodes with a positive score, best first (ties by id), cut to top_k.
// With a scratch, its buffers serve the propagation (same rows either way).
ActivationResult activate(const algo::AdjacencyIndex& view, std::span<const uint64_t> seeds,
                          const ActivationParams& params, ActivationScratch* scratch = nullptr);

// Mode "rank": every distinct universe id once (score 0 when not positive or unknown),
// after the request's signal and filter steps, sorted, cut to top_k, then its synth steps.
// With a scratch, its buffers serve the propagation (same rows either way).
ActivationResult rank(const ActivationSpec& spec, const algo::AdjacencyIndex& view,
                      std::span<const uint64_t> seeds, std::span<const uint64_t> universe,
                      ActivationScratch* scratch = nullptr);

// The rank mode under the name the resolve and blast-radius answers call it by: one
// algorithm, so both always rank alike.
inline ActivationResult activate_for_resolve(const ActivationSpec& spec, const algo::AdjacencyIndex& view,
                                             std::span<const uint64_t> seeds, std::span<const uint64_t> universe) {
  return rank(spec, view, seeds, universe);
}

// Score descending, then id ascending; a NaN compares equal to anything, so the id decides.
bool scored_row_less(const ScoredRow& a, const ScoredRow& b);

// VESK_ACTIVATION_DEBUG is "1" (read once per process).
bool activation_debug_enabled();

}  // namespace vesk::activation
