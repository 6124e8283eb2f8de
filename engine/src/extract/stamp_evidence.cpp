// Evidence stamping shared by the code job, document parses, graph builds and resolver rows.
#include "extract/stamp.hpp"

#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::engine::extract {
namespace {

// Gives graph items a cell naming their emitter and gives package containment edges the row of
// their own file's declaration. Both stamp_evidence overloads run through this one loop, which
// tests has_evidence first, so a second pass adds no second cell. An edge that has evidence goes
// to name_site_evidence instead and counts only if that returns true.
template <class T>
size_t stamp_items(std::span<T> items, std::string_view emitter) {
  size_t stamped = 0;
  code_domain::Evidence head;
  head.emitter = std::string(emitter);
  graph::Cell cell;
  bool made = false;
  for (auto& it : items) {
    if (has_evidence(it.cells)) {
      if constexpr (std::is_same_v<T, graph::Edge>)
        if (code_domain::name_site_evidence(it, head)) ++stamped;
      continue;
    }
    // Built on first need, so a span whose items all have evidence never allocates the shared
    // text.
    if (!made) {
      cell = shared_evidence_cell(emitter);
      made = true;
    }
    it.cells.push_back(cell);
    ++stamped;
  }
  return stamped;
}

}  // namespace

graph::Cell shared_evidence_cell(std::string_view emitter) {
  code_domain::Evidence ev;
  ev.emitter = std::string(emitter);
  graph::Cell cell = code_domain::to_cell(ev);
  // The bytes move into a shared string, and the cell then refers to its whole range, 0 to size.
  auto text = std::make_shared<const std::string>(cell.payload.data.take());
  cell.payload.data = graph::CellData::piece(text, 0, text->size());
  return cell;
}

bool has_evidence(std::span<const graph::Cell> cells) {
  return graph::find_cell(cells, graph::CellType::EVIDENCE) != nullptr;
}
size_t place_namespace_containment(graph::FileParse& record) {
  std::unordered_map<graph::NodeId, uint32_t> rows;
  for (const graph::Node& n : record.nodes) {
    if (graph::kind_of(record.nav, n.id) != graph::NodeKind::PACKAGE) continue;
    // A package without a row is left out, so its edges stay unplaced; for a repeated id the first
    // row stays.
    if (auto p = graph::node_position(n.cells); p && p->row) rows.try_emplace(n.id, *p->row);
  }
  if (rows.empty()) return 0;
  size_t placed = 0;
  for (graph::Edge& e : record.edges) {
    if (e.category != graph::EdgeCategory::CONTAINS || has_evidence(e.cells)) continue;
    auto it = rows.find(e.to);
    if (it == rows.end()) continue;
    e.cells.push_back(code_domain::to_cell(code_domain::site_evidence(it->second)));
    ++placed;
  }
  return placed;
}

size_t stamp_evidence(std::span<graph::Edge> edges, std::string_view emitter) {
  return stamp_items(edges, emitter);
}
size_t stamp_evidence(std::span<graph::Node> nodes, std::string_view emitter) {
  return stamp_items(nodes, emitter);
}

}  // namespace vesk::engine::extract
