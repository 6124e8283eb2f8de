// One route matcher for the answers outside the http resolver: the resolver's tables built
// without mounts, probed with its tiers, each hit named and capped by its tier's floor.
#include "vesk/engine/serves.hpp"
#include "vesk/graph/route_paths.hpp"

namespace vesk::engine::serves {

namespace http = graph::resolvers::http;

RouteIndex route_index(std::span<const graph::RepoGraph> repos) {
  RouteIndex ix;
  ix.prefixes = http::api_prefixes();
  http::HttpResolveStats unused;
  ix.tables = http::build_route_index(repos, ix.prefixes, nullptr, unused);
  return ix;
}

std::vector<RouteHit> name_match_kinds(std::span<const http::RouteHit> hits) {
  std::vector<RouteHit> out;
  out.reserve(hits.size());
  for (const http::RouteHit& h : hits) {
    graph::Confidence floor = graph::Confidence::Strong;
    if (h.tier == http::HttpMatchTier::route_prefix || h.tier == http::HttpMatchTier::base_fold)
      floor = graph::Confidence::Medium;
    else if (h.tier == http::HttpMatchTier::suffix)
      floor = graph::Confidence::Weak;
    out.push_back({std::string(http::tier_word(h.tier)), h.entry.route_id, graph::weaker(h.entry.confidence, floor),
                   h.tier == http::HttpMatchTier::exact});
  }
  return out;
}

std::vector<RouteHit> match_route(const RouteIndex& ix, std::string_view method, std::string_view path) {
  auto hits = http::lookup_route(ix.tables.exact_routes, ix.tables.stripped_routes, method,
                                 graph::nav::canonical_route_path(path), ix.prefixes);
  if (!hits) return {};
  return name_match_kinds(*hits);
}

}  // namespace vesk::engine::serves
