// Message-type pairs of the contract-compatibility analysis: the table of schema-bearing
// nodes and the walk over the message types' SHARES_SCHEMA ranges.
#include <algorithm>

#include "vesk/engine/contract_fields.hpp"

namespace vesk::engine::contract_fields {

// Keeps message types and also nodes of other kinds that carry a SCHEMA_FIELDS cell;
// `message_type` records which of the two an entry is.
SchemaNodes schema_nodes(const graph::GraphView& v) {
  SchemaNodes out;
  for (const auto& [id, row] : v.by_id) {
    const bool message = v.kind[row] == graph::NodeKind::MESSAGE_TYPE;
    auto cells = graph::cells_of(v, row);
    const bool fields = std::any_of(cells.begin(), cells.end(), [](const graph::Cell& c) {
      return c.kind == graph::CellType::SCHEMA_FIELDS;
    });
    if (message || fields) out.emplace_hint(out.end(), id, SchemaNode{row, message});
  }
  return out;
}

// Pairs keep the edge direction, so edges both ways between A and B give (A, B) and (B, A), while
// parallel edges fold into one pair.
std::set<NodePair> schema_pairs(const graph::GraphView& v, const SchemaNodes& table) {
  std::set<NodePair> out;
  auto is_message = [&](graph::NodeId id) {
    auto it = table.find(id);
    return it != table.end() && it->second.message_type;
  };
  for (const auto& [id, entry] : table) {
    if (!entry.message_type) continue;
    auto row = graph::row_of(v, id);
    if (!row) continue;
    for (const graph::ViewEdge& ve : graph::out_edges(v, *row, graph::EdgeCategory::SHARES_SCHEMA)) {
      const graph::NodeId to = v.edges[ve.edge]->to;
      // Both ends must be message types: an entry that is in the table for its fields alone forms
      // no pair, and neither does an edge from a node to itself.
      if (to != id && is_message(to)) out.emplace(id, to);
    }
  }
  return out;
}

}  // namespace vesk::engine::contract_fields
