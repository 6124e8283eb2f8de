// The answer inputs a held graph builds once: the projection, the index and the activation's
// room, each on its first need.
#include "vesk/engine/answers.hpp"
#include "vesk/engine/parallel.hpp"

namespace vesk::engine::answers {

const activation::algo::AdjacencyIndex& ensure_projection(const graph::GraphView& view, AnswerCache& c) {
  if (!c.projection) c.projection = std::make_shared<const activation::algo::AdjacencyIndex>(view_projection(view));
  return *c.projection;
}

AnswerGraph answer_graph(const graph::Graph& g, const graph::GraphView& view, AnswerCache& c) {
  // The projection and the index read the graph and its view only: made side by side when
  // both are due.
  const auto make_index = [&] {
    if (!c.index) c.index = std::make_shared<const AnswerIndex>(build_answer_index(g, view));
  };
  if (!c.projection && !c.index) {
    parallel::run_indexed(2, [&](size_t i) {
      if (i == 0) ensure_projection(view, c);
      else make_index();
    });
  }
  const auto& projection = ensure_projection(view, c);
  make_index();
  if (!c.scratch) c.scratch = std::make_shared<activation::ActivationScratch>();
  return {g, view, *c.index, projection, c.scratch.get()};
}

AnswerIndex label_index(const graph::Graph& g, const graph::GraphView& view) {
  AnswerIndex index = answer_index_summary(view);
  index.repo_edges.assign(1, 0);
  for (const auto& r : g.repos) index.repo_edges.push_back(index.repo_edges.back() + uint32_t(r.edges.size()));
  return index;
}

const activation::algo::AdjacencyIndex& no_projection() {
  static const activation::algo::AdjacencyIndex kNone;
  return kNone;
}

}  // namespace vesk::engine::answers
