// Function span tables, site anchoring and evidence stamping.
#include "vesk/parsers/code/extractors/anchoring.hpp"

#include <algorithm>
#include <set>
#include <type_traits>
#include <unordered_map>

#include "vesk/graph/json.hpp"
#include "vesk/code_domain/payload_cells.hpp"
#include "vesk/parsers/code/extractors/shared_helpers.hpp"

namespace vesk::parsers::code::extractors {

// Gives the zero-based row of a byte offset: the number of line feeds before it. The first call
// fills the index from the whole text and later calls only binary-search it, so the text must not
// change once `built` is set. For "a\nb\n" the starts are {2, 4}: offset 1, the line feed itself,
// is row 0 and offset 2 is row 1.
uint32_t line_of_offset(LineIndex& lines, uint64_t offset) {
  if (!lines.built) {
    const std::string_view t = lines.text;
    for (size_t at = t.find('\n'); at != std::string_view::npos; at = t.find('\n', at + 1))
      lines.starts.push_back(at + 1);
    lines.built = true;
  }
  // An offset past the end is answered as the end of the text, so it gives the last row.
  uint64_t end = std::min<uint64_t>(offset, lines.text.size());
  // Line feeds before `end` are the starts at or before it.
  auto n = static_cast<uint64_t>(std::upper_bound(lines.starts.begin(), lines.starts.end(), end) -
                                 lines.starts.begin());
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

// Same row as the indexed overload, but it recounts from the start of the text on each call, which
// costs more when one text is asked about many times.
uint32_t line_of_offset(std::string_view text, uint64_t offset) {
  size_t end = static_cast<size_t>(std::min<uint64_t>(offset, text.size()));
  auto n = static_cast<uint64_t>(std::count(text.begin(), text.begin() + end, '\n'));
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace vesk::parsers::code::extractors

namespace vesk::parsers::code::extractors::marker_swap {
namespace {

using graph::NodeKind;

constexpr NodeKind kFunctionKinds[] = {NodeKind::FUNCTION, NodeKind::METHOD};

graph::Cell site_cell(std::string_view path, uint32_t row) {
  code_domain::Evidence ev = code_domain::site_evidence(row);
  ev.file = std::string(path);
  return code_domain::to_cell(ev);
}

// Gives each item without an EVIDENCE cell a copy of one shared cell and returns how many items
// changed. A node that already has evidence stays as it is; an edge that has some goes to
// name_site_evidence and counts only if that reports true.
template <class T>
uint64_t stamp_items(std::span<T> items, const code_domain::Evidence& ev) {
  uint64_t n = 0;
  std::optional<graph::Cell> cell;
  for (auto& it : items) {
    if (graph::find_cell(it.cells, graph::CellType::EVIDENCE)) {
      if constexpr (std::is_same_v<T, graph::Edge>)
        if (code_domain::name_site_evidence(it, ev)) ++n;
      continue;
    }
    // Built at the first item that needs it, so a span that is already stamped serializes nothing.
    if (!cell) cell = code_domain::to_cell(ev);
    it.cells.push_back(*cell);
    ++n;
  }
  return n;
}

}  // namespace

// Has to agree with the HANDLED_BY kinds of enclosing_fn_edge: anchor_spans marks a site anchored
// once a function encloses it, even when no edge comes back, and such a site would get no module
// edge either.
bool is_handler_site_kind(NodeKind k) {
  switch (k) {
    case NodeKind::QUEUE_CONSUMER: case NodeKind::GRAPHQL_RESOLVER: case NodeKind::WS_HANDLER:
    case NodeKind::EVENT_HANDLER: case NodeKind::GRPC_SERVER: case NodeKind::RPC_PROCEDURE:
      return true;
    default:
      return false;
  }
}
bool is_caller_site_kind(NodeKind k) {
  switch (k) {
    case NodeKind::GRPC_CLIENT: case NodeKind::QUEUE_PRODUCER: case NodeKind::GRAPHQL_OPERATION:
    case NodeKind::WS_CLIENT: case NodeKind::EVENT_EMITTER: case NodeKind::RPC_CALL:
      return true;
    default:
      return false;
  }
}
bool is_queue_kind(NodeKind k) {
  return k == NodeKind::QUEUE_CONSUMER || k == NodeKind::QUEUE_PRODUCER;
}

AnchorCounts& AnchorCounts::operator+=(const AnchorCounts& o) {
  to_methods += o.to_methods;
  to_module += o.to_module;
  unanchored += o.unanchored;
  queue_to_methods += o.queue_to_methods;
  queue_to_module += o.queue_to_module;
  return *this;
}

// The first usable POSITION cell wins. A bytes payload, one that does not parse, or one whose end
// precedes its start is passed over and the search goes on.
std::optional<std::pair<uint32_t, uint32_t>> position_lines(const graph::Node& node) {
  for (const auto& c : node.cells) {
    if (c.kind != graph::CellType::POSITION || c.payload.kind == graph::PayloadKind::Bytes)
      continue;
    auto s = code_domain::Span::from_json(c.payload.data);
    if (!s || s->end_line < s->start_line) continue;
    return std::pair{s->start_line, s->end_line};
  }
  return std::nullopt;
}

SpanTable spans_of_kinds(std::span<const graph::Node> nodes, const graph::CodeNav& nav,
                         std::span<const NodeKind> kinds) {
  SpanTable out;
  for (const auto& n : nodes) {
    auto k = graph::kind_of(nav, n.id);
    if (!k || std::find(kinds.begin(), kinds.end(), *k) == kinds.end()) continue;
    if (auto lines = position_lines(n)) out.push_back({lines->first, lines->second, n.id});
  }
  // Latest start first, then the earliest end, so a nested span comes before the one around it;
  // enclosing_span relies on this order. Comparing the node id last puts equal entries side by
  // side for the unique below.
  std::stable_sort(out.begin(), out.end(), [](const SpanEntry& a, const SpanEntry& b) {
    if (a.start_line != b.start_line) return a.start_line > b.start_line;
    if (a.end_line != b.end_line) return a.end_line < b.end_line;
    return a.node < b.node;
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

SpanTable function_spans(std::span<const graph::Node> nodes, const graph::CodeNav& nav) {
  return spans_of_kinds(nodes, nav, kFunctionKinds);
}

// Both ends are inclusive and the first match wins, which is the innermost function in a table
// sorted by spans_of_kinds. With spans 20-30 and 10-50, row 25 gives the inner one and row 40
// falls through to the outer.
std::optional<graph::NodeId> enclosing_span(const SpanTable& table, uint32_t row) {
  for (const auto& e : table)
    if (e.start_line <= row && e.end_line >= row) return e.node;
  return std::nullopt;
}

graph::Cell location_json(std::string_view path, uint32_t row) {
  json::Writer w;
  w.begin_object().field("file", path).field("start_line", row).field("end_line", row).end_object();
  return graph::json_cell(graph::CellType::POSITION, w.take());
}

// Links each site to the functions around its markers, or to the module when there is none, and
// counts sites, not edges. The caller's `markers` come back sorted and without repeats.
AnchorCounts anchor_spans(graph::FileParse& file, std::string_view path, graph::NodeId module,
                          std::vector<SiteMarker>& markers) {
  // Most files hold no channel site: nothing to anchor, no span table to build.
  if (markers.empty()) return {};
  // Line order makes a node's first marker its lowest one, which later supplies the site's
  // POSITION and the evidence of its module edge.
  std::sort(markers.begin(), markers.end(), [](const SiteMarker& a, const SiteMarker& b) {
    return a.line != b.line ? a.line < b.line : a.node < b.node;
  });
  markers.erase(std::unique(markers.begin(), markers.end(),
                            [](const SiteMarker& a, const SiteMarker& b) {
                              return a.line == b.line && a.node == b.node;
                            }),
                markers.end());
  SpanTable table = function_spans(file.nodes, file.nav);
  std::set<EdgeKey> seen;
  // Seeded with the edges already in the file, so a link an extractor made is not added again.
  for (const auto& e : file.edges) seen.insert({e.from, e.to, e.category});

  struct Site {
    graph::NodeId node;
    uint32_t line;
    NodeKind kind;
    bool anchored = false;
  };
  std::vector<Site> sites;
  std::unordered_map<graph::NodeId, size_t> site_index;
  std::unordered_set<graph::NodeId> unanchored;
  for (const auto& m : markers) {
    auto k = graph::kind_of(file.nav, m.node);
    bool handler = k && is_handler_site_kind(*k);
    if (!k || (!handler && !is_caller_site_kind(*k))) {
      unanchored.insert(m.node);
      continue;
    }
    // Holds an index, not a pointer, because `sites` may reallocate as it grows.
    auto [it, fresh] = site_index.try_emplace(m.node, sites.size());
    if (fresh) sites.push_back({m.node, m.line, *k});
    // One enclosed marker is enough. With a function on rows 10-20 and markers at 5 and 12, the
    // site gets one function edge from row 12, no module edge, and POSITION row 5 if it had none.
    auto fn = enclosing_span(table, m.line);
    if (!fn) continue;
    // The edge cites this marker, not the site node's place: one node serves every site of
    // its channel, in this file and others.
    if (auto e = enclosing_fn_edge(*k, m.node, *fn))
      push_edge_once(seen, file, std::move(*e).with_cell(site_cell(path, m.line)));
    sites[it->second].anchored = true;
  }

  // Sites an extractor already linked to a function count as anchored.
  std::unordered_set<graph::NodeId> linked;
  for (const auto& e : file.edges) {
    if (e.category == graph::EdgeCategory::USES) linked.insert(e.to);
    else if (e.category == graph::EdgeCategory::HANDLED_BY) linked.insert(e.from);
  }
  AnchorCounts counts;
  for (const auto& s : sites) {
    // The site's node may be absent from this file's nodes; its edges and counts are still
    // handled.
    auto node = std::find_if(file.nodes.begin(), file.nodes.end(),
                             [&](const graph::Node& n) { return n.id == s.node; });
    if (node != file.nodes.end() && !graph::find_cell(node->cells, graph::CellType::POSITION))
      node->cells.push_back(location_json(path, s.line));
    bool queue = is_queue_kind(s.kind);
    if (s.anchored || linked.contains(s.node)) {
      ++counts.to_methods;
      if (queue) ++counts.queue_to_methods;
      continue;
    }
    push_edge_once(seen, file,
                   graph::Edge{module, s.node, graph::EdgeCategory::CONTAINS,
                               graph::Confidence::Medium, {}}
                       .with_cell(site_cell(path, s.line)));
    ++counts.to_module;
    if (queue) ++counts.queue_to_module;
  }
  // Counts distinct nodes, however many markers each had.
  counts.unanchored = unanchored.size();
  return counts;
}

uint64_t stamp_evidence_with(std::span<graph::Edge> edges, const code_domain::Evidence& ev) {
  return stamp_items(edges, ev);
}
uint64_t stamp_evidence_with(std::span<graph::Node> nodes, const code_domain::Evidence& ev) {
  return stamp_items(nodes, ev);
}

}  // namespace vesk::parsers::code::extractors::marker_swap

namespace vesk::parsers::code::extractors::eventbus {

// Kind and qname prefix must both match: an EVENT_HANDLER named "event_emit:x" is left out, as is
// an id without a qname.
std::unordered_set<graph::NodeId> event_ids(const graph::CodeNav& nav) {
  std::unordered_set<graph::NodeId> out;
  for (const auto& [id, kind] : nav.kinds) {
    const std::string* q = graph::qname_of(nav, id);
    if (!q) continue;
    if ((kind == graph::NodeKind::EVENT_HANDLER && q->starts_with("event_handle:")) ||
        (kind == graph::NodeKind::EVENT_EMITTER && q->starts_with("event_emit:")))
      out.insert(id);
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::eventbus
