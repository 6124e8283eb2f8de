// Forbidden edges between two scopes and forbidden cycles inside one: the node set of a scope,
// the evidence row of an edge, and the violations of one rule.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "check/context.hpp"
#include "vesk/activation/structure.hpp"
#include "vesk/engine/why.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::check {
namespace {

using parsers::code::RuleForbidEdge;
using parsers::code::RuleNoCycle;

using EdgeKey = std::tuple<std::optional<std::string>, graph::NodeId, graph::NodeId, uint32_t, std::optional<uint32_t>>;

EdgeKey edge_key(const graph::Edge& e, const std::optional<code_domain::Evidence>& ev) {
  return {ev ? ev->file : std::nullopt, e.from, e.to, graph::id(e.category), ev ? ev->line : std::nullopt};
}

Violation violation(const DeclaredRule& rule, std::string_view kind, std::string tier, uint64_t count,
                    std::vector<ViolationEvidence> rows) {
  if (rows.size() > MAX_EVIDENCE) rows.resize(MAX_EVIDENCE);
  return Violation{rule.id, std::string(kind), rule.decl, "VIOLATION", std::move(tier), count, std::move(rows)};
}

Outcome forbid_edge(CheckContext& c, const DeclaredRule& rule, const RuleForbidEdge& f, std::vector<uint32_t> cats) {
  auto rows = forbidden_rows(c, f, std::move(cats));
  if (!rows) return rows.error();
  std::vector<Violation> out;
  if (rows->empty()) return out;
  const uint64_t count = rows->size();
  std::string tier = rows->front().tier;
  out.push_back(violation(rule, "forbid_edge", std::move(tier), count, std::move(*rows)));
  return out;
}

Outcome no_cycle(CheckContext& c, const DeclaredRule& rule, const RuleNoCycle& nc, const std::vector<uint32_t>& cats) {
  auto projected = project_cycles(c, nc, cats);
  if (!projected) return projected.error();
  const CycleProjection& p = *projected;
  auto hop_row = [&](const CycleProjection::Hop& hop, graph::NodeId from, uint32_t category, graph::NodeId to) {
    graph::Edge import_edge;
    const graph::Edge* edge = hop.edge;
    std::optional<code_domain::Evidence> ev;
    if (edge) {
      ev = code_domain::evidence_of(edge->cells);
    } else {
      import_edge.from = from, import_edge.to = to, import_edge.category = graph::EdgeCategory::IMPORTS;
      import_edge.confidence = graph::Confidence(p.imports->edges[hop.import].confidence);
      edge = &import_edge;
      ev = p.imports->evidence[hop.import];
    }
    why::TierNote t = why::explain_tier(ev, *edge);
    return evidence_row(c, from, category, to, ev, std::move(t.tier), std::move(t.note));
  };
  std::vector<std::pair<std::string, Violation>> found;
  for (const auto& comp : activation::algo::cycles::strongly_connected(p.ix)) {
    std::vector<std::pair<std::string, graph::NodeId>> members;
    for (uint64_t id : comp) members.emplace_back(qname_of(c, id), id);
    std::sort(members.begin(), members.end());
    std::vector<ViolationEvidence> rows;
    bool heuristic = false;
    for (const auto& h : activation::algo::cycles::cycle_through(p.ix, comp, members.front().second)) {
      auto it = p.hops.find({h.from, h.category, h.to});
      ViolationEvidence row = it != p.hops.end()
                                  ? hop_row(it->second, h.from, h.category, h.to)
                                  : evidence_row(c, h.from, h.category, h.to, std::nullopt, "derived", "no evidence recorded");
      heuristic = heuristic || row.tier == "heuristic";
      rows.push_back(std::move(row));
    }
    found.emplace_back(members.front().first,
                       violation(rule, "no_cycle", heuristic ? "heuristic" : "derived", comp.size(), std::move(rows)));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<Violation> out;
  for (auto& [key, vio] : found) out.push_back(std::move(vio));
  return out;
}

}  // namespace

std::expected<std::vector<ViolationEvidence>, std::string> forbidden_rows(CheckContext& c, const RuleForbidEdge& f,
                                                                          std::vector<uint32_t> cats) {
  if (cats.empty()) cats = default_rule_categories();
  auto from = scope_nodes(c, f.from, "from");
  if (!from) return std::unexpected(from.error());
  auto to = scope_nodes(c, f.to, "to");
  if (!to) return std::unexpected(to.error());
  const std::unordered_set<graph::NodeId>& from_set = **from;
  const std::unordered_set<graph::NodeId>& to_set = **to;
  const graph::GraphView& v = c.a->view;
  // Only edges out of the from scope can match: gathered from its rows, then taken in edge order.
  std::vector<uint32_t> candidates;
  for (graph::NodeId id : from_set)
    if (auto row = graph::row_of(v, id))
      for (const graph::ViewEdge& out : graph::out_edges(v, *row))
        if (std::find(cats.begin(), cats.end(), graph::id(out.category)) != cats.end()) candidates.push_back(out.edge);
  std::sort(candidates.begin(), candidates.end());
  std::set<EdgeKey> seen;
  std::vector<ViolationEvidence> rows;
  for (uint32_t e : candidates) {
    const graph::Edge& edge = *v.edges[e];
    if (!from_set.contains(edge.from) || !to_set.contains(edge.to)) continue;
    auto ev = code_domain::evidence_of(edge.cells);
    if (!seen.insert(edge_key(edge, ev)).second) continue;
    why::TierNote t = why::explain_tier(ev, edge);
    rows.push_back(evidence_row(c, edge.from, graph::id(edge.category), edge.to, ev, std::move(t.tier), std::move(t.note)));
  }
  std::stable_sort(rows.begin(), rows.end(), rule_row_less);
  return rows;
}

std::expected<CycleProjection, std::string> project_cycles(CheckContext& c, const RuleNoCycle& nc,
                                                           const std::vector<uint32_t>& cats) {
  const std::unordered_set<graph::NodeId>* scope = nullptr;
  if (nc.scope) {
    auto s = scope_nodes(c, *nc.scope, "no_cycle");
    if (!s) return std::unexpected(s.error());
    scope = *s;
  }
  CycleProjection p;
  std::vector<uint64_t> nodes;
  std::unordered_set<uint64_t> listed;
  std::vector<activation::algo::EdgeRef> edges;
  // Vertices in first-seen order; the first edge of each hop keeps its evidence for the witness.
  auto keep = [&](graph::NodeId from, graph::NodeId to, uint32_t category, graph::Confidence confidence,
                  CycleProjection::Hop hop) {
    if (scope && (!scope->contains(from) || !scope->contains(to))) return;
    for (graph::NodeId n : {from, to})
      if (listed.insert(n).second) nodes.push_back(n);
    edges.push_back({from, to, category, uint8_t(confidence)});
    p.hops.try_emplace(std::tuple{from, category, to}, hop);
  };
  const uint32_t imports = graph::id(graph::EdgeCategory::IMPORTS);
  if (cats.empty() || (cats.size() == 1 && cats[0] == imports)) {
    p.imports = group_import_graph(c.a->view);
    for (size_t i = 0; i < p.imports->edges.size(); ++i)
      keep(p.imports->edges[i].from, p.imports->edges[i].to, imports, graph::Confidence(p.imports->edges[i].confidence),
           {nullptr, i});
  } else {
    const graph::GraphView& v = c.a->view;
    for (uint32_t e = 0; e < v.edges.size(); ++e) {
      const graph::Edge& edge = *v.edges[e];
      if (std::find(cats.begin(), cats.end(), graph::id(edge.category)) == cats.end()) continue;
      keep(edge.from, edge.to, graph::id(edge.category), edge.confidence, {&edge, 0});
    }
  }
  p.ix = activation::algo::build_adjacency(nodes, edges, activation::algo::CategoryFilter::every());
  return p;
}

const std::string& qname_of(CheckContext& c, graph::NodeId id) {
  if (auto it = c.qnames.find(id); it != c.qnames.end()) return it->second;
  return c.qnames.emplace(id, answers::node_label(*c.a, id).qname).first->second;
}

std::expected<const std::unordered_set<graph::NodeId>*, std::string> scope_nodes(CheckContext& c,
                                                                                const std::string& scope,
                                                                                std::string_view label) {
  auto it = c.scopes.find(scope);
  if (it == c.scopes.end()) {
    std::unordered_set<graph::NodeId> set;
    for (const auto& [id, file] : c.files) {
      if (file && answers::path_in_scope(*file, scope)) {
        set.insert(id);
        continue;
      }
      if (auto p = c.project_paths.find(id); p != c.project_paths.end() && answers::path_in_scope(p->second, scope))
        set.insert(id);
    }
    it = c.scopes.emplace(scope, std::move(set)).first;
  }
  if (it->second.empty())
    return std::unexpected(std::string(label) + " scope `" + scope +
                           "` matches no located node (no file sits under it and no PROJECT is at it)");
  return &it->second;
}

ViolationEvidence evidence_row(CheckContext& c, graph::NodeId from, uint32_t category, graph::NodeId to,
                               const std::optional<code_domain::Evidence>& ev, std::string tier,
                               std::optional<std::string> note) {
  answers::LocatedNode f = answers::node_label(*c.a, from);
  ViolationEvidence row;
  row.from_qname = std::move(f.qname);
  if (ev && ev->file) {
    row.file = *ev->file;
    if (ev->line) row.line = uint64_t(*ev->line) + 1;
  } else {
    row.file = std::move(f.file);
    if (f.line) row.line = uint64_t(*f.line);
  }
  row.to_qname = qname_of(c, to);
  row.category = graph::category_name(graph::EdgeCategory(category));
  if (ev) row.emitter = ev->emitter;
  row.tier = std::move(tier);
  row.note = std::move(note);
  return row;
}

Outcome evaluate_rules(CheckContext& c, const DeclaredRule& rule) {
  const auto* f = std::get_if<RuleForbidEdge>(&rule.kind);
  const auto* nc = std::get_if<RuleNoCycle>(&rule.kind);
  if (!f && !nc) return NotEvaluated{};
  auto cats = resolve_categories(rule.categories);
  if (!cats) return cats.error();
  return f ? forbid_edge(c, rule, *f, std::move(*cats)) : no_cycle(c, rule, *nc, *cats);
}

}  // namespace vesk::engine::check
