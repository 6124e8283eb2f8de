// Class inheritance (TypeScript/JavaScript, Solidity): self and super calls bound through superclasses, and
// abstract methods linked to their overrides. The walk is bounded (16 levels) and visits
// each class once, so cycles and diamonds end.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "vesk/graph/calls.hpp"

namespace vesk::graph::calls {
namespace {

// Level 0 holds the direct superclasses, so a member declared only beyond the sixteenth level
// counts as not inherited.
constexpr int kMaxLevels = 16;

// std::unique drops only neighbouring repeats, so the sort has to come first. Callers rely on the
// result being distinct, since the size of a hit list decides between found and ambiguous.
void sort_unique(std::vector<NodeId>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

// Only class-to-class edges are kept, so an inherited interface never enters the walk. The key is
// the subclass, and a class without superclasses has no entry at all.
SuperclassMap superclass_map(const RepoGraph& g) {
  SuperclassMap out;
  if (g.nav.kinds.empty()) return out;
  for (const Edge& e : g.edges) {
    if (e.category != EdgeCategory::INHERITS_FROM) continue;
    if (kind_of(g.nav, e.from) != NodeKind::CLASS || kind_of(g.nav, e.to) != NodeKind::CLASS)
      continue;
    out[e.from].push_back(e.to);
  }
  for (auto& [cls, supers] : out) sort_unique(supers);
  return out;
}

// Walks upwards level by level, and the nearest level declaring the name decides. If C extends B
// extends A and both bases declare `run`, level 0 yields B's and A is not looked at.
Inherited find_inherited_member(const RepoGraph& g, const SuperclassMap& supers, NodeId cls,
                                std::string_view name) {
  // Seeding with the class itself keeps an inheritance cycle from returning its own method as
  // inherited.
  std::set<NodeId> visited{cls};
  std::vector<NodeId> frontier;
  if (auto it = supers.find(cls); it != supers.end()) frontier = it->second;
  const std::string key(name);
  for (int level = 0; level < kMaxLevels; ++level) {
    std::vector<NodeId> fresh;
    for (NodeId c : frontier)
      if (visited.insert(c).second) fresh.push_back(c);
    if (fresh.empty()) return {};
    std::vector<NodeId> hits;
    for (NodeId c : fresh)
      if (auto tm = g.type_methods.find(c); tm != g.type_methods.end())
        if (auto m = tm->second.find(key); m != tm->second.end()) hits.push_back(m->second);
    // Two bases can list the same member id, and that must count as one hit rather than as an
    // ambiguity.
    sort_unique(hits);
    if (hits.size() == 1) return {InheritedKind::Found, hits.front()};
    // The 0 is only a filler, so callers test the kind before they use the member.
    if (hits.size() > 1) return {InheritedKind::Ambiguous, 0};
    std::vector<NodeId> next;
    for (NodeId c : fresh)
      if (auto it = supers.find(c); it != supers.end())
        for (NodeId s : it->second)
          if (!visited.contains(s)) next.push_back(s);
    sort_unique(next);
    frontier = std::move(next);
  }
  return {};
}

// Each call leaves by one of two ways: as a new CALLS edge, or in `left`, which keeps the original
// order and replaces the list at the end.
void inherited_method_calls(RepoGraph& g, std::vector<CallSite>& calls, InheritStats& stats) {
  const SuperclassMap supers = superclass_map(g);
  std::vector<CallSite> left;
  for (CallSite& c : calls) {
    bool is_super = std::holds_alternative<QSuperMethod>(c.qualifier);
    bool is_self = std::holds_alternative<QSelfMethod>(c.qualifier);
    auto t = (is_self || is_super) ? enclosing_type(g.nav, c.from) : std::nullopt;
    if (!t || g.nav.kinds.empty() || kind_of(g.nav, *t) != NodeKind::CLASS) {
      left.push_back(std::move(c));
      continue;
    }
    const std::string& name = qualifier_name(c.qualifier);
    // A self call to a method its own class declares needs no inheritance and stays in the list. A
    // super call skips this check, because its lookup starts above the class.
    if (is_self)
      if (auto tm = g.type_methods.find(*t); tm != g.type_methods.end() && tm->second.contains(name)) {
        left.push_back(std::move(c));
        continue;
      }
    Inherited found = find_inherited_member(g, supers, *t, name);
    if (found.kind == InheritedKind::Found) {
      Edge e{c.from, found.member, EdgeCategory::CALLS, Confidence::Strong, {}};
      auto ev = strategy_evidence("graph:calls", "inherited_method");
      ev.line = c.line;
      ev.basis = code_domain::EvidenceBasis::site;
      code_domain::set_evidence(e, ev);
      g.edges.push_back(std::move(e));
      (is_super ? stats.super : stats.self) += 1;
      continue;
    }
    // An ambiguous call is counted but still stays in the list, unbound.
    if (found.kind == InheritedKind::Ambiguous) ++stats.ambiguous;
    left.push_back(std::move(c));
  }
  calls = std::move(left);
}

// Only the nearest inherited declaration is tested for being abstract. With abstract A.run,
// concrete B.run and C.run below them, B.run links to A.run while C.run gets no link, as its
// nearest is B.run.
void abstract_override_implements(RepoGraph& g, InheritStats& stats) {
  const SuperclassMap supers = superclass_map(g);
  std::vector<std::pair<NodeId, NodeId>> pairs;
  for (const auto& [cls, bases] : supers) {
    auto tm = g.type_methods.find(cls);
    if (tm == g.type_methods.end()) continue;
    for (const auto& [name, m] : tm->second) {
      Inherited found = find_inherited_member(g, supers, cls, name);
      if (found.kind != InheritedKind::Found) continue;
      auto facts = g.nav.facts.find(found.member);
      if (facts == g.nav.facts.end()) continue;
      for (const NavFact& f : facts->second)
        if (std::holds_alternative<FactAbstract>(f)) {
          pairs.emplace_back(m, found.member);
          break;
        }
    }
  }
  if (pairs.empty()) return;
  // Pairs already linked are skipped, so a second run adds no edges and counts nothing.
  std::set<std::pair<NodeId, NodeId>> existing;
  for (const Edge& e : g.edges)
    if (e.category == EdgeCategory::IMPLEMENTS) existing.emplace(e.from, e.to);
  // The sort makes the order of the new edges depend on node ids, not on map iteration.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  for (const auto& [m, t] : pairs) {
    if (existing.contains({m, t})) continue;
    Edge e{m, t, EdgeCategory::IMPLEMENTS, Confidence::Strong, {}};
    code_domain::set_evidence(e, strategy_evidence("graph:iface", "abstract_override"));
    g.edges.push_back(std::move(e));
    ++stats.abstract_implements;
  }
}

// Nothing is reported when all counters are zero. The total covers bound calls only, so ambiguous
// ones are shown but not added in.
std::optional<std::string> inherit_report(std::string_view tag, const InheritStats& s) {
  if (s.self + s.super + s.ambiguous + s.abstract_implements == 0) return std::nullopt;
  return fmt::format(
      "[{}-inherit] calls bound through superclasses: {} (self={} super={} ambiguous={}) "
      "abstract implements={}",
      tag, s.self + s.super, s.self, s.super, s.ambiguous, s.abstract_implements);
}

}  // namespace vesk::graph::calls
