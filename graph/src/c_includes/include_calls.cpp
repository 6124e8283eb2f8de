// Bare C/C++ calls bound through the defining scope of an out-of-line body, then through the
// modules the caller's file includes directly (headers of headers are not searched).
#include <fmt/format.h>

#include <algorithm>

#include "vesk/graph/c_includes.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/cpp_scope.hpp"

namespace vesk::graph::c_includes {

IncludeContext include_context(const RepoGraph& g, std::unordered_map<NodeId, NodeId> defining_modules) {
  IncludeContext ctx;
  ctx.defining_modules = std::move(defining_modules);
  for (const Edge& e : g.edges) {
    if (e.category != EdgeCategory::IMPORTS) continue;
    auto& list = ctx.includes[e.from];
    if (std::find(list.begin(), list.end(), e.to) == list.end()) list.push_back(e.to);
  }
  for (const Node& n : g.nodes) {
    if (kind_of(g.nav, n.id) != NodeKind::PACKAGE) continue;
    if (auto m = enclosing_module(g.nav, n.id)) ctx.namespaces[*m].emplace_back(cpp_scope::namespace_path(g.nav, n.id), n.id);
  }
  return ctx;
}

namespace {

// Sorted, without duplicates.
void settle(std::vector<NodeId>& hits) {
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
}

// A header's functions mostly stand in namespaces (namespace testing { ... }), which the
// module's own members do not hold: the caller sees those of its own enclosing namespaces,
// the innermost first, as an unqualified name is looked up.
std::vector<NodeId> namespace_members(const IncludeContext& ctx, const RepoGraph& g, const std::vector<NodeId>& included,
                                      NodeId caller, NodeId caller_module, const std::string& name) {
  std::vector<NodeId> hits;
  auto members_in = [&](std::string_view scope) {
    for (NodeId module : included) {
      auto spaces = ctx.namespaces.find(module);
      if (spaces == ctx.namespaces.end()) continue;
      for (const auto& [path, package] : spaces->second)
        if (path == scope)
          if (auto m = calls::container_member(g, package, name)) hits.push_back(*m);
    }
  };
  const std::string caller_scope = cpp_scope::scope_path(g.nav, caller);
  for (const std::string& scope : cpp_scope::enclosing_scopes(caller_scope)) {
    if (scope.empty()) break;  // the global scope: the modules' own members, read before
    members_in(scope);
    settle(hits);
    if (!hits.empty()) return hits;
  }
  // Then the namespaces the caller's own file opens with `using namespace` where the call
  // stands (`using namespace rapidjson;` then `Specification(kDraft04)`), each as written
  // inside the namespace holding the directive or as written alone.
  auto facts = g.nav.facts.find(caller_module);
  if (facts == g.nav.facts.end()) return hits;
  for (const NavFact& f : facts->second) {
    const auto* u = std::get_if<FactUsingNamespace>(&f);
    if (u == nullptr || u->ns.empty()) continue;
    const std::string& w = u->within;
    if (!(w.empty() || w == caller_scope ||
          (caller_scope.size() > w.size() + 2 && caller_scope.starts_with(w) && caller_scope.compare(w.size(), 2, "::") == 0)))
      continue;
    std::string_view ns = u->ns;
    if (ns.starts_with("::")) {
      members_in(ns.substr(2));
      continue;
    }
    const size_t before = hits.size();
    if (!w.empty()) members_in(cpp_scope::join_scope(w, ns));
    if (hits.size() == before) members_in(ns);
  }
  settle(hits);
  return hits;
}

}  // namespace

std::optional<std::pair<NodeId, code_domain::Evidence>> bind_include_call(const IncludeContext& ctx,
                                                                          const RepoGraph& g,
                                                                          const CallSite& call,
                                                                          uint64_t& bound,
                                                                          uint64_t& ambiguous) {
  const auto* bare = std::get_if<QBare>(&call.qualifier);
  if (!bare) return std::nullopt;
  const std::string& name = bare->name;
  auto def = ctx.defining_modules.find(call.from);
  if (def != ctx.defining_modules.end()) {
    NodeId v = def->second;
    for (size_t steps = 0;; ++steps) {
      if (auto m = calls::container_member(g, v, name))
        return std::pair{*m, calls::strategy_evidence("graph:cpp_members", "defining_scope")};
      auto k = kind_of(g.nav, v);
      if (g.nav.parents.empty() || k == NodeKind::MODULE || steps >= g.nav.parents.size()) break;
      auto p = parent_of(g.nav, v);
      if (!p) break;
      v = *p;
    }
  }
  NodeId start = def != ctx.defining_modules.end() ? def->second : call.from;
  auto home = g.home_modules.find(start);
  auto module = home != g.home_modules.end() ? std::optional<NodeId>(home->second) : enclosing_module(g.nav, start);
  if (!module) return std::nullopt;
  auto inc = ctx.includes.find(*module);
  if (inc == ctx.includes.end()) return std::nullopt;
  std::vector<NodeId> hits;
  for (NodeId included : inc->second)
    if (auto m = calls::container_member(g, included, name)) hits.push_back(*m);
  settle(hits);
  if (hits.empty()) hits = namespace_members(ctx, g, inc->second, call.from, *module, name);
  if (hits.size() == 1) {
    ++bound;
    return std::pair{hits.front(), calls::strategy_evidence("graph:c_includes", "include")};
  }
  if (hits.size() > 1) ++ambiguous;
  return std::nullopt;
}

std::optional<std::string> report(const IncludeContext& ctx) {
  if (ctx.bound + ctx.ambiguous == 0) return std::nullopt;
  return fmt::format("[c-includes] bare calls bound through a direct #include: {} (ambiguous={})",
                     ctx.bound, ctx.ambiguous);
}

}  // namespace vesk::graph::c_includes
