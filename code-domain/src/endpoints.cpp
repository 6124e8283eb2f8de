// Minting client ENDPOINT nodes and their CALLS edges.
#include "vesk/code_domain/endpoints.hpp"

#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::code_domain {
namespace {

// The seen-set's mark of a node's calls to one host: no node's id (a line feed is in no path).
graph::NodeId host_mark(graph::RepoId repo, std::string_view qname, std::string_view host) {
  return graph::node_id(repo, graph::NodeKind::ENDPOINT, std::string(qname) + "\n" + std::string(host));
}

}  // namespace

graph::NodeId endpoint_id(graph::RepoId repo, std::string_view method, std::string_view path) {
  return graph::node_id(repo, graph::NodeKind::ENDPOINT, endpoint_qname(method, path));
}

graph::NodeId add_http_endpoint(graph::RepoId repo, const HttpEndpointCall& call,
                                const HttpEndpointExtras& extras, graph::NodeId caller,
                                std::vector<graph::Node>& nodes, std::vector<graph::Edge>& edges,
                                graph::CodeNav& nav, std::unordered_set<graph::NodeId>& seen) {
  std::string path = ensure_leading_slash(call.path);
  std::string qname = endpoint_qname(call.method, path);
  graph::NodeId id = graph::node_id(repo, graph::NodeKind::ENDPOINT, qname);
  const bool fresh = seen.insert(id).second;
  // A later call of the node keeps the host its own words name when that is another host
  // than the calls before it named (each of them naming one): a record of its own, as the
  // node's records meet later. The host of a node's first call is marked "" when it names none.
  bool new_host = false;
  if (fresh) seen.insert(host_mark(repo, qname, extras.host.value_or("")));
  else if (extras.host && !extras.host->empty() && !seen.contains(host_mark(repo, qname, "")))
    new_host = seen.insert(host_mark(repo, qname, *extras.host)).second;
  if (fresh || new_host) {
    std::optional<std::string_view> raw;
    if (extras.raw) raw = *extras.raw;
    else if (call.path != path) raw = call.path;
    json::Writer w;
    w.begin_object()
        .field("method", call.method)
        .field("path", path)
        .field("file", call.file)
        .field("line", call.line)
        .field("col", call.col)
        .field("confidence", graph::confidence_name(call.confidence));
    if (raw) w.field("raw", *raw);
    if (extras.host) w.field("host", *extras.host);
    w.end_object();
    graph::Node node{id, repo, call.confidence, {}};
    node.cells.push_back(graph::json_cell(graph::CellType::ENDPOINT_HIT, w.take()));
    nodes.push_back(std::move(node));
    if (fresh)
      graph::define(nav, id, call.method + " " + path, qname, graph::NodeKind::ENDPOINT,
                    std::nullopt);
  }
  graph::Edge edge{caller, id, graph::EdgeCategory::CALLS, call.confidence, {}};
  // The node keeps the first call's site; each edge cites its own call.
  if (call.line >= 1 && call.line - 1 <= UINT32_MAX)
    edge.cells.push_back(to_cell(site_evidence(static_cast<uint32_t>(call.line - 1))));
  edges.push_back(std::move(edge));
  return id;
}

graph::NodeId add_http_endpoint_simple(graph::RepoId repo, const HttpEndpointCall& call,
                                       graph::NodeId caller, std::vector<graph::Node>& nodes,
                                       std::vector<graph::Edge>& edges, graph::CodeNav& nav,
                                       std::unordered_set<graph::NodeId>& seen) {
  return add_http_endpoint(repo, call, {}, caller, nodes, edges, nav, seen);
}

}  // namespace vesk::code_domain
