// The reflexion model of declared components, layers and allowed dependencies against the
// dependencies the graph holds: convergences, divergences, absences and unowned code.
#include <algorithm>
#include <set>
#include <tuple>

#include "check/context.hpp"
#include "sidecar/cells.hpp"
#include "vesk/engine/why.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::check {
namespace {

using parsers::code::RuleAllow;
using parsers::code::RuleComponent;
using parsers::code::RuleLayer;

constexpr size_t kSample = 50;

// Leading "./" and '/' and trailing '/' dropped; "." for an empty result.
std::string claim_path(std::string_view p) {
  while (p.substr(0, 2) == "./") p.remove_prefix(2);
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return p.empty() ? std::string(".") : std::string(p);
}

std::optional<uint32_t> index_of(const std::vector<ComponentRec>& cs, std::string_view name) {
  auto it = std::lower_bound(cs.begin(), cs.end(), name, [](const ComponentRec& c, std::string_view n) { return c.name < n; });
  if (it == cs.end() || it->name != name) return std::nullopt;
  return uint32_t(it - cs.begin());
}

std::optional<uint32_t> owner_of(const ReflexionState& s, std::string text) {
  for (;;) {
    if (auto it = s.claims.find(text); it != s.claims.end()) return it->second;
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) break;
    text.resize(slash);
  }
  if (text != ".")
    if (auto it = s.claims.find("."); it != s.claims.end()) return it->second;
  return std::nullopt;
}

struct PairEdge {
  const graph::Edge* edge;
  std::optional<code_domain::Evidence> ev;
  why::TierNote tier;
};

}  // namespace

std::vector<ComponentRec> components_by_name(std::map<std::string, ComponentRec> table) {
  std::vector<ComponentRec> out;
  for (auto& [name, rec] : table) out.push_back(std::move(rec));
  return out;
}

std::vector<std::string> undeclared_names(std::span<const std::string> names, const std::vector<ComponentRec>& cs) {
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (!index_of(cs, n)) out.push_back("`" + n + "`");
  return out;
}

std::vector<MatrixRow> reflexion_matrix(const std::map<std::pair<uint32_t, uint32_t>, std::vector<ViolationEvidence>>& pairs,
                                        const std::vector<ComponentRec>& cs, bool closed,
                                        const std::map<std::pair<uint32_t, uint32_t>, std::string>& allowed_by) {
  std::vector<MatrixRow> rows;
  for (const auto& [key, edges] : pairs) {
    MatrixRow r;
    r.from = cs[key.first].name;
    r.to = cs[key.second].name;
    r.edges = edges.size();
    auto allowed = allowed_by.find(key);
    r.status = !closed ? "observed" : allowed != allowed_by.end() ? "convergence" : "divergence";
    r.tier = "fact";
    int best = 4;
    for (const auto& e : edges)
      if (tier_rank(e.tier) < best) best = tier_rank(e.tier), r.tier = e.tier;
    if (allowed != allowed_by.end()) r.allowed_by = allowed->second;
    rows.push_back(std::move(r));
  }
  return rows;
}

ReflexionState read_declarations(std::span<const DeclaredRule* const> decls) {
  ReflexionState s;
  std::map<std::string, ComponentRec> table;
  std::vector<std::pair<const DeclaredRule*, const RuleLayer*>> layers;
  for (const DeclaredRule* d : decls) {
    if (const auto* c = std::get_if<RuleComponent>(&d->kind)) {
      auto [it, fresh] = table.try_emplace(c->name);
      if (fresh) it->second = ComponentRec{c->name, {}, d->id, d->decl};
      for (const std::string& p : c->paths)
        if (std::find(it->second.paths.begin(), it->second.paths.end(), p) == it->second.paths.end())
          it->second.paths.push_back(p);
    } else if (const auto* l = std::get_if<RuleLayer>(&d->kind)) {
      layers.emplace_back(d, l);
    }
  }
  s.components = components_by_name(std::move(table));
  std::stable_sort(layers.begin(), layers.end(), [](const auto& x, const auto& y) {
    return x.second->rank != y.second->rank ? x.second->rank < y.second->rank : x.second->name < y.second->name;
  });
  for (uint32_t i = 0; i < s.components.size(); ++i)
    for (const std::string& p : s.components[i].paths) {
      auto [it, fresh] = s.claims.try_emplace(claim_path(p), i);
      if (!fresh && it->second != i)
        s.errors.emplace_back(s.components[i].id, "path `" + p + "` is also claimed by component `" +
                                                      s.components[it->second].name +
                                                      "`, which keeps it (an equal path goes to the smaller name)");
    }
  for (const auto& [d, l] : layers)
    for (const std::string& name : l->components) {
      auto idx = index_of(s.components, name);
      if (!idx) {
        s.errors.emplace_back(d->id, "component `" + name +
                                         "` is not declared (rejected or orphaned at build, or never written); the layer "
                                         "leaves it out");
        continue;
      }
      auto placed = s.placed.find(*idx);
      if (placed == s.placed.end()) s.placed.emplace(*idx, ReflexionState::Placement{l->name, l->rank, l->strict});
      else if (placed->second.layer != l->name)
        s.errors.emplace_back(d->id, "component `" + name + "` already sits in layer `" + placed->second.layer +
                                         "`; this layer leaves it out");
    }
  return s;
}

