// Overlay route prefixes as mounts over the ROUTE nodes whose file lies in a stanza's scope.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "framework.hpp"
#include "vesk/graph/http_routes.hpp"

namespace vesk::graph::resolvers::http {
namespace {

std::string_view clean_scope(std::string_view s) {
  while (s.starts_with("./")) s.remove_prefix(2);
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s == "." ? std::string_view() : s;
}

bool in_scope(std::string_view file, std::string_view scope) {
  return scope.empty() || file == scope ||
         (file.starts_with(scope) && file.size() > scope.size() && file[scope.size()] == '/');
}

// A route's file as the answers' lookup finds it: its position, then its HTTP span, then the
// position of a handler its own repository gives it (Python and Java routes carry no span of
// their own; a handler is declared beside its route).
std::optional<std::string> route_file(const Node& n,
                                      const std::unordered_map<NodeId, const Node*>& nodes,
                                      const std::unordered_map<NodeId, std::vector<NodeId>>& handlers) {
  if (auto pos = node_position(n.cells)) return normalize_path(pos->file);
  if (auto s = site_position(n.cells); s && !s->file.empty()) return normalize_path(s->file);
  auto h = handlers.find(n.id);
  if (h == handlers.end()) return std::nullopt;
  for (NodeId target : h->second) {
    auto t = nodes.find(target);
    if (t == nodes.end()) continue;
    if (auto pos = node_position(t->second->cells)) return normalize_path(pos->file);
  }

  return std::nullopt;
}

}  // namespace

void add_mount(RoutePrefixContext& mounts, NodeId route, std::string_view prefix,
               Confidence confidence) {
  auto& list = mounts[route];
  auto same = std::find_if(list.begin(), list.end(),
                           [&](const RouteMount& m) { return m.mount_prefix == prefix; });
  if (same != list.end())
    same->confidence = stronger(same->confidence, confidence);
  else
    list.push_back({std::string(prefix), confidence});
}

RoutePrefixContext route_prefix_context(const Graph& g, const ResolveContext& ctx) {
  RoutePrefixContext out;
  if (!ctx.overlay) return out;
  for (const RepoContext& rc : ctx.repos) {
    if (rc.route_prefixes.empty()) continue;
    // Each server route of the repository once, with its file when it has one.
    std::vector<std::pair<NodeId, std::optional<std::string>>> routes;
    std::unordered_set<NodeId> listed;
    for (const RepoGraph& r : g.repos) {
      if (r.repo != rc.repo) continue;
      std::unordered_map<NodeId, const Node*> nodes;
      std::unordered_map<NodeId, std::vector<NodeId>> handlers;
      for (const Node& n : r.nodes) nodes.try_emplace(n.id, &n);
      for (const Edge& e : r.edges)
        if (e.category == EdgeCategory::HANDLED_BY) handlers[e.from].push_back(e.to);
      for (const Node& n : r.nodes) {
        if (kind_of(r, n.id) != NodeKind::ROUTE || is_nav_route(n)) continue;
        if (!listed.insert(n.id).second) continue;
        routes.emplace_back(n.id, route_file(n, nodes, handlers));
      }
    }
    uint64_t mounted = 0;
    uint64_t unlocatable = static_cast<uint64_t>(
        std::count_if(routes.begin(), routes.end(), [](const auto& r) { return !r.second; }));
    for (const RoutePrefix& p : rc.route_prefixes) {
      std::string_view scope = clean_scope(p.scope);
      for (const auto& [id, file] : routes) {
        if (!file || !in_scope(*file, scope)) continue;
        add_mount(out, id, p.prefix, p.confidence);
        ++mounted;
      }
    }
    fmt::print(stderr, "[overlay] route_prefix repo={} stanzas={} mounted={} unlocatable={}\n",
               rc.root_text, rc.route_prefixes.size(), mounted, unlocatable);
  }
  return out;
}

}  // namespace vesk::graph::resolvers::http
