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

// What a plain scan of the writers' own form gives: a cell, or a sign to take the full parse.
struct PlainScan {
  bool plain = false;
  PositionCell cell;
};

// A whole number of at most ten digits, without a leading zero, below 2^32; advances at.
std::optional<uint32_t> plain_u32(std::string_view v, size_t& at) {
  size_t b = at;
  uint64_t x = 0;
  while (at < v.size() && v[at] >= '0' && v[at] <= '9') {
    if (at - b == 10) return std::nullopt;
    x = x * 10 + static_cast<uint64_t>(v[at] - '0');
    ++at;
  }
  size_t n = at - b;
  if (n == 0 || (n > 1 && v[b] == '0') || x > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(x);
}

// Every writer spells a position {"file":"<path>","start_line":N,"end_line":M} with no space;
// for that form with a printable ASCII path free of escapes, and rows below 2^32, the scan
// reads the same values the JSON parse does at a fraction of its cost. Any other text
// (escapes, other bytes, spacing, more keys, other numbers) is left to the parse.
PlainScan plain_position(std::string_view v) {
  constexpr std::string_view kFile = "{\"file\":\"";
  constexpr std::string_view kStart = "\",\"start_line\":";
  constexpr std::string_view kEnd = ",\"end_line\":";
  PlainScan out;
  if (!v.starts_with(kFile)) return out;
  size_t at = kFile.size();
  size_t b = at;
  while (at < v.size() && v[at] != '"') {
    unsigned char ch = static_cast<unsigned char>(v[at]);
    if (ch < 0x20 || ch > 0x7E || ch == '\\') return out;
    ++at;
  }
  std::string_view file = v.substr(b, at - b);
  if (v.substr(at, kStart.size()) != kStart) return out;
  at += kStart.size();
  auto start = plain_u32(v, at);
  if (!start || v.substr(at, kEnd.size()) != kEnd) return out;
  at += kEnd.size();
  auto end = plain_u32(v, at);
  if (!end || at + 1 != v.size() || v[at] != '}') return out;
  out.plain = true;
  out.cell = PositionCell{std::string(file), start, end};
  return out;
}

}  // namespace

std::optional<PositionCell> decode_position(const Cell& c) {
  if (c.kind != CellType::POSITION || c.payload.kind == PayloadKind::Bytes) return std::nullopt;
  if (auto scan = plain_position(c.payload.data.view()); scan.plain) return std::move(scan.cell);
  auto doc = nlohmann::json::parse(c.payload.data, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto f = doc.find("file");
  if (f == doc.end() || !f->is_string()) return std::nullopt;
  PositionCell p{f->get<std::string>(), std::nullopt, std::nullopt};
  if (auto s = doc.find("start_line"); s != doc.end()) p.start_row = u32_of(*s);
  if (auto e = doc.find("end_line"); e != doc.end()) p.end_row = u32_of(*e);
  return p;
}

std::optional<PositionCell> position_span(std::span<const Cell> cells) {
  for (const auto& c : cells) {
    auto p = decode_position(c);
    if (p && p->start_row && p->end_row) return p;
  }
  return std::nullopt;
}

std::optional<NodePosition> node_position(std::span<const Cell> cells) {
  for (const auto& c : cells) {
    auto p = decode_position(c);
    if (!p || p->file.empty()) continue;
    return NodePosition{std::move(p->file), p->start_row};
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