std::optional<std::string> judge_allow(ReflexionState& s, const DeclaredRule& rule) {
  const auto& al = std::get<RuleAllow>(rule.kind);
  const std::string names[] = {al.from, al.to};
  std::vector<std::string> missing = undeclared_names(names, s.components);
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  if (!missing.empty()) {
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    return "allow names undeclared component" + std::string(missing.size() == 1 ? "" : "s") + " " + list +
           " (rejected or orphaned at build, or never written); the allow is skipped";
  }
  const uint32_t f = *index_of(s.components, al.from), t = *index_of(s.components, al.to);
  if (f == t)
    return "allow lets component `" + al.from +
           "` use itself; a use within one component is no dependency (the allow is skipped)";
  auto cats = resolve_categories(rule.categories);
  if (!cats) return cats.error();
  for (uint32_t c : *cats)
    if (std::find(s.categories.begin(), s.categories.end(), c) == s.categories.end()) s.categories.push_back(c);
  auto& list = s.allows[{f, t}];
  if (std::none_of(list.begin(), list.end(), [&](const auto& x) { return x.first == rule.id; }))
    list.emplace_back(rule.id, rule.decl);
  return std::nullopt;
}

ReflexionModel build_model(CheckContext& c, const ReflexionState& s, std::vector<Violation>& violations) {
  const graph::GraphView& v = c.a->view;
  const std::vector<ComponentRec>& cs = s.components;
  ReflexionModel m;
  m.closed = !s.placed.empty() || !s.allows.empty();
  const std::vector<uint32_t> cats = s.categories.empty() ? default_rule_categories() : s.categories;

  std::unordered_map<graph::NodeId, uint32_t> owner;
  std::unordered_map<graph::NodeId, std::string_view> unowned;
  std::vector<uint64_t> counts(cs.size(), 0);
  for (const auto& [id, file] : c.files) {
    const auto p = c.project_paths.find(id);
    const std::string* text = p != c.project_paths.end() ? &p->second : file ? &*file : nullptr;
    std::optional<uint32_t> o = text ? owner_of(s, claim_path(*text)) : std::nullopt;
    if (o) owner.emplace(id, *o), ++counts[*o];
    else if (file) unowned.emplace(id, *file);
  }

  std::set<std::tuple<std::optional<std::string>, graph::NodeId, graph::NodeId, uint32_t, std::optional<uint32_t>>> seen;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<PairEdge>> deps;
  for (uint32_t e = 0; e < v.edges.size(); ++e) {
    const graph::Edge& edge = *v.edges[e];
    if (std::find(cats.begin(), cats.end(), graph::id(edge.category)) == cats.end()) continue;
    auto fo = owner.find(edge.from), to = owner.find(edge.to);
    const bool fa = fo != owner.end(), ta = to != owner.end();
    // An edge that counts for nothing needs no evidence; an edge with the same key has the same
    // ends, so skipping it first changes no later outcome.
    const bool counts_pair = fa && ta && fo->second != to->second;
    const bool counts_unmapped = fa != ta && (fa ? unowned.contains(edge.to) : unowned.contains(edge.from));
    if (!counts_pair && !counts_unmapped) continue;
    auto ev = code_domain::evidence_of(edge.cells);
    if (!seen.insert({ev ? ev->file : std::nullopt, edge.from, edge.to, graph::id(edge.category),
                      ev ? ev->line : std::nullopt})
             .second)
      continue;
    if (fa && ta) {
      if (fo->second != to->second)
        deps[{fo->second, to->second}].push_back({&edge, ev, why::explain_tier(ev, edge)});
    } else if (fa != ta && (fa ? unowned.contains(edge.to) : unowned.contains(edge.from))) {
      ++m.unmapped.edges_to_mapped;
    }
  }

  std::map<std::pair<uint32_t, uint32_t>, std::string> allowed_by;
  for (const auto& [a, pa] : s.placed)
    for (const auto& [b, pb] : s.placed) {
      const bool ok = pa.strict ? pa.rank != UINT32_MAX && pb.rank == pa.rank + 1 : pa.rank < pb.rank;
      if (ok) allowed_by[{a, b}] = "layer:" + pa.layer + ">" + pb.layer;
    }
  for (const auto& [pair, list] : s.allows) {
    std::string least = list.front().first;
    for (const auto& [id, decl] : list) least = std::min(least, id);
    allowed_by[pair] = least;
  }

  // Rows of every dependent pair; divergences become violations.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<ViolationEvidence>> rows;
  for (const auto& [pair, edges] : deps) {
    auto& list = rows[pair];
    for (const PairEdge& pe : edges)
      list.push_back(evidence_row(c, pe.edge->from, graph::id(pe.edge->category), pe.edge->to, pe.ev, pe.tier.tier,
                                  pe.tier.note));
    const bool allowed = allowed_by.contains(pair);
    if (allowed) ++m.convergences;
    else if (m.closed) ++m.divergences;
  }
  m.matrix = reflexion_matrix(rows, cs, m.closed, allowed_by);
  if (m.closed)
    for (auto& [pair, list] : rows) {
      if (allowed_by.contains(pair)) continue;
      std::vector<ViolationEvidence> sorted = list;
      std::stable_sort(sorted.begin(), sorted.end(), rule_row_less);
      const uint64_t count = sorted.size();
      if (sorted.size() > MAX_EVIDENCE) sorted.resize(MAX_EVIDENCE);
      std::string tier = sorted.front().tier;
      violations.push_back(Violation{"reflexion:" + cs[pair.first].name + "->" + cs[pair.second].name, "divergence",
                                     cs[pair.first].decl, "VIOLATION", std::move(tier), count, std::move(sorted)});
    }

  std::vector<std::pair<std::pair<uint32_t, uint32_t>, const std::vector<std::pair<std::string, std::optional<std::string>>>*>> absent;
  for (const auto& [pair, list] : s.allows)
    if (!deps.contains(pair)) absent.emplace_back(pair, &list);
  if (!absent.empty()) {
    std::vector<std::string> names;
    for (uint32_t cat : cats) names.emplace_back(graph::category_name(graph::EdgeCategory(cat)));
    const auto caveats = build::lang_build::coverage_caveats(c.a->graph, names, c.a->index.languages);
    for (const auto& [pair, list] : absent) {
      auto sorted = *list;
      std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      for (const auto& [id, decl] : sorted)
        m.absences.push_back({cs[pair.first].name, cs[pair.second].name, id, decl, "fact", caveats});
    }
  }

  for (uint32_t i = 0; i < cs.size(); ++i) {
    auto p = s.placed.find(i);
    m.components.push_back({cs[i].name, cs[i].paths, p == s.placed.end() ? std::nullopt : std::optional(p->second.layer),
                            counts[i], cs[i].decl});
  }
  std::set<std::string_view> files;
  std::unordered_set<graph::NodeId> counted;
  for (const graph::RepoGraph& r : c.a->graph.repos)
    for (const graph::Node& n : r.nodes) {
      auto u = unowned.find(n.id);
      if (u == unowned.end()) continue;
      const auto kind = graph::kind_of(r.nav, n.id);
      if (!kind || (*kind != graph::NodeKind::MODULE && *kind != graph::NodeKind::CLASS &&
                    *kind != graph::NodeKind::FUNCTION && *kind != graph::NodeKind::METHOD))
        continue;
      if (!counted.insert(n.id).second) continue;
      ++m.unmapped.nodes;
      files.insert(u->second);
    }
  m.unmapped.files = files.size();
  for (std::string_view f : files) {
    if (m.unmapped.sample.size() == kSample) break;
    m.unmapped.sample.emplace_back(f);
  }
  std::fprintf(stderr,
               "[reflexion] components=%zu closed=%s deps=%zu convergences=%llu divergences=%llu absences=%zu "
               "unmapped_files=%llu\n",
               cs.size(), m.closed ? "true" : "false", m.matrix.size(), (unsigned long long)m.convergences,
               (unsigned long long)m.divergences, m.absences.size(), (unsigned long long)m.unmapped.files);
  return m;
}

}  // namespace vesk::engine::check
