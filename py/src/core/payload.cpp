// The once-computed live set and projection of a PyGraph payload.
#include "core/payload.hpp"

#include <cstdio>

#include "vesk/activation/adjacency.hpp"
#include "vesk/engine/parallel.hpp"

namespace vesk::py {

Payload payload_from(engine::BuildOutput&& out, bool overlay_applied) {
  Payload p;
  p.graph = std::move(out.graph);
  p.parse_errors = std::move(out.parse_errors);
  p.repo_labels = std::move(out.repo_labels);
  p.repo_roots = std::move(out.repo_roots);
  p.overlay_applied = overlay_applied;
  return p;
}

void freeze(Payload& p, void (*alongside)()) {
  if (alongside) {
    engine::parallel::run_indexed(2, [&](size_t i) {
      if (i == 0) p.view = graph::build_view(p.graph, &engine::parallel::run_indexed);
      else alongside();
    });
  } else {
    p.view = graph::build_view(p.graph, &engine::parallel::run_indexed);
  }
  // These are built over the view's rows: a new view needs new ones. A changed graph no
  // longer encodes to the shards its last save wrote.
  p.saved = {};
  p.live_set.reset();
  p.projection.reset();
  p.answer_index.reset();
  p.answer_summary.reset();
  p.activation_scratch.reset();
}

const LiveSet& ensure_live_set(Payload& p) { return ensure_answer_live_set(p).nodes; }

const engine::answers::LiveSet& ensure_answer_live_set(Payload& p, bool reprint) {
  if (!p.live_set) {
    p.live_set = engine::answers::live_set(p.view);
  } else if (reprint) {
    std::fprintf(stderr, "%s\n", p.live_set->summary.c_str());
  }
  return *p.live_set;
}

engine::answers::AnswerGraph answer_graph(Payload& p) {
  const auto& projection = ensure_projection(p);
  if (!p.answer_index)
    p.answer_index = std::make_shared<const engine::answers::AnswerIndex>(
        engine::answers::build_answer_index(p.graph, p.view));
  if (!p.activation_scratch) p.activation_scratch = std::make_shared<activation::ActivationScratch>();
  return {p.graph, p.view, *p.answer_index, projection, p.activation_scratch.get()};
}

engine::answers::AnswerGraph community_graph(Payload& p) {
  static const activation::algo::AdjacencyIndex kNoProjection;
  if (!p.answer_index && !p.answer_summary)
    p.answer_summary = std::make_shared<const engine::answers::AnswerIndex>(
        engine::answers::answer_index_summary(p.view));
  return {p.graph, p.view, p.answer_index ? *p.answer_index : *p.answer_summary,
          p.projection ? *p.projection : kNoProjection, nullptr};
}

const activation::algo::AdjacencyIndex& ensure_projection(Payload& p) {
  if (!p.projection)
    p.projection = std::make_shared<const activation::algo::AdjacencyIndex>(engine::answers::view_projection(p.view));
  return *p.projection;
}

}  // namespace vesk::py
