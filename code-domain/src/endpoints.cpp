// Minting client ENDPOINT nodes and their CALLS edges.
#include "vesk/code_domain/endpoints.hpp"

#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::code_domain {
namespace {

// How far back a repeated call looks for the node's records: a file's calls of one path lie
// close together, and a longer file costs no more per call. Past it the call adds no record.
constexpr size_t kRecordWindow = 4096;

// Whether a later call naming `host` adds a record to the node: no record within the window
// names no host (a node whose calls name hosts stays one), none names this host, and one
// of the node's records lies within it.
bool adds_host_record(const std::vector<graph::Node>& nodes, graph::NodeId id, std::string_view host) {
  const std::string tail = "\"host\":" + json::quote(host) + "}";
  bool found = false;
  size_t looked = 0;
  for (auto n = nodes.rbegin(); n != nodes.rend() && looked < kRecordWindow; ++n, ++looked) {
    if (n->id != id) continue;
    for (const auto& c : n->cells) {
      if (c.kind != graph::CellType::ENDPOINT_HIT) continue;
      std::string_view t = c.payload.data.view();
      if (t.find("\"host\":") == std::string_view::npos || t.ends_with(tail)) return false;
      found = true;
    }
  }
  return found;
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
  // node's records meet later.
  const bool new_host = !fresh && extras.host && !extras.host->empty() && adds_host_record(nodes, id, *extras.host);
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

}  // namespace vesk::code_domain
