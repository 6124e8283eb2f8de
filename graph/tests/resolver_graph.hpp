// Hand-built multi-repository graphs for the resolver tests: nodes registered in their
// repository's CodeNav with real ids.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph::testing {

// Fills the node list and the navigation maps together, so that a lookup by id finds what a walk
// over the nodes finds.
struct GraphBuilder {
  Graph g;

  explicit GraphBuilder(size_t repos) {
    for (size_t i = 0; i < repos; ++i) {
      RepoGraph r;
      // Repository ids start at 100, so index 1 is repository 101.
      r.repo = 100 + i;
      g.repos.push_back(std::move(r));
    }
  }
  NodeId add(size_t repo, NodeKind k, std::string_view qname,
             Confidence c = Confidence::Strong, std::vector<Cell> cells = {},
             std::optional<NodeId> parent = std::nullopt, std::string_view name = {}) {
    RepoGraph& r = g.repos[repo];
    // The id is derived from repository, kind and qname: adding the same three again yields the
    // same id and a second node entry.
    NodeId id = node_id(r.repo, k, qname);
    r.nodes.push_back(Node{id, r.repo, c, std::move(cells)});
    r.nav.kinds[id] = k;
    r.nav.qnames[id] = std::string(qname);
    if (!name.empty()) r.nav.names[id] = std::string(name);
    // The link is stored in both directions, parent by child and children by parent.
    if (parent) {
      r.nav.parents[id] = *parent;
      r.nav.children[*parent].push_back(id);
    }
    return id;
  }
  void edge(size_t repo, NodeId from, NodeId to, EdgeCategory c) {
    g.repos[repo].edges.push_back(Edge{from, to, c, Confidence::Strong, {}});
  }
};

// The cross edge from -> to of the category, or nullptr.
inline const Edge* find_cross(const Graph& g, NodeId from, NodeId to, EdgeCategory c) {
  // The pointer refers into the edge vector and holds only until that vector grows.
  for (const Edge& e : g.cross_edges)
    if (e.from == from && e.to == to && e.category == c) return &e;
  return nullptr;
}

inline std::string rule_of(const Edge& e) {
  // Evidence may be absent or lack a rule; both read as "-".
  auto ev = code_domain::evidence_of(e.cells);
  return ev && ev->rule ? *ev->rule : std::string("-");
}

inline Cell hit(std::string json) { return json_cell(CellType::ENDPOINT_HIT, std::move(json)); }

}  // namespace vesk::graph::testing
