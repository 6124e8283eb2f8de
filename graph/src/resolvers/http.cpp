// The http resolver: every client ENDPOINT to the ROUTE nodes that serve it, tier by tier,
// narrowed by the hosts the call names, with its summary lines.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "framework.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/http_routes.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::resolvers::http {
namespace {

constexpr size_t kMaxSuffixSegments = 64;
constexpr std::string_view kWords[] = {"exact", "endpoint_prefix", "any",
                                       "route_prefix", "base_fold", "suffix"};

std::vector<std::string_view> split_segments(std::string_view p) {
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  return split_keep(p, '/');
}

Confidence edge_confidence(HttpMatchTier t, Confidence endpoint, Confidence route) {
  Confidence c = weaker(endpoint, route);
  switch (t) {
    case HttpMatchTier::route_prefix:
    case HttpMatchTier::base_fold: return weaker(c, Confidence::Medium);
    case HttpMatchTier::suffix: return Confidence::Weak;
    default: return c;
  }
}

// Names bound for stderr: credentials inside a raw URL never reach a terminal or a log.
std::vector<std::string> first_names(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.resize(std::min<size_t>(names.size(), 3));
  for (std::string& n : names) n = code_domain::redact(n).text;
  return names;
}

// Mount-segment fold (base path under literal mount segments); one candidate pairs.
std::optional<std::vector<RouteHit>> mount_fold(const RouteIndex& index, const MountFoldIndex& fold,
                                                const std::string& method,
                                                const std::string& base, bool& ambiguous) {
  std::vector<RouteEntry> cands;
  for (const std::string& m : {method, std::string("ANY")}) {
    auto it = fold.find(RouteKey{m, base});
    if (it != fold.end())
      for (const std::string& full : it->second) {
        auto e = index.exact_routes.find(RouteKey{m, full});
        if (e == index.exact_routes.end()) continue;
        for (const RouteEntry& x : e->second) {
          auto have = std::find_if(cands.begin(), cands.end(),
                                   [&](const RouteEntry& c) { return c.route_id == x.route_id; });
          if (have != cands.end()) have->confidence = stronger(have->confidence, x.confidence);
          else cands.push_back(x);
        }
      }
    if (!cands.empty()) break;
  }
  if (cands.size() == 1) return std::vector<RouteHit>{{cands[0], HttpMatchTier::base_fold}};
  if (cands.size() > 1) ambiguous = true;
  return std::nullopt;
}

// A path of placeholders only ("/{}" of `${url}?${qs}`, "/{}/{}") says nothing of the route
// it calls: any fold of it lands on whatever route sits at "/" or a bare parameter. The
// literal root "/" names the root and stays pairable.
bool placeholders_only(std::string_view canonical) {
  auto segs = split_segments(canonical);
  if (segs.size() == 1 && segs[0].empty()) return false;
  return std::all_of(segs.begin(), segs.end(), [](std::string_view s) { return s.empty() || s == "{}"; });
}

host::OwnerKey route_owner(const RouteHit& h) { return {h.entry.repo, h.entry.route_host}; }

// The service a client endpoint belongs to: its repository and the host label its name
// carries (" @catalog" in a build of several projects). Absent when no route carries that
// label, so that no route is its own.
std::optional<host::OwnerKey> caller_owner(const RouteIndex& index, const EndpointRecord& rec) {
  auto label = code_domain::split_host_suffix(rec.name).host;
  if (!label || label->empty()) return host::OwnerKey{rec.repo, std::nullopt};
  auto it = index.route_hosts.index.find(std::string(*label));
  if (it == index.route_hosts.index.end()) return std::nullopt;
  return host::OwnerKey{rec.repo, it->second};
}

// A path the caller's own service serves is a call of that service (a test driving its own
// router): the routes of other services go. True when some were dropped.
bool keep_own_routes(std::vector<RouteHit>& hits, std::optional<host::OwnerKey> own) {
  if (!own) return false;
  auto is_own = [&](const RouteHit& h) { return route_owner(h) == *own; };
  size_t mine = static_cast<size_t>(std::count_if(hits.begin(), hits.end(), is_own));
  if (mine == 0 || mine == hits.size()) return false;
  std::erase_if(hits, [&](const RouteHit& h) { return !is_own(h); });
  return true;
}

// The root and the bare health and status paths are served by nearly every web service: a
// call of one that names no host says nothing of whose it is.
constexpr std::string_view kServiceNeutralPaths[] = {
    "/",          "/health", "/healthz", "/healthcheck", "/health-check", "/health_check",
    "/status",    "/ready",  "/readyz",  "/readiness",   "/live",         "/livez",
    "/liveness",  "/alive",  "/ping",    "/heartbeat"};

bool service_neutral(std::string_view canonical) {
  std::string lowered = text::ascii_lowered(canonical);
  if (lowered.size() > 1 && lowered.ends_with('/')) lowered.pop_back();
  return std::find(std::begin(kServiceNeutralPaths), std::end(kServiceNeutralPaths), lowered) !=
         std::end(kServiceNeutralPaths);
}

// Whether a call says where it goes without a host fact: a URL with a scheme, or a path that
// starts from a base (`${CART_URL}/api/cart`, canonical "/{}/api/cart"). Such a call is no
// call of the caller's own router.
bool addressed(std::span<const Cell* const> cells, bool below_base) {
  if (below_base) return true;
  for (const Cell* c : cells) {
    if (c->kind != CellType::ENDPOINT_HIT || c->payload.kind != PayloadKind::Json) continue;
    if (auto raw = host::json_string_value(c->payload.data, "raw"); raw && raw->find("://") != std::string_view::npos)
      return true;
  }
  return false;
}

// Paths like /health or /chaos/latency are served by most services: routes left in more
// than one service are no call of any one of them.
bool serves_several(const std::vector<RouteHit>& hits) {
  return std::any_of(hits.begin(), hits.end(),
                     [&](const RouteHit& h) { return route_owner(h) != route_owner(hits.front()); });
}

}  // namespace

