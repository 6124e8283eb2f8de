// Located rows: a node's names, kind, file and 1-based line, with the fallbacks for routes
// and endpoints that carry no position of their own, and the site of an edge.
#include <cstdio>
#include <limits>
#include <mutex>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/answers.hpp"

namespace vesk::engine::answers {
namespace {

using graph::NodeKind;

// Each fallback line is printed once per process: it tells that some node needed it, not
// how many did.
void note_fallback(std::once_flag& flag, const char* source, std::string_view qname) {
  std::call_once(flag, [&] {
    std::fprintf(stderr, "[locate] http span fallback fired: source=%s node=%.*s\n", source,
                 int(qname.size()), qname.data());
  });
}
std::once_flag g_cell_line, g_handled_line;

std::optional<uint32_t> node_row(const AnswerGraph& a, NodeId id) {
  auto r = graph::row_of(a.view, id);
  if (!r || *r >= a.view.graph_rows) return std::nullopt;
  return r;
}

}  // namespace

std::optional<NodeLocation> position_of(std::span<const graph::Cell> cells) {
  for (const graph::Cell& c : cells) {
    if (c.kind != graph::CellType::POSITION || c.payload.kind == graph::PayloadKind::Bytes) continue;
    auto p = graph::decode_position(c);
    if (!p) continue;
    NodeLocation loc{p->file, std::nullopt};
    if (p->start_row) loc.line = int64_t(*p->start_row);
    return loc;
  }
  return std::nullopt;
}

std::optional<NodeLocation> http_span_of(std::span<const graph::Cell> cells) {
  auto s = graph::site_position(cells);
  if (!s || s->file.empty()) return std::nullopt;
  NodeLocation loc{s->file, std::nullopt};
  if (s->row) loc.line = int64_t(*s->row);
  return loc;
}

namespace {

// locate of the node record at `row`.
std::optional<NodeLocation> locate_row(const AnswerGraph& a, std::optional<uint32_t> row) {
  if (!row) return std::nullopt;
  const auto& v = a.view;
  const NodeKind kind = v.kind[*row];
  // The view decoded each node's position once; routes and endpoints take the chain below.
  if (kind != NodeKind::ROUTE && kind != NodeKind::ENDPOINT && v.site_path[*row] != graph::kNone) {
    NodeLocation loc{std::string(graph::path_text(v, v.site_path[*row])), std::nullopt};
    if (v.site_row[*row] != graph::kNone) loc.line = int64_t(v.site_row[*row]);
    return loc;
  }
  auto cells = graph::cells_of(v, *row);
  if (auto p = position_of(cells)) return p;
  if (kind != NodeKind::ROUTE && kind != NodeKind::ENDPOINT) return std::nullopt;
  if (auto s = http_span_of(cells)) {
    note_fallback(g_cell_line, "cell", v.qname[*row]);
    return s;
  }
  if (kind != NodeKind::ROUTE) return std::nullopt;
  // Only the route's own repository's edges: a handler is declared beside its route.
  const uint32_t repo = v.repo[*row];
  if (repo == graph::kNone || repo + 1 >= a.index.repo_edges.size()) return std::nullopt;
  const uint32_t lo = a.index.repo_edges[repo], hi = a.index.repo_edges[repo + 1];
  for (const auto& e : graph::out_edges(v, *row, graph::EdgeCategory::HANDLED_BY)) {
    if (e.edge < lo || e.edge >= hi || e.neighbour >= v.graph_rows) continue;
    if (auto p = position_of(graph::cells_of(v, e.neighbour))) {
      note_fallback(g_handled_line, "handled_by", v.qname[*row]);
      return p;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<NodeLocation> locate(const AnswerGraph& a, NodeId id) { return locate_row(a, node_row(a, id)); }

std::optional<std::string> file_of(const AnswerGraph& a, NodeId id) {
  auto loc = locate(a, id);
  if (!loc) return std::nullopt;
  return std::move(loc->file);
}

namespace {

// The label of `id`, whose node record (if any) is at `row`.
LocatedNode label_of(const AnswerGraph& a, NodeId id, std::optional<uint32_t> row) {
  LocatedNode n;
  n.id = id;
  const uint32_t repo = row ? a.view.repo[*row] : graph::kNone;
  if (!row || repo >= a.graph.repos.size() || !a.graph.repos[repo].nav.qnames.contains(id)) {
    n.qname = "(unknown:" + std::to_string(id) + ")";
    n.kind = "UNKNOWN";
    return n;
  }
  n.qname = a.view.qname[*row];
  n.name = a.view.name[*row];
  n.kind = a.view.kind[*row] == NodeKind{} ? "UNKNOWN" : std::string(graph::node_kind_name(a.view.kind[*row]));
  if (auto loc = locate_row(a, row)) {
    n.file = std::move(loc->file);
    if (loc->line)
      n.line = *loc->line == std::numeric_limits<int64_t>::max() ? *loc->line : *loc->line + 1;
  }
  return n;
}

}  // namespace

LocatedNode node_label(const AnswerGraph& a, NodeId id) { return label_of(a, id, node_row(a, id)); }

LocatedNode node_label_at(const AnswerGraph& a, uint32_t row) {
  return label_of(a, a.view.ids[row], row < a.view.graph_rows ? std::optional<uint32_t>(row) : std::nullopt);
}

std::optional<EdgeSite> evidence_site(const AnswerGraph& a, const graph::Edge& e) {
  auto ev = code_domain::evidence_of(e.cells);
  if (!ev) return std::nullopt;
  if (ev->line) {
    EdgeSite s;
    s.line = int64_t(*ev->line) + 1;
    if (ev->file) {
      s.file = *ev->file;
    } else if (auto f = file_of(a, e.from)) {
      s.file = std::move(*f);
    } else {
      return std::nullopt;
    }
    return s;
  }
  if (!ev->file) return std::nullopt;
  return EdgeSite{*ev->file, std::nullopt};
}

}  // namespace vesk::engine::answers
