// The answer inputs a held graph builds once: the projection, the index and the activation's
// room, each on its first need.
#include "vesk/engine/answers.hpp"
#include "vesk/engine/parallel.hpp"

namespace vesk::engine::answers {

const activation::algo::AdjacencyIndex& ensure_projection(const graph::GraphView& view, AnswerCache& c) {
  if (!c.projection) c.projection = std::make_shared<const activation::algo::AdjacencyIndex>(view_projection(view));
  return *c.projection;
}

const AnswerIndex& ensure_index(const graph::Graph& g, const graph::GraphView& view, AnswerCache& c) {
  if (!c.index) c.index = std::make_shared<const AnswerIndex>(answer_index(g, view));
  return *c.index;
}

AnswerGraph answer_graph(const graph::Graph& g, const graph::GraphView& view, AnswerCache& c) {
  // The projection and the index's name part read the graph and its view only: made side by
  // side when both are due.
  const AnswerIndex& index = ensure_index(g, view, c);
  if (!c.projection) {
    parallel::run_indexed(2, [&](size_t i) {
      if (i == 0) ensure_projection(view, c);
      else names_of(index, view);
    });
  }
  const auto& projection = ensure_projection(view, c);
  names_of(index, view);
  if (!c.scratch) c.scratch = std::make_shared<activation::ActivationScratch>();
  return {g, view, index, projection, c.scratch.get()};
}

AnswerIndex label_index(const graph::Graph& g, const graph::GraphView& view) { return answer_index(g, view); }

const activation::algo::AdjacencyIndex& no_projection() {
  static const activation::algo::AdjacencyIndex kNone;
  return kNone;
}

}  // namespace vesk::engine::answers
