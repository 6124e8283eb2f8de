// Reading a node's place in the source: POSITION first, then the site of a route or
// endpoint hit (whose "line" is 1-based).
#include <nlohmann/json.hpp>

#include "vesk/graph/model.hpp"
#include "vesk/graph/text.hpp"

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

// The digits of a JSON whole number at `i` up to `stop`, as written by the parsers: no sign,
// no leading zero, under 2^32. False for anything else, which the full reader then judges.
bool plain_u32(std::string_view s, size_t& i, char stop, uint32_t& out) {
  size_t start = i;
  uint64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 10) v = v * 10 + uint64_t(s[i++] - '0');
  size_t n = i - start;
  if (n == 0 || (n > 1 && s[start] == '0') || v > UINT32_MAX || i >= s.size() || s[i] != stop)
    return false;
  ++i;
  out = static_cast<uint32_t>(v);
  return true;
}

// A file name the canonical spellings take as written: no escape, no control byte, valid UTF-8.
bool plain_file(std::string_view file) {
  for (char c : file)
    if (c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
  return text::valid_utf8(file);
}

// The one spelling the parsers write, {"file":"F","start_line":A,"end_line":B} with F free
// of escapes and control bytes and valid UTF-8, read without building a document: on it
// the full reader gives the same answer. Any other text gives none here.
struct CanonicalView {
  std::string_view file;
  uint32_t start = 0, end = 0;
};

std::optional<CanonicalView> canonical_view(std::string_view s) {
  constexpr std::string_view kHead = "{\"file\":\"", kStart = "\",\"start_line\":",
                             kEnd = ",\"end_line\":";
  if (!s.starts_with(kHead)) return std::nullopt;
  size_t i = kHead.size();
  size_t close = s.find('"', i);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view file = s.substr(i, close - i);
  if (!plain_file(file)) return std::nullopt;
  i = close;
  if (s.substr(i, kStart.size()) != kStart) return std::nullopt;
  i += kStart.size();
  uint32_t start = 0, end = 0;
  if (!plain_u32(s, i, ',', start)) return std::nullopt;
  --i;
  if (s.substr(i, kEnd.size()) != kEnd) return std::nullopt;
  i += kEnd.size();
  if (!plain_u32(s, i, '}', end) || i != s.size()) return std::nullopt;
  return CanonicalView{file, start, end};
}

std::optional<PositionCell> canonical_position(std::string_view s) {
  auto v = canonical_view(s);
  if (v) return PositionCell{std::string(v->file), v->start, v->end};
  // The spelling of nodes placed by their file alone, {"file":"F"}.
  constexpr std::string_view kHead = "{\"file\":\"", kTail = "\"}";
  if (s.size() < kHead.size() + kTail.size() || !s.starts_with(kHead) || !s.ends_with(kTail))
    return std::nullopt;
  std::string_view file = s.substr(kHead.size(), s.size() - kHead.size() - kTail.size());
  if (!plain_file(file)) return std::nullopt;
  return PositionCell{std::string(file), std::nullopt, std::nullopt};
}

// The Terraform parser's text spelling "{file}:{first}-{last}" with 1-based rows.
std::optional<PositionCell> file_rows_position(std::string_view s) {
  const size_t colon = s.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  size_t i = colon + 1;
  uint32_t first = 0, last = 0;
  if (!plain_u32(s, i, '-', first)) return std::nullopt;
  std::string rest(s.substr(i));
  rest += '\n';
  size_t j = 0;
  if (!plain_u32(rest, j, '\n', last) || j != rest.size() || first == 0 || last < first) return std::nullopt;
  return PositionCell{std::string(s.substr(0, colon)), first - 1, last - 1};
}

}  // namespace

std::optional<PositionCell> decode_position(const Cell& c) {
  if (c.kind != CellType::POSITION || c.payload.kind == PayloadKind::Bytes) return std::nullopt;
  if (auto p = canonical_position(c.payload.data)) return p;
  auto doc = nlohmann::json::parse(c.payload.data, nullptr, false);
  if (doc.is_discarded() && c.payload.kind == PayloadKind::Text) return file_rows_position(c.payload.data);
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

std::optional<PositionCellView> position_in_place(const Cell& c) {
  if (c.kind != CellType::POSITION || c.payload.kind == PayloadKind::Bytes) return std::nullopt;
  auto v = canonical_view(c.payload.data);
  if (!v) return std::nullopt;
  return PositionCellView{v->file, v->start, v->end};
}

std::optional<NodePositionView> node_position_in_place(std::span<const Cell> cells) {
  // The same walk as node_position: cells that are no POSITION, or one with an empty file,
  // are passed over; the first POSITION that names a file decides.
  for (const auto& c : cells) {
    if (c.kind != CellType::POSITION || c.payload.kind == PayloadKind::Bytes) continue;
    auto v = position_in_place(c);
    if (!v) return std::nullopt;
    if (v->file.empty()) continue;
    return NodePositionView{v->file, v->start_row};
  }
  return std::nullopt;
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
