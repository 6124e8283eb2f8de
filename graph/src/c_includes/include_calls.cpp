// Bare C/C++ calls bound through the defining scope of an out-of-line body, then through the
// modules the caller's file includes directly (headers of headers are not searched).
#include <fmt/format.h>

#include <algorithm>

#include "vesk/graph/c_includes.hpp"
#include "vesk/graph/calls.hpp"

namespace vesk::graph::c_includes {

IncludeContext include_context(const RepoGraph& g, std::unordered_map<NodeId, NodeId> defining_modules) {
  IncludeContext ctx;
  ctx.defining_modules = std::move(defining_modules);
  for (const Edge& e : g.edges) {
    if (e.category != EdgeCategory::IMPORTS) continue;
    auto& list = ctx.includes[e.from];
    if (std::find(list.begin(), list.end(), e.to) == list.end()) list.push_back(e.to);
  }
  return ctx;
}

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
  auto module = enclosing_module(g.nav, start);
  if (!module) return std::nullopt;
  auto inc = ctx.includes.find(*module);
  if (inc == ctx.includes.end()) return std::nullopt;
  std::vector<NodeId> hits;
  for (NodeId included : inc->second)
    if (auto m = calls::container_member(g, included, name)) hits.push_back(*m);
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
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
