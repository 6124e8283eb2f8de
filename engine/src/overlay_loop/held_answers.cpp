// Freeing the graphs the overlay loop builds for itself, on the worker pool.
#include "held_answers.hpp"

#include <functional>
#include <utility>
#include <vector>

#include "vesk/graph/slack.hpp"

namespace vesk::engine::overlay_loop {

void free_graph(graph::Graph& g) {
  constexpr size_t kChunk = 4096;
  for (graph::RepoGraph& r : g.repos) {
    graph::free_on_pool(r.nodes, &parallel::run_indexed, kChunk);
    graph::free_on_pool(r.edges, &parallel::run_indexed, kChunk);
  }
  graph::free_on_pool(g.cross_edges, &parallel::run_indexed, kChunk);
  // Whatever a table not named here holds goes with the graph at the end.
  std::vector<std::function<void()>> jobs;
  auto drop = [&jobs](auto& table) {
    jobs.emplace_back([&table] { std::remove_reference_t<decltype(table)>().swap(table); });
  };
  for (graph::RepoGraph& r : g.repos) {
    drop(r.calls), drop(r.unresolved), drop(r.modules_by_qname), drop(r.module_members), drop(r.type_methods);
    drop(r.interface_methods), drop(r.import_bindings), drop(r.home_modules), drop(r.node_ids);
    graph::CodeNav& n = r.nav;
    drop(n.names), drop(n.qnames), drop(n.kinds), drop(n.parents), drop(n.children), drop(n.member_types);
    drop(n.local_types), drop(n.facts), drop(n.return_types), drop(n.signatures);
  }
  parallel::run_indexed(jobs.size(), [&](size_t i) { jobs[i](); });
  g = graph::Graph{};
}

}  // namespace vesk::engine::overlay_loop
