// The module import graph: each IMPORTS edge lifted to the modules enclosing its two ends,
// one edge per ordered pair of different modules, with the first underlying edge's evidence.
#include <algorithm>
#include <unordered_set>

#include "vesk/engine/check.hpp"

namespace vesk::engine::check {
namespace {

constexpr int kModuleSteps = 64;

}  // namespace

std::optional<uint32_t> enclosing_module_row(const graph::GraphView& v, uint32_t row) {
  uint32_t r = row;
  for (int step = 0; step < kModuleSteps && r < v.graph_rows; ++step) {
    if (v.kind[r] == graph::NodeKind::MODULE) return r;
    r = v.parent[r];
  }
  return std::nullopt;
}

ModuleImportGraph group_import_graph(const graph::GraphView& v) {
  // The IMPORTS entries of every row, put back into edge order.
  struct Hit {
    uint32_t edge = 0, from = 0, to = 0;
  };
  std::vector<Hit> hits;
  for (uint32_t r = 0; r < v.graph_rows; ++r)
    for (const graph::ViewEdge& e : graph::out_edges(v, r, graph::EdgeCategory::IMPORTS))
      hits.push_back({e.edge, r, e.neighbour});
  std::sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) { return x.edge < y.edge; });
  ModuleImportGraph g;
  std::unordered_set<graph::NodeId> listed;
  for (const Hit& h : hits) {
    // An end no repository gives a kind (an outside target) has no module.
    if (v.kind[h.from] == graph::NodeKind{} || h.to >= v.graph_rows || v.kind[h.to] == graph::NodeKind{}) continue;
    const auto f = enclosing_module_row(v, h.from), t = enclosing_module_row(v, h.to);
    if (!f || !t) continue;
    const graph::NodeId from = v.ids[*f], to = v.ids[*t];
    if (from == to) continue;
    auto [it, fresh] = g.edge_of.try_emplace({from, to}, g.edges.size());
    if (!fresh) continue;
    for (graph::NodeId m : {from, to})
      if (listed.insert(m).second) g.modules.push_back(m);
    const graph::Edge& e = *v.edges[h.edge];
    g.edges.push_back({from, to, uint32_t(graph::id(graph::EdgeCategory::IMPORTS)), uint8_t(e.confidence)});
    g.evidence.push_back(code_domain::evidence_of(e.cells));
  }
  return g;
}

}  // namespace vesk::engine::check
