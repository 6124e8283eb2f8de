// nodes_json, edges_json and the standalone parse export, written row by row.
#include "core/exports.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::py {
namespace {

using graph::CellType;
using graph::PayloadKind;

void put_u64(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void put_quoted(std::string& out, std::string_view s) {
  out += '"';
  json::escape_into(out, s);
  out += '"';
}

std::optional<uint32_t> u32_field(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v <= UINT32_MAX) return static_cast<uint32_t>(v);
    return std::nullopt;
  }
  auto v = it->get<int64_t>();
  if (v >= 0 && v <= int64_t{UINT32_MAX}) return static_cast<uint32_t>(v);
  return std::nullopt;
}

}  // namespace

// POSITION is decoded as JSON so the path comes out once-escaped: a path holding a quote or a
// backslash must not be escaped twice, nor cut at its first quote.
std::optional<NodeSpan> node_span(std::span<const graph::Cell> cells) {
  for (const auto& c : cells) {
    if (c.kind != CellType::POSITION || c.payload.kind == PayloadKind::Bytes) continue;
    auto doc = nlohmann::json::parse(c.payload.data, nullptr, false);
    if (!doc.is_object()) continue;
    auto f = doc.find("file");
    if (f == doc.end() || !f->is_string()) continue;
    auto start = u32_field(doc, "start_line");
    auto end = u32_field(doc, "end_line");
    if (!start || !end) continue;
    return NodeSpan{f->get<std::string>(), *start, *end};
  }
  return std::nullopt;
}

NodesJson nodes_json(const graph::Graph& g, const std::unordered_set<graph::NodeId>& live) {
  NodesJson r;
  std::string& out = r.text;
  out.reserve(graph::node_count(g) * 200 + 2);
  out += '[';
  for (const auto& repo : g.repos) {
    for (const auto& n : repo.nodes) {
      if (r.rows++ > 0) out += ',';
      auto kind = graph::kind_of(repo.nav, n.id);
      const std::string* name = graph::name_of(repo.nav, n.id);
      const std::string* qname = graph::qname_of(repo.nav, n.id);
      out += "{\"id\":";
      put_u64(out, n.id);
      out += ",\"kind\":";
      put_u64(out, graph::id(kind.value_or(graph::NodeKind{})));
      out += ",\"name\":";
      put_quoted(out, name ? *name : std::string());
      out += ",\"qname\":";
      put_quoted(out, qname ? *qname : std::string());
      out += ",\"confidence\":\"";
      out += graph::confidence_name(n.confidence);
      out += '"';
      if (auto span = node_span(n.cells)) {
        out += ",\"path\":";
        put_quoted(out, span->file);
        out += ",\"start_line\":";
        put_u64(out, uint64_t{span->start} + 1);
        out += ",\"end_line\":";
        put_u64(out, uint64_t{span->end} + 1);
      } else {
        out += ",\"path\":null,\"start_line\":null,\"end_line\":null";
      }
      auto roles = graph::node_roles(kind, n.cells);
      out += ",\"roles\":[";
      for (size_t i = 0; i < roles.size(); ++i) {
        if (i) out += ',';
        put_quoted(out, graph::node_kind_name(roles[i]));
      }
      out += "],\"entry\":";
      out += code_domain::is_entry(kind, name ? std::string_view(*name) : std::string_view(), roles) ? "true" : "false";
      bool is_live = !live.empty() && live.contains(n.id);
      r.live += is_live;
      out += ",\"live\":";
      out += is_live ? "true" : "false";
      out += '}';
    }
  }
  out += ']';
  return r;
}

std::string edges_json(const graph::Graph& g) {
  std::string out;
  out.reserve(graph::edge_count(g) * 64 + 2);
  out += '[';
  bool first = true;
  graph::for_each_edge(g, [&](const graph::Edge& e) {
    if (!first) out += ',';
    first = false;
    out += "{\"from\":";
    put_u64(out, e.from);
    out += ",\"to\":";
    put_u64(out, e.to);
    out += ",\"category\":";
    put_u64(out, graph::id(e.category));
    out += '}';
  });
  out += ']';
  return out;
}

std::string parse_nodes_json(const graph::FileParse& fp) {
  std::string out;
  out.reserve(fp.nodes.size() * 120 + 2);
  out += '[';
  for (size_t i = 0; i < fp.nodes.size(); ++i) {
    const auto& n = fp.nodes[i];
    if (i) out += ',';
    const std::string* name = graph::name_of(fp.nav, n.id);
    const std::string* qname = graph::qname_of(fp.nav, n.id);
    out += "{\"id\":";
    put_u64(out, n.id);
    out += ",\"kind\":";
    put_u64(out, graph::id(graph::kind_of(fp.nav, n.id).value_or(graph::NodeKind{})));
    out += ",\"name\":";
    put_quoted(out, name ? *name : std::string());
    out += ",\"qname\":";
    put_quoted(out, qname ? *qname : std::string());
    out += ",\"confidence\":\"";
    out += graph::confidence_name(n.confidence);
    out += "\"}";
  }
  out += ']';
  return out;
}

std::vector<std::pair<uint32_t, std::string>> node_cells(const graph::Graph& g, graph::NodeId nid) {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const auto& repo : g.repos) {
    for (const auto& n : repo.nodes) {
      if (n.id != nid) continue;
      for (const auto& c : n.cells)
        out.emplace_back(graph::id(c.kind), c.payload.kind == PayloadKind::Bytes ? std::string() : c.payload.data);
      return out;
    }
  }
  return out;
}

}  // namespace vesk::py
