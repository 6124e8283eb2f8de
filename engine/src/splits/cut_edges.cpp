// The part of every unit and row, and the node edges between parts: their total, their
// weight, and the heaviest of them as located rows.
#include <algorithm>

#include "splits/state.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::splits {

// Inverts the list of units per part, then reads each node's part through its unit. The result
// runs parallel to s.nodes. A unit listed in no part falls to part 0, so the parts are expected to
// cover every unit.
std::vector<uint32_t> part_of_node(const SplitState& s, std::span<const std::vector<uint32_t>> parts) {
  std::vector<uint32_t> part_of_unit(s.labels.size(), 0);
  for (uint32_t p = 0; p < parts.size(); ++p)
    for (uint32_t u : parts[p]) part_of_unit[u] = p;
  std::vector<uint32_t> out(s.nodes.size());
  for (size_t i = 0; i < s.nodes.size(); ++i) out[i] = part_of_unit[s.nodes[i].unit];
  return out;
}

// Takes from and to as positions in s.nodes, which also index part_of, while edge is a position in
// the view's edge list. part_cycles builds its witnesses here too.
CutEdgeRow cut_edge_row(const answers::AnswerGraph& a, const SplitState& s, std::span<const uint32_t> part_of,
                        uint32_t from, uint32_t to, uint32_t weight, uint32_t edge) {
  const graph::Edge& e = *a.view.edges[edge];
  CutEdgeRow row;
  row.from_qname = s.nodes[from].qname;
  row.to_qname = s.nodes[to].qname;
  row.category = graph::category_name(e.category);
  row.from_part = part_of[from];
  row.to_part = part_of[to];
  row.weight = weight;
  auto ev = code_domain::evidence_of(e.cells);
  // Evidence on the edge comes first, and its line is raised by one: a stored 4 is reported as 5.
  // The fallback below uses the source node's location and keeps that line as it is. With neither,
  // file, line and basis stay unset.
  if (ev && ev->file) {
    row.file = *ev->file;
    if (ev->line) row.line = uint64_t(*ev->line) + 1;
    row.basis = std::string(code_domain::basis_name(ev->basis));
    return row;
  }
  answers::LocatedNode n = answers::node_label(a, e.from);
  if (n.file) {
    row.file = std::move(n.file);
    if (n.line) row.line = uint64_t(*n.line);
    row.basis = "from_node";
  }
  return row;
}

// The total and the weight cover every crossing edge; the limit bounds only the rows listed. With
// 50 crossing edges, a limit of 20 lists the 20 heaviest, and a limit of 0 lists all 50.
void cut_edges(const answers::AnswerGraph& a, const SplitState& s, std::span<const uint32_t> part_of,
               uint64_t limit, SplitsResult& r) {
  std::vector<const NodeEdge*> crossing;
  for (const NodeEdge& e : s.edges)
    if (part_of[e.from] != part_of[e.to]) crossing.push_back(&e);
  r.cut_edges_total = crossing.size();
  r.cut_weight = 0;
  for (const NodeEdge* e : crossing) r.cut_weight = sat_add(r.cut_weight, e->weight);
  const size_t listed = limit == 0 ? crossing.size() : size_t(std::min<uint64_t>(limit, crossing.size()));
  // Parallel edges equal on every key keep their node-edge order (the pointers' order), so
  // the order is total and only the rows listed need sorting.
  auto less = [&](const NodeEdge* x, const NodeEdge* y) {
    if (x->weight != y->weight) return x->weight > y->weight;
    const std::string_view cx = graph::category_name(a.view.edges[x->edge]->category);
    const std::string_view cy = graph::category_name(a.view.edges[y->edge]->category);
    if (cx != cy) return cx < cy;
    if (s.nodes[x->from].qname != s.nodes[y->from].qname) return s.nodes[x->from].qname < s.nodes[y->from].qname;
    if (s.nodes[x->to].qname != s.nodes[y->to].qname) return s.nodes[x->to].qname < s.nodes[y->to].qname;
    return x < y;
  };
  std::partial_sort(crossing.begin(), crossing.begin() + ptrdiff_t(listed), crossing.end(), less);
  r.cut_edges.clear();
  for (size_t i = 0; i < listed; ++i)
    r.cut_edges.push_back(cut_edge_row(a, s, part_of, crossing[i]->from, crossing[i]->to, crossing[i]->weight,
                                       crossing[i]->edge));
}

}  // namespace vesk::engine::splits
