// The HTTP route index every pairing of calls with routes uses (the http resolver, the
// serves answer, contract linking): server ROUTE nodes keyed by (method, canonical path),
// as written and with leading API prefixes stripped, plus overlay mounts; the tiered lookup;
// the client endpoint table and the external-endpoint test. Built per call from the graph
// it reads; views and pointers into the graph live as long as the graph is not changed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"
#include "vesk/graph/resolver_host.hpp"
#include "vesk/graph/resolvers.hpp"
#include "vesk/graph/route_paths.hpp"

namespace vesk::graph::resolvers::http {

struct RouteMount {
  std::string mount_prefix;  // "/api"
  Confidence confidence = Confidence::Strong;
  bool operator==(const RouteMount&) const = default;
};
// ROUTE node id -> the overlay prefixes mounted over it, in stanza order.
using RoutePrefixContext = std::map<NodeId, std::vector<RouteMount>>;

// Mounts `prefix` over `route`; a prefix mounted again keeps the stronger confidence.
void add_mount(RoutePrefixContext& mounts, NodeId route, std::string_view prefix,
               Confidence confidence);
// The mounts the `[[route_prefix]]` stanzas of `ctx` place over the ROUTE nodes whose file
// lies inside a stanza's scope (already resolved by the caller; "" or "." is the whole
// repository); prints one "[overlay] route_prefix" line per repository with stanzas,
// mounted counting (stanza, route) matches. Empty with the overlay off or without setups.
RoutePrefixContext route_prefix_context(const Graph& g, const ResolveContext& ctx);

struct RouteKey {
  std::string method;  // "GET"
  std::string path;    // "/users/{}"
  bool operator==(const RouteKey&) const = default;
};
struct RouteKeyHash {
  size_t operator()(const RouteKey& k) const noexcept {
    return std::hash<std::string>()(k.method) * 31 ^ std::hash<std::string>()(k.path);
  }
};

struct RouteEntry {
  std::optional<uint32_t> route_host;  // index into RouteIndex::route_hosts
  NodeId route_id = 0;
  RepoId repo = 0;
  bool mounted = false;
  Confidence confidence = Confidence::Strong;
};
using RouteMap = std::unordered_map<RouteKey, std::vector<RouteEntry>, RouteKeyHash>;

struct RouteIndex {
  RouteMap exact_routes;
  RouteMap stripped_routes;
  // Routes of servers that match paths regardless of case (ASP.NET), under their lowered
  // path: probed with the lowered call path only when the exact-case lookup found nothing.
  RouteMap folded_routes;
  host::LabelInterner route_hosts;  // host labels of route names, first seen first
};

enum class HttpMatchTier : uint8_t { exact, endpoint_prefix, any, route_prefix, base_fold, suffix };
std::string_view tier_word(HttpMatchTier t);

struct RouteHit {
  RouteEntry entry;
  HttpMatchTier tier = HttpMatchTier::exact;
};

// Counters and name lists of one resolver run (callers that only want the index drop them).
struct HttpResolveStats {
  uint64_t routes = 0, nav_excluded = 0, routes_with_host = 0;
  uint64_t mounted_routes = 0, mounted_keys = 0, mounted_paired = 0;
  PlaceholderCounts placeholders;
  uint64_t endpoint_records = 0, endpoints_with_host = 0, endpoints = 0;
  uint64_t external = 0;
  std::set<std::string> external_hosts;
  uint64_t no_literal = 0;  // endpoints whose path is placeholders only ("${url}?${qs}"): unpaired
  // Endpoints naming no host whose own service serves the path: paired with that route only.
  uint64_t own_service = 0;
  // Endpoints naming no host whose root or health path only other services serve: unpaired.
  uint64_t neutral_elsewhere = 0;
  // The same where every host the endpoint names is one the build knows no service of.
  uint64_t neutral_unknown_host = 0;
  // Endpoints whose routes sit in several services none of which host or owner singles out.
  uint64_t several_services = 0;
  // Endpoints whose calls name different hosts, each call narrowed by its own.
  uint64_t host_groups = 0;
  uint64_t raw_host = 0, raw_query = 0;
  uint64_t paired = 0, exact = 0, any = 0, eprefix = 0, rprefix = 0, base = 0, suffix = 0;
  uint64_t fold_paired = 0, fold_ambiguous = 0, host_narrowed = 0, owner_narrowed = 0;
  std::vector<std::string> path_only;
  std::vector<std::string> noncanonical;
};

RouteIndex build_route_index(std::span<const RepoGraph> repos,
                             const std::vector<std::string>& prefixes,
                             const RoutePrefixContext* mounts, HttpResolveStats& stats,
                             const KindIndex* kinds = nullptr);
void insert_route(RouteIndex& index, std::string_view method, const std::string& path,
                  const RouteEntry& entry, const std::vector<std::string>& prefixes);
std::optional<std::string> cell_method(const Cell& cell);
std::optional<std::string> first_route_method(std::span<const Cell> cells);
std::vector<std::string> route_methods(std::span<const Cell> cells);
// At most twelve probes: exact, endpoint_prefix, any, then route_prefix.
std::optional<std::vector<RouteHit>> lookup_route(const RouteMap& exact, const RouteMap& stripped,
                                                  std::string_view method,
                                                  const std::string& path,
                                                  const std::vector<std::string>& prefixes);
// True for a ROUTE node made from frontend navigation ("provenance":"nav_route").
bool is_nav_route(const Node& n);

struct EndpointRecord {
  std::vector<const Cell*> cells;  // every duplicate's cells, in place
  std::string_view name;
  NodeId id = 0;
  RepoId repo = 0;  // the repository whose node list holds it first
  Confidence confidence = Confidence::Strong;
};
std::vector<EndpointRecord> endpoint_table(std::span<const RepoGraph> repos,
                                           const KindIndex* kinds = nullptr);

// (method, folded path) -> the full canonical route paths filed under it, bytewise ascending.
using MountFoldIndex = std::unordered_map<RouteKey, std::vector<std::string>, RouteKeyHash>;
MountFoldIndex build_fold_index(const RouteMap& exact);

std::vector<std::string> suffix_candidates(std::span<const std::string_view> segments,
                                           size_t start);

// The resolver body: HTTP_CALLS edges from client endpoints to the routes serving them.
void resolve_http(Graph& g, const RoutePrefixContext& mounts, const KindIndex* kinds = nullptr);
// The pass row: mounts from the context, then resolve_http.
void run_http(Graph& g, const ResolveContext& ctx);

// The hosts an endpoint's calls name, one group per host (calls of one method and path meet
// in one node, each naming its own): its host fact, else the variable its URL starts from.
// Empty unless every call names one.
std::vector<std::vector<std::string>> call_host_groups(std::span<const Cell* const> cells);
std::vector<std::vector<std::string>> call_host_groups(std::span<const Cell> cells);

// The hosts of an endpoint every call site of which is marked external and none of whose
// hosts the build knows; absent when the endpoint is not external.
std::optional<std::vector<std::string>> external_hosts(const host::HostOwnerIndex& owners,
                                                       std::span<const Cell* const> cells);
// Whether the build knows a service of a host: its name, or one of its dotted labels other
// than the generic ones ("api", "www", ...), is a service or project name of the build.
bool host_known(const host::HostOwnerIndex& owners, std::string_view host);
// Every client endpoint whose call sites are all marked external and whose hosts the build
// does not know.
std::unordered_set<NodeId> external_endpoint_ids(std::span<const RepoGraph> repos,
                                                 const KindIndex* kinds = nullptr);

}  // namespace vesk::graph::resolvers::http
