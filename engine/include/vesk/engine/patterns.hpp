// What the pattern answer shares with other answers: a per-answer cache of node labels and
// the parent lookup of a breadth-first reach, from which a path back to the seed is rebuilt.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "vesk/activation/reach.hpp"
#include "vesk/engine/answers.hpp"

namespace vesk::engine::patterns {

// node id -> qname; owned by one answer and dropped with it.
using LabelCache = std::unordered_map<graph::NodeId, std::string>;
// The node's qname ("(unknown:{id})" for an id the lookup does not know), built once per id.
std::string node_label_cached(LabelCache& cache, const answers::AnswerGraph& a, graph::NodeId id);

// node id -> (parent id, entering category id), one entry per hit.
using ReachMap = std::unordered_map<uint64_t, std::pair<uint64_t, uint32_t>>;
ReachMap reach_hits_by_node(std::span<const activation::algo::ReachHit> hits);

}  // namespace vesk::engine::patterns
