// The one builder of activation parameters: the pack, PyGraph.activate, the resolve answer
// and the blast radius all start from it, so every ranking weighs edges alike.
#include "vesk/engine/pack.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::pack {

activation::ActivationParams activation_params(std::optional<std::string_view> preset) {
  activation::ActivationParams p;
  for (const auto& [category, weight] : code_domain::activation_weights(preset)) p.weights[graph::id(category)] = weight;
  return p;
}

activation::ActivationResult activate_ids(const answers::AnswerGraph& a, std::span<const uint64_t> seeds,
                                          const activation::ActivationParams& params) {
  // The projection also lists edge ends that are no node (past the view's node rows); they
  // carry no edge, and a seed among them would only score itself.
  std::vector<uint64_t> known;
  known.reserve(seeds.size());
  for (uint64_t s : seeds)
    if (auto row = graph::row_of(a.view, s); row && *row < a.view.graph_rows) known.push_back(s);
  return activation::activate(a.projection, known, params, a.scratch);
}

}  // namespace vesk::engine::pack
