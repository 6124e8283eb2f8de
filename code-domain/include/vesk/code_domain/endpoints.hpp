// Client ENDPOINT nodes: one node per (repository, verb, kept path) with one ENDPOINT_HIT
// cell, plus a CALLS edge from the calling node for every call. Parsers and the wrapper
// grafts mint them here so that every producer meets the HTTP resolver on the same ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::code_domain {

struct HttpEndpointCall {
  std::string method;  // "GET", as the caller spells it
  std::string path;    // as found: "users", "/users", "${API}/x", "<unresolved>"
  std::string file;    // repository-relative source path
  uint64_t line = 0;   // 1-based
  uint64_t col = 0;    // 1-based
  graph::Confidence confidence = graph::Confidence::Strong;
};

struct HttpEndpointExtras {
  std::optional<std::string> raw;   // the URL expression as written
  std::optional<std::string> host;  // host of an absolute URL
};

// The id add_http_endpoint gives (node_id of "code", repo, ENDPOINT, endpoint_qname).
graph::NodeId endpoint_id(graph::RepoId repo, std::string_view method, std::string_view path);

// Mints the node on the first call for its id in `seen` (its cell records that call's
// site, raw text and host); every call appends a CALLS edge caller -> endpoint whose only
// cell is the call's unnamed site (site_evidence), which the parser's stamp names. Returns
// the endpoint id.
graph::NodeId add_http_endpoint(graph::RepoId repo, const HttpEndpointCall& call,
                                const HttpEndpointExtras& extras, graph::NodeId caller,
                                std::vector<graph::Node>& nodes, std::vector<graph::Edge>& edges,
                                graph::CodeNav& nav, std::unordered_set<graph::NodeId>& seen);

}  // namespace vesk::code_domain
