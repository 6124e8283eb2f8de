// Evidence stamping shared by the code job, document parses, graph builds and resolver rows.
#include "extract/stamp.hpp"

#include <memory>
#include <string>

#include "vesk/code_domain/evidence.hpp"

namespace vesk::engine::extract {
namespace {

template <class T>
size_t stamp_items(std::span<T> items, std::string_view emitter) {
  size_t stamped = 0;
  graph::Cell cell;
  bool made = false;
  for (auto& it : items) {
    if (has_evidence(it.cells)) continue;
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
  auto text = std::make_shared<const std::string>(cell.payload.data.take());
  cell.payload.data = graph::CellData::piece(text, 0, text->size());
  return cell;
}

bool has_evidence(std::span<const graph::Cell> cells) {
  return graph::find_cell(cells, graph::CellType::EVIDENCE) != nullptr;
}
size_t stamp_evidence(std::span<graph::Edge> edges, std::string_view emitter) {
  return stamp_items(edges, emitter);
}
size_t stamp_evidence(std::span<graph::Node> nodes, std::string_view emitter) {
  return stamp_items(nodes, emitter);
}

}  // namespace vesk::engine::extract
