// Reading a node's place in the source: POSITION first, then the site of a route or
// endpoint hit (whose "line" is 1-based).
#include <nlohmann/json.hpp>

#include "vesk/graph/model.hpp"

namespace vesk::graph {
namespace {

// A whole number in [0, 2^32) or nothing.
std::optional<uint32_t> u32_of(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    auto x = v.get<uint64_t>();
    if (x <= UINT32_MAX) return static_cast<uint32_t>(x);
  } else if (v.is_number_integer()) {
    auto x = v.get<int64_t>();
    if (x >= 0 && x <= int64_t{UINT32_MAX}) return static_cast<uint32_t>(x);
  }
  return std::nullopt;
}

std::optional<NodePosition> site_of(const Cell& c) {
  if (c.payload.kind == PayloadKind::Bytes) return std::nullopt;
  auto doc = nlohmann::json::parse(c.payload.data, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto f = doc.find("file");
  if (f == doc.end() || !f->is_string() || f->get_ref<const std::string&>().empty())
    return std::nullopt;
  NodePosition p{f->get<std::string>(), std::nullopt};
  if (auto l = doc.find("line"); l != doc.end() && l->is_number_integer()) {
    int64_t line = l->is_number_unsigned() ? static_cast<int64_t>(l->get<uint64_t>())
                                           : l->get<int64_t>();
    if (line >= 1 && line - 1 <= int64_t{UINT32_MAX}) p.row = static_cast<uint32_t>(line - 1);
  }
  return p;
}

}  // namespace

std::optional<NodePosition> node_position(std::span<const Cell> cells) {
  for (const auto& c : cells) {
    if (c.kind != CellType::POSITION || c.payload.kind == PayloadKind::Bytes) continue;
    auto doc = nlohmann::json::parse(c.payload.data, nullptr, false);
    if (!doc.is_object()) continue;
    auto f = doc.find("file");
    if (f == doc.end() || !f->is_string() || f->get_ref<const std::string&>().empty()) continue;
    NodePosition p{f->get<std::string>(), std::nullopt};
    if (auto s = doc.find("start_line"); s != doc.end()) p.row = u32_of(*s);
    return p;
  }
  return site_position(cells);
}

std::optional<NodePosition> site_position(std::span<const Cell> cells) {
  for (CellType t : {CellType::ENDPOINT_HIT, CellType::ROUTE_METHOD}) {
    if (const Cell* c = find_cell(cells, t)) {
      if (auto p = site_of(*c)) return p;
    }
  }
  return std::nullopt;
}

}  // namespace vesk::graph
