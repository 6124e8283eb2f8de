// The effects stages' shared inner pieces: the sink walk and the small lookups the row stage
// uses too. Private to the effects answer.
#pragma once

#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "vesk/engine/effects.hpp"

namespace vesk::engine::effects {

struct SinkWalk {
  std::vector<SinkHit> hits;              // discovery order
  std::unordered_set<NodeId> expanded;    // the seeds and every real node walked out of
  uint64_t reached = 0;                   // nodes discovered, sinks included, seeds not
};

// `seeds` in seed order; each is walked once, up to `depth` hops.
SinkWalk sink_walk(const answers::AnswerGraph& a, std::span<const NodeId> seeds, uint64_t depth, bool cross_service);

bool is_flow(graph::EdgeCategory c);
graph::NodeKind kind_at(const answers::AnswerGraph& a, uint32_t row);
// The EFFECT_SINKS row an edge of category `c` into `row` enters; none for a node without kind.
std::optional<size_t> sink_class_at(const answers::AnswerGraph& a, uint32_t row, graph::EdgeCategory c);

}  // namespace vesk::engine::effects
