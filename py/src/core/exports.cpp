// nodes_json, edges_json and the standalone parse export, written row by row.
#include "core/exports.hpp"

#include <charconv>
#include <limits>

#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::py {
namespace {

using graph::CellType;
using graph::PayloadKind;

// The longest uint64_t has 20 digits, so the 24-byte buffer holds any value and the error code of
// to_chars needs no check. No terminator is written; r.ptr marks the end.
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

}  // namespace

NodesJson nodes_json(const graph::GraphView& v, const std::unordered_set<graph::NodeId>& live) {
  // An empty Graph fills the repository side of the answer inputs. Both locals only have to last
  // through the call below, since the result holds its own text.
  const graph::Graph none;
  const engine::answers::AnswerIndex index = engine::answers::answer_index(none, v);
  return nodes_json({none, v, index, engine::answers::no_projection()}, live);
}

NodesJson nodes_json(const engine::answers::AnswerGraph& a, const std::unordered_set<graph::NodeId>& live) {
  const graph::GraphView& v = a.view;
  NodesJson r;
  std::string& out = r.text;
  // A size guess to limit regrowth, not a bound. Widening to size_t first matters: in 32 bits the
  // product would wrap above about 21 million rows.
  out.reserve(size_t{v.graph_rows} * 200 + 2);
  out += '[';
  for (uint32_t i = 0; i < v.graph_rows; ++i) {
    if (r.rows++ > 0) out += ',';
    graph::NodeKind kind = v.kind[i];
    // A zero kind is still written as 0, but the role and entry tests get an empty optional, so
    // they can tell "no kind" from a real one.
    std::optional<graph::NodeKind> known;
    if (kind != graph::NodeKind{}) known = kind;
    out += "{\"id\":";
    put_u64(out, v.ids[i]);
    out += ",\"kind\":";
    put_u64(out, graph::id(kind));
    out += ",\"name\":";
    put_quoted(out, v.name[i]);
    out += ",\"qname\":";
    put_quoted(out, v.qname[i]);
    out += ",\"confidence\":\"";
    out += graph::confidence_name(v.confidence[i]);
    out += '"';
    // The node's own span wins over the lookup. Stored lines count from 0 and written ones from 1,
    // so a span of 0 to 4 reads 1 to 5.
    if (v.span_path[i] != graph::kNone) {
      out += ",\"path\":";
      put_quoted(out, graph::path_text(v, v.span_path[i]));
      out += ",\"start_line\":";
      put_u64(out, uint64_t{v.span_start[i]} + 1);
      out += ",\"end_line\":";
      put_u64(out, uint64_t{v.span_end[i]} + 1);
    } else if (auto loc = engine::answers::locate(a, v.ids[i])) {
      out += ",\"path\":";
      put_quoted(out, loc->file);
      // A negative line would turn into a huge number in the unsigned cast, so it is refused here.
      // The file is still written then, with null lines. A line of 41 gives 42 as both first and
      // last.
      if (loc->line && *loc->line >= 0 && *loc->line < std::numeric_limits<int64_t>::max()) {
        const uint64_t line = uint64_t(*loc->line) + 1;
        out += ",\"start_line\":";
        put_u64(out, line);
        out += ",\"end_line\":";
        put_u64(out, line);
      } else {
        out += ",\"start_line\":null,\"end_line\":null";
      }
    } else {
      out += ",\"path\":null,\"start_line\":null,\"end_line\":null";
    }
    auto cells = graph::cells_of(v, i);
    auto roles = graph::node_roles(known, cells);
    out += ",\"roles\":[";
    for (size_t k = 0; k < roles.size(); ++k) {
      if (k) out += ',';
      put_quoted(out, graph::node_kind_name(roles[k]));
    }
    out += "],\"entry\":";
    out += code_domain::is_entry(known, v.name[i], roles) ? "true" : "false";
    bool is_live = !live.empty() && live.contains(v.ids[i]);
    // Counts rows written as live, not the size of the set: an id in the set without a row in the
    // view adds nothing.
    r.live += is_live;
    out += ",\"live\":";
    out += is_live ? "true" : "false";
    out += '}';
  }
  out += ']';
  return r;
}

std::string edges_json(const graph::Graph& g) {
  std::string out;
  out.reserve(graph::edge_count(g) * 64 + 2);
  out += '[';
  // The edge walk passes no index, so a flag decides where commas go.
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
    // A node without a recorded kind is written as 0, as in nodes_json.
    put_u64(out, graph::id(graph::kind_of(fp.nav, n.id).value_or(graph::NodeKind{})));
    out += ",\"name\":";
    // The lookup gives null for an unnamed node, which is written as "". The temporary string
    // lives until put_quoted returns, so the view passed to it stays valid.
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

std::vector<std::pair<uint32_t, std::string>> node_cells(const graph::GraphView& v,
                                                         graph::NodeId nid) {
  std::vector<std::pair<uint32_t, std::string>> out;
  auto row = graph::row_of(v, nid);
  // An unknown id and a node without cells both give an empty list; callers can't tell them apart
  // here.
  if (!row) return out;
  // A bytes cell keeps its entry, with its type id and an empty text, so the list still shows that
  // the cell exists.
  for (const auto& c : graph::cells_of(v, *row))
    out.emplace_back(graph::id(c.kind),
                     c.payload.kind == PayloadKind::Bytes ? std::string() : c.payload.data.str());
  return out;
}

}  // namespace vesk::py
