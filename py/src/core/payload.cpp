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
  p.answers = {};
  p.answer_summary.reset();
  p.link_index.reset();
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

engine::answers::AnswerGraph answer_graph(Payload& p) { return engine::answers::answer_graph(p.graph, p.view, p.answers); }

engine::answers::AnswerGraph community_graph(Payload& p) {
  if (!p.answers.index && !p.answer_summary)
    p.answer_summary = std::make_shared<const engine::answers::AnswerIndex>(
        engine::answers::answer_index_summary(p.view));
  return {p.graph, p.view, p.answers.index ? *p.answers.index : *p.answer_summary,
          p.answers.projection ? *p.answers.projection : engine::answers::no_projection(), nullptr};
}

engine::answers::AnswerGraph ranking_graph(Payload& p) {
  const auto& projection = ensure_projection(p);
  if (!p.answers.scratch) p.answers.scratch = std::make_shared<activation::ActivationScratch>();
  engine::answers::AnswerGraph a = community_graph(p);
  return {a.graph, a.view, a.index, projection, p.answers.scratch.get()};
}

const activation::algo::AdjacencyIndex& ensure_projection(Payload& p) {
  return engine::answers::ensure_projection(p.view, p.answers);
}

}  // namespace vesk::py
