// The live set over the frozen view: one pass over the rows for entry points and owners, one
// breadth-first reach over the view's adjacency. Owner edges and reversed IMPLEMENTS edges are
// derived: the walk follows them whatever their category, since a filter over carry
// categories alone would drop every owner edge (DEFINES).
#include "vesk/engine/answers.hpp"

#include <array>
#include <cstdio>
#include <deque>
#include <string>
#include <algorithm>

#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/domain.hpp"

namespace vesk::engine::answers {
namespace {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;

bool is_type_kind(std::optional<NodeKind> k) {
  return k == NodeKind::CLASS || k == NodeKind::INTERFACE || k == NodeKind::STRUCT;
}

// Whether a node with no ROLE cell, not an entry by kind or name, is one by its roles (its
// kind's own role, if any).
bool entry_by_kind_role(std::optional<NodeKind> kind) {
  static const auto kTable = [] {
    std::array<bool, graph::kNodeKindCount + 1> t{};
    for (uint32_t k = 0; k < t.size(); ++k)
      t[k] = code_domain::is_entry(std::nullopt, "", graph::node_roles(graph::as_node_kind(k), {}));
    return t;
  }();
  return kind && graph::id(*kind) < kTable.size() && kTable[graph::id(*kind)];
}

}  // namespace

LiveSet live_set(const graph::GraphView& v) {
  LiveSet out;
  std::unordered_set<NodeId>& live = out.nodes;
  std::vector<uint32_t> entries;  // rows, in record order
  size_t by_kind = 0, by_role = 0, declared = 0, total = 0;
  std::vector<uint32_t> owner(v.ids.size(), graph::kNone);  // method row -> owning type row
  std::unordered_set<NodeId> declared_first;  // ids whose entry rows so far are ENTRYPOINT cells only

  for (uint32_t i = 0; i < v.graph_rows; ++i) {
    ++total;
    std::optional<NodeKind> kind;
    if (v.kind[i] != NodeKind{}) kind = v.kind[i];
    auto cells = graph::cells_of(v, i);
    if (kind == NodeKind::METHOD && v.parent[i] != graph::kNone &&
        v.parent[i] < v.graph_rows && is_type_kind(v.kind[v.parent[i]]))
      owner[i] = v.parent[i];
    int source = 0;
    if (code_domain::is_entry(kind, v.name[i], {})) {
      source = 1;
    } else {
      // One pass over the cells; roles are parsed only from a node that has a ROLE cell.
      bool role_cell = false, declared_cell = false;
      for (const graph::Cell& c : cells) {
        role_cell = role_cell || c.kind == CellType::ROLE;
        declared_cell = declared_cell || c.kind == CellType::ENTRYPOINT;
      }
      if (role_cell ? code_domain::is_entry(kind, v.name[i], graph::node_roles(kind, cells))
                    : entry_by_kind_role(kind))
        source = 2;
      else if (declared_cell)
        source = 3;
    }
    if (source == 0) continue;
    if (!live.insert(v.ids[i]).second) {
      // An id first marked by an ENTRYPOINT cell alone is a flow entry at its first row
      // marked by kind or role.
      if (source != 3 && declared_first.erase(v.ids[i])) out.flow_entries.push_back(i);
      continue;
    }
    if (source == 3) declared_first.insert(v.ids[i]);
    else out.flow_entries.push_back(i);
    entries.push_back(i);
    (source == 1 ? by_kind : source == 2 ? by_role : declared) += 1;
  }

  // Neighbours of a row in the order the walk takes them: the owning type, then every type it
  // implements reversed (IMPLEMENTS into the row), then its carry edges in edge order. Only
  // node rows are walked; dangling edge ends are no nodes.
  std::vector<graph::ViewEdge> carry;
  auto neighbours = [&](uint32_t at, auto&& visit) {
    if (owner[at] != graph::kNone) visit(owner[at], 1);
    for (const auto& e : graph::in_edges(v, at, EdgeCategory::IMPLEMENTS))
      if (e.neighbour < v.graph_rows) visit(e.neighbour, 2);
    carry.clear();
    for (const auto& e : graph::out_edges(v, at))
      if (e.neighbour < v.graph_rows && code_domain::is_carry(e.category)) carry.push_back(e);
    std::sort(carry.begin(), carry.end(),
              [](const auto& a, const auto& b) { return a.edge < b.edge; });
    for (const auto& e : carry) visit(e.neighbour, 0);
  };

  size_t owners = 0, implementers = 0;
  std::deque<uint32_t> queue(entries.begin(), entries.end());
  std::vector<bool> seen(v.ids.size(), false);
  for (uint32_t e : entries) seen[e] = true;
  while (!queue.empty()) {
    uint32_t at = queue.front();
    queue.pop_front();
    neighbours(at, [&](uint32_t next, int via) {
      if (seen[next]) return;
      seen[next] = true;
      live.insert(v.ids[next]);
      if (via == 1) {
        ++owners;
      } else if (via == 2) {
        ++implementers;
      }
      queue.push_back(next);
    });
  }
  out.first_rows.assign(graph::row_count(v), 0);
  for (NodeId id : live)
    if (auto row = graph::row_of(v, id)) out.first_rows[*row] = 1;
  char line[256];
  std::snprintf(line, sizeof line,
                "[live] profile=code entrypoints=%zu (kind=%zu role=%zu declared=%zu) owners=%zu "
                "implementers=%zu reached=%zu/%zu",
                entries.size(), by_kind, by_role, declared, owners, implementers, live.size(), total);
  out.summary = line;
  std::fprintf(stderr, "%s\n", line);
  return out;
}

}  // namespace vesk::engine::answers
