// Who serves a channel: the server routes an HTTP request reaches (by the http resolver's
// own tiers, shared with the contract-link pass), the consumers of a queue topic, or the
// client endpoint itself when the build shows its server lies outside, with its hosts.
// Everything here only reads; nothing is kept between calls.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vesk/engine/answers.hpp"
#include "vesk/graph/http_routes.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine::serves {

// The route tables of a graph, every ROUTE under its own path (no mounts).
struct RouteIndex {
  std::vector<std::string> prefixes;  // VESK_API_PREFIXES, read when the index is built
  graph::resolvers::http::RouteIndex tables;
};

struct RouteHit {
  std::string kind;  // "exact", "endpoint_prefix", "any", "route_prefix"
  graph::NodeId node = 0;
  graph::Confidence confidence = graph::Confidence::Strong;
  bool exact = false;
  bool operator==(const RouteHit&) const = default;
};

RouteIndex route_index(std::span<const graph::RepoGraph> repos);
// The routes one (method, path) reaches, the first tier that reaches any deciding; each
// confidence capped by its tier's floor. Never fails.
std::vector<RouteHit> match_route(const RouteIndex& ix, std::string_view method, std::string_view path);
std::vector<RouteHit> name_match_kinds(std::span<const graph::resolvers::http::RouteHit> hits);

// Host of a channel or call site as serves compares them: no user part, numeric port or
// trailing dots, ASCII lower case.
std::string normalize_host(std::string_view host);
// Lower case with blanks, '-', '/', ':', '_' and other white space as '.'.
std::string topic_key(std::string_view topic);
// (upper-case verb, trimmed rest) when the first word is an HTTP verb and a rest follows.
std::optional<std::pair<std::string, std::string>> parse_verb(std::string_view channel);

struct ServesRow {
  answers::LocatedNode node;
  bool live = false;
  std::string match;
  graph::Confidence confidence = graph::Confidence::Strong;
  std::vector<answers::LocatedNode> handlers;
  std::vector<std::string> external_hosts;
};

struct ServesResult {
  std::vector<ServesRow> results;
  std::optional<answers::Absence> absence;
};

// Fails only on an unknown mechanism. Prints the live annotation, any absence and the
// "[serves]" line.
Result<ServesResult> serves(const answers::AnswerGraph& a, const std::unordered_set<graph::NodeId>& live,
                            std::string_view channel, std::string_view mechanism);
std::string serves_json(const ServesResult& r);

// The cells of every copy of one client endpoint. None unless an ORIGIN cell says provenance
// "external"; then the sorted distinct "host" texts of the ENDPOINT_HIT cells marked
// "external": true (possibly none). Byte payloads and text that is no JSON are skipped.
std::optional<std::vector<std::string>> external_hosts(std::span<const graph::Cell* const> cells);

}  // namespace vesk::engine::serves
