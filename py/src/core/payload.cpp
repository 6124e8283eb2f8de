// The once-computed live set and projection of a PyGraph payload.
#include "core/payload.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "vesk/activation/adjacency.hpp"
#include "vesk/engine/parallel.hpp"

namespace vesk::py {

Payload payload_from(engine::BuildOutput&& out, bool overlay_applied,
                     std::vector<std::optional<store::gmap::DeferredCode>> deferred) {
  Payload p;
  p.held = std::move(out.graph);
  p.filled = std::none_of(deferred.begin(), deferred.end(), [](const auto& d) { return d.has_value(); });
  if (!p.filled) p.deferred = std::move(deferred);
  p.parse_errors = std::move(out.parse_errors);
  p.repo_labels = std::move(out.repo_labels);
  p.repo_roots = std::move(out.repo_roots);
  p.overlay_applied = overlay_applied;
  return p;
}

graph::Graph& graph_of(Payload& p) {
  if (p.filled) return p.held;
  for (size_t i = 0; i < p.deferred.size() && i < p.held.repos.size(); ++i) {
    if (!p.deferred[i]) continue;
    if (!store::gmap::fill_deferred(*p.deferred[i], p.held.repos[i], &engine::parallel::run_indexed))
      throw std::runtime_error("a loaded code record no longer reads back");
    p.deferred[i]->lists = {};  // the view copied what it reads of them
  }
  p.filled = true;
  return p.held;
}

const graph::Graph& records_of(const Payload& p) { return p.held; }

void freeze(Payload& p, void (*alongside)()) {
  // Until the maps are filled the view reads the deferred records' lists; a view built over
  // the filled maps no longer views the records.
  std::vector<const graph::NavLists*> lists;
  if (!p.filled)
    for (const auto& d : p.deferred) lists.push_back(d ? &d->lists : nullptr);
  auto build = [&] { p.view = graph::build_view(p.held, &engine::parallel::run_indexed, lists); };
  if (alongside) {
    engine::parallel::run_indexed(2, [&](size_t i) {
      if (i == 0) build();
      else alongside();
    });
  } else {
    build();
  }
  if (p.filled) p.deferred.clear();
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

engine::answers::AnswerGraph answer_graph(Payload& p) {
  return engine::answers::answer_graph(graph_of(p), p.view, p.answers);
}

engine::answers::AnswerGraph community_graph(Payload& p) {
  if (!p.answers.index && !p.answer_summary)
    p.answer_summary = std::make_shared<const engine::answers::AnswerIndex>(
        engine::answers::answer_index_summary(p.view));
  return {graph_of(p), p.view, p.answers.index ? *p.answers.index : *p.answer_summary,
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
