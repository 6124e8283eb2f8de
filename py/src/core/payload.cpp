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
  if (std::any_of(deferred.begin(), deferred.end(), [](const auto& d) { return d.has_value(); }))
    p.deferred = std::move(deferred);
  p.parse_errors = std::move(out.parse_errors);
  p.repo_labels = std::move(out.repo_labels);
  p.repo_roots = std::move(out.repo_roots);
  p.read_inputs = std::move(out.read_inputs);
  p.overlay_applied = overlay_applied;
  return p;
}

graph::Graph& graph_of(Payload& p) {
  if (p.deferred.empty()) return p.held;
  for (size_t i = 0; i < p.deferred.size() && i < p.held.repos.size(); ++i)
    if (p.deferred[i] &&
        !store::gmap::fill_deferred(*p.deferred[i], p.held.repos[i], &engine::parallel::run_indexed))
      throw std::runtime_error("a loaded code record no longer reads back");
  // The view's names and qnames move over to the maps' equal texts, so the records can go:
  // nothing kept in the payload views them (an index made before this holds no names yet:
  // its name part is built on first need, and every caller of that comes through here).
  graph::GraphView& v = p.view;
  constexpr uint32_t kChunk = 8192;
  engine::parallel::run_indexed((v.graph_rows + kChunk - 1) / kChunk, [&](size_t k) {
    const uint32_t end = std::min<uint32_t>(v.graph_rows, static_cast<uint32_t>(k + 1) * kChunk);
    for (uint32_t r = static_cast<uint32_t>(k) * kChunk; r < end; ++r) {
      const uint32_t repo = v.repo[r];
      if (repo >= p.deferred.size() || !p.deferred[repo]) continue;
      const graph::CodeNav& nav = p.held.repos[repo].nav;
      const std::string* name = graph::name_of(nav, v.ids[r]);
      const std::string* qname = graph::qname_of(nav, v.ids[r]);
      v.name[r] = name ? std::string_view(*name) : std::string_view();
      v.qname[r] = qname ? std::string_view(*qname) : std::string_view();
    }
  });
  p.deferred.clear();
  return p.held;
}

const graph::Graph& records_of(const Payload& p) { return p.held; }

void freeze(Payload& p, void (*alongside)()) {
  // Until the maps are filled the view reads the deferred records' lists.
  std::vector<const graph::NavLists*> lists;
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
  // These are built over the view's rows: a new view needs new ones.
  drop_cell_readers(p);
  p.cell_indexes = {};
}

void drop_cell_readers(Payload& p) {
  // A changed graph no longer encodes to the shards its last save wrote, and what answers
  // keep may have read the cells.
  p.saved = {};
  p.live_set.reset();
  p.answers = {};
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
  graph::Graph& g = graph_of(p);  // first: the index's name part indexes the view's names
  return {g, p.view, engine::answers::ensure_index(g, p.view, p.answers),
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