void resolve_http(Graph& g, const RoutePrefixContext& mounts, const KindIndex* given) {
  std::optional<KindIndex> own_kinds;
  const KindIndex* kinds = &current_kind_index(g.repos, given, own_kinds);
  const std::vector<std::string> prefixes = api_prefixes();
  EvidenceRules rules("http", kWords);
  HttpResolveStats s;
  RouteIndex index = build_route_index(g.repos, prefixes, &mounts, s, kinds);
  MountFoldIndex fold = build_fold_index(index.exact_routes);
  if (s.nav_excluded) fmt::print(stderr, "[http] nav-routes excluded from route index: {}\n", s.nav_excluded);
  host::HostOwnerIndex owners = host::HostOwnerIndex::build(g.repos, index.route_hosts, kinds);
  std::vector<EndpointRecord> table = endpoint_table(g.repos, kinds);
  std::vector<Edge> edges;
  for (const EndpointRecord& rec : table) {
    ++s.endpoint_records;
    auto parsed = parse_endpoint_name(rec.name);
    if (parsed && !is_canonical_path_text(parsed->second)) s.noncanonical.emplace_back(rec.name);
    if (code_domain::split_host_suffix(rec.name).host) ++s.endpoints_with_host;
    if (!parsed || parsed->second == "<unresolved>") continue;
    if (auto ext = external_hosts(owners, rec.cells)) {
      ++s.external;
      s.external_hosts.insert(ext->begin(), ext->end());
      continue;
    }
    ++s.endpoints;
    s.placeholders += count_placeholders(parsed->second);
    bool raw_host = false, raw_query = false;
    for (const Cell* c : rec.cells) {
      if (c->kind != CellType::ENDPOINT_HIT || c->payload.kind != PayloadKind::Json) continue;
      if (auto raw = host::json_string_value(c->payload.data, "raw")) {
        raw_host = raw_host || raw->find("://") != std::string_view::npos;
        raw_query = raw_query || raw->find_first_of("?#") != std::string_view::npos;
      }
    }
    s.raw_host += raw_host;
    s.raw_query += raw_query;
    const std::string& method = parsed->first;
    std::string path = nav::canonical_route_path(parsed->second);
    if (placeholders_only(path)) {
      ++s.no_literal;
      continue;
    }
    auto hits = lookup_route(index.exact_routes, index.stripped_routes, method, path, prefixes);
    bool fold_paired = false, fold_ambiguous = false;
    std::optional<std::string> below_base = nav::below_placeholder_base(path);
    if (!hits && below_base) {
      const std::string& base = *below_base;
      hits = lookup_route(index.exact_routes, index.stripped_routes, method, base, prefixes);
      if (hits) {
        for (RouteHit& h : *hits) h.tier = HttpMatchTier::base_fold;
      } else {
        hits = mount_fold(index, fold, method, base, fold_ambiguous);
        fold_paired = hits.has_value();
        if (!hits) {
          auto segs = split_segments(base);
          // Every suffix of an n-segment path costs n^2 bytes; real paths are short.
          if (segs.size() > kMaxSuffixSegments) segs.clear();
          for (const std::string& cand : suffix_candidates(segs, 1)) {
            auto h = lookup_route(index.exact_routes, index.stripped_routes, method, cand, prefixes);
            if (!h) continue;
            if (h->size() <= 3) {
              for (RouteHit& x : *h) x.tier = HttpMatchTier::suffix;
              hits = std::move(h);
            }
            break;
          }
        }
      }
    }
    if (!hits && !index.folded_routes.empty())
      hits = lookup_route(index.folded_routes, {}, method, text::ascii_lowered(path), prefixes);
    if (!hits) {
      s.fold_ambiguous += fold_ambiguous;
      continue;
    }
    auto hosts = host::host_names(rec.cells);
    const bool hostless = !hosts && !addressed(rec.cells, below_base.has_value());
    // A host the build knows no service of says no more of whose root or health path it calls
    // than no host at all.
    const bool unknown_hosts = hosts && !hosts->empty() &&
                               std::none_of(hosts->begin(), hosts->end(),
                                            [&](const std::string& h) { return host_known(owners, h); });
    if (hostless || (unknown_hosts && service_neutral(path))) {
      auto own = caller_owner(index, rec);
      if (service_neutral(path)) {
        size_t before = hits->size();
        std::erase_if(*hits, [&](const RouteHit& h) { return !own || route_owner(h) != *own; });
        if (hits->empty()) {
          ++(hostless ? s.neutral_elsewhere : s.neutral_unknown_host);
          s.fold_ambiguous += fold_ambiguous;
          continue;
        }
        if (hostless) s.own_service += hits->size() < before;
      } else {
        s.own_service += keep_own_routes(*hits, own);
      }
    }
    // Calls that name different hosts narrow each by its own: the routes their hosts own.
    auto groups = call_host_groups(rec.cells);
    if (groups.size() >= 2) {
      std::vector<RouteHit> joined;
      for (const auto& group : groups) {
        std::vector<RouteHit> mine = *hits;
        int outcome = host::narrow_by_owner(owners, std::optional(group), mine, route_owner);
        if (outcome >= 1) ++s.host_narrowed;
        if (outcome == 2) ++s.owner_narrowed;
        if (serves_several(mine)) continue;
        for (RouteHit& h : mine)
          if (std::none_of(joined.begin(), joined.end(),
                           [&](const RouteHit& x) { return x.entry.route_id == h.entry.route_id; }))
            joined.push_back(std::move(h));
      }
      if (joined.empty()) {
        ++s.several_services;
        s.fold_ambiguous += fold_ambiguous;
        continue;
      }
      ++s.host_groups;
      *hits = std::move(joined);
    } else {
      // The variable a URL starts from names its service where no host fact does.
      if (!hosts) hosts = host::base_variable_hosts(rec.cells);
      if (!hosts && groups.size() == 1) hosts = std::move(groups.front());
      int outcome = host::narrow_by_owner(owners, hosts, *hits, route_owner);
      if (outcome >= 1) ++s.host_narrowed;
      if (outcome == 2) ++s.owner_narrowed;
      if (serves_several(*hits)) {
        ++s.several_services;
        s.fold_ambiguous += fold_ambiguous;
        continue;
      }
    }
    if (fold_paired) s.fold_paired += hits->size();
    if (fold_ambiguous) ++s.fold_ambiguous;
    for (const RouteHit& h : *hits) {
      ++s.paired;
      switch (h.tier) {
        case HttpMatchTier::exact: ++s.exact; break;
        case HttpMatchTier::endpoint_prefix: ++s.eprefix; break;
        case HttpMatchTier::any: ++s.any; break;
        case HttpMatchTier::route_prefix: ++s.rprefix; break;
        case HttpMatchTier::base_fold: ++s.base; break;
        case HttpMatchTier::suffix: ++s.suffix; break;
      }
      if (h.entry.mounted) ++s.mounted_paired;
      edges.push_back(Edge{rec.id, h.entry.route_id, EdgeCategory::HTTP_CALLS,
                           edge_confidence(h.tier, rec.confidence, h.entry.confidence), {}}
                          .with_cell(rules.cell(tier_word(h.tier))));
    }
  }
  for (Edge& e : edges) g.cross_edges.push_back(std::move(e));
  rules.report();
  if (s.routes || s.endpoints)
    fmt::print(stderr, "[http] routes={} endpoints={} paired={} (exact={} any={} eprefix={} rprefix={} base={} suffix={})\n",
               s.routes, s.endpoints, s.paired, s.exact, s.any, s.eprefix, s.rprefix, s.base, s.suffix);
  if (s.no_literal)
    fmt::print(stderr, "[http] endpoints left unpaired: no literal path segment={}\n", s.no_literal);
  if (s.own_service)
    fmt::print(stderr, "[http] endpoints without host paired with their own service's route only: {}\n",
               s.own_service);
  if (s.neutral_elsewhere)
    fmt::print(stderr, "[http] endpoints left unpaired: root or health path without host served only by other services={}\n",
               s.neutral_elsewhere);
  if (s.neutral_unknown_host)
    fmt::print(stderr,
               "[http] endpoints left unpaired: root or health path of a host the build knows no service of, served "
               "only by other services={}\n",
               s.neutral_unknown_host);
  if (s.several_services)
    fmt::print(stderr, "[http] endpoints left unpaired: routes in several services, none singled out={}\n",
               s.several_services);
  if (s.host_groups)
    fmt::print(stderr, "[http-host] endpoints whose calls name different hosts, each narrowed by its own: {}\n",
               s.host_groups);
  if (s.fold_paired + s.fold_ambiguous)
    fmt::print(stderr, "[http] mount-segment folds: paired={} ambiguous={}\n", s.fold_paired, s.fold_ambiguous);
  if (s.routes + s.endpoint_records) {
    fmt::print(stderr, "[http-qname] routes={} endpoints={} noncanonical={} pathonly={}\n", s.routes,
               s.endpoint_records, s.noncanonical.size(), s.path_only.size());
    if (!s.noncanonical.empty()) {
      auto first = first_names(s.noncanonical);
      fmt::print(stderr, "[http-qname] noncanonical first {}: {}\n", first.size(), debug_list(first));
    }
    if (!s.path_only.empty()) {
      auto first = first_names(s.path_only);
      fmt::print(stderr, "[http-qname] pathonly first {}: {}\n", first.size(), debug_list(first));
    }
  }
  const auto& p = s.placeholders;
  if (p.angle + p.splat + p.bracket)
    fmt::print(stderr, "[http] placeholder folds: angle={} splat={} bracket={}\n", p.angle, p.splat, p.bracket);
  if (s.raw_host + s.raw_query)
    fmt::print(stderr, "[http] client paths normalised: host={} query={}\n", s.raw_host, s.raw_query);
  if (!mounts.empty())
    fmt::print(stderr, "[http] overlay mounts: routes={} keys={} paired={}\n", s.mounted_routes,
               s.mounted_keys, s.mounted_paired);
  if (s.host_narrowed)
    fmt::print(stderr, "[http-host] narrowed {} endpoint pairings by service host ({} aliases)\n",
               s.host_narrowed, owners.owners.size());
  if (s.external)
    fmt::print(stderr, "[http-external] {} endpoints left unpaired: every call site names a host outside the build (hosts={})\n",
               s.external, s.external_hosts.size());
  if (s.owner_narrowed)
    fmt::print(stderr, "[http-owner] narrowed={} (host -> project, aliases={})\n", s.owner_narrowed, owners.aliases);
  if (s.routes_with_host + s.endpoints_with_host)
    fmt::print(stderr, "[http-owner] index routes={} endpoints={} route_owners={}\n", s.routes_with_host,
               s.endpoints_with_host, index.route_hosts.names.size());
}

std::vector<std::vector<std::string>> call_host_groups(std::span<const Cell* const> cells) {
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> groups;  // keys, hosts
  for (const Cell* c : cells) {
    if (c->kind != CellType::ENDPOINT_HIT) continue;
    const Cell* const one[] = {c};
    auto hosts = host::host_names(one);
    if (!hosts) hosts = host::base_variable_hosts(one);
    if (!hosts) return {};
    std::vector<std::string> keys;
    for (const std::string& h : *hosts) keys.push_back(host::host_key(h));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == keys; });
    if (same == groups.end()) groups.emplace_back(std::move(keys), std::move(*hosts));
  }
  std::vector<std::vector<std::string>> out;
  for (auto& g : groups) out.push_back(std::move(g.second));
  return out;
}

std::vector<std::vector<std::string>> call_host_groups(std::span<const Cell> cells) {
  std::vector<const Cell*> refs;
  refs.reserve(cells.size());
  for (const Cell& c : cells) refs.push_back(&c);
  return call_host_groups(std::span<const Cell* const>(refs));
}

void run_http(Graph& g, const ResolveContext& ctx) {
  resolve_http(g, route_prefix_context(g, ctx), ctx.kinds);
}

}  // namespace vesk::graph::resolvers::http
