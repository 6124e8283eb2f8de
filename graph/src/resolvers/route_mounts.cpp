// Overlay route prefixes as mounts over the ROUTE nodes whose file lies in a stanza's scope.
#include <algorithm>
#include <cstdio>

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

}  // namespace

RoutePrefixContext route_prefix_context(const Graph& g, const ResolveContext& ctx) {
  RoutePrefixContext out;
  if (!ctx.overlay) return out;
  for (const RepoContext& rc : ctx.repos) {
    if (rc.route_prefixes.empty()) continue;
    uint64_t mounted = 0, unlocatable = 0;
    for (const RepoGraph& r : g.repos) {
      if (r.repo != rc.repo) continue;
      for (const Node& n : r.nodes) {
        if (kind_of(r, n.id) != NodeKind::ROUTE || is_nav_route(n)) continue;
        auto pos = node_position(n.cells);
        if (!pos) {
          ++unlocatable;
          continue;
        }
        std::string file = normalize_path(pos->file);
        bool any = false;
        for (const RoutePrefix& p : rc.route_prefixes) {
          if (!in_scope(file, clean_scope(p.scope))) continue;
          auto& list = out[n.id];
          auto same = std::find_if(list.begin(), list.end(),
                                   [&](const RouteMount& m) { return m.mount_prefix == p.prefix; });
          if (same == list.end()) list.push_back({p.prefix, Confidence::Strong});
          any = true;
        }
        mounted += any;
      }
    }
    fmt::print(stderr, "[overlay] route_prefix repo={} stanzas={} mounted={} unlocatable={}\n",
               rc.root_text, rc.route_prefixes.size(), mounted, unlocatable);
  }
  return out;
}

}  // namespace vesk::graph::resolvers::http
