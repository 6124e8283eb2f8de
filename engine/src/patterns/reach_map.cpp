// The label cache and reach map several answers share while building rows and paths.
#include "vesk/engine/patterns.hpp"

namespace vesk::engine::patterns {

std::string node_label_cached(LabelCache& cache, const answers::AnswerGraph& a, graph::NodeId id) {
  if (auto it = cache.find(id); it != cache.end()) return it->second;
  return cache.emplace(id, answers::node_label(a, id).qname).first->second;
}

ReachMap reach_hits_by_node(std::span<const activation::algo::ReachHit> hits) {
  ReachMap m;
  m.reserve(hits.size());
  for (const auto& h : hits) m.insert_or_assign(h.id, std::pair{h.parent, h.category});
  return m;
}

}  // namespace vesk::engine::patterns
