// Services of a graph: repository labels, the keying rule that turns a node's file into a
// service (one per repository, per nested project root, or per top-level directory), and
// the service map that aggregates cross edges into links by mechanism and channel.
// Everything here only reads the graph and runs on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"

namespace vesk::code_domain {

// RepoId -> short label ("svc", "a/svc", "svc#789"), iterated by RepoId.
using RepoLabels = std::map<graph::RepoId, std::string>;

// inputs: (RepoId, root path as the caller gave it), in input order.
RepoLabels repo_labels(std::span<const std::pair<graph::RepoId, std::string>> inputs);
// Absolute (links not resolved), split at '/', without "", "." and "..".
std::vector<std::string> path_components(std::string_view root);

struct ServiceKeying {
  enum class Rule : uint8_t { per_repo = 0, top_level_dir = 1, project_roots = 2 };
  Rule rule = Rule::top_level_dir;
  std::vector<std::string> roots;  // project_roots only: byte-sorted, unique ("apps/web")
  // project_roots only: the repository root is a project too ("project:."), the service "."
  // of every file under no other root.
  bool root_project = false;
  bool operator==(const ServiceKeying&) const = default;
};
// "per_repo", "top_level_dir", "project_roots"
std::string_view keying_name(const ServiceKeying& k);
ServiceKeying service_keying(const graph::Graph& g);
// A PROJECT node with its qname ("" when none); lists of them are in graph order (repository,
// then node list). A caller holding a frozen view lists them from its kind column instead of
// asking every repository's map.
struct ProjectNode {
  const graph::Node* node = nullptr;
  std::string_view qname;
};
ServiceKeying service_keying(const graph::Graph& g, std::span<const ProjectNode> projects);

// Host project path -> the app root it folds into ("app/android" -> "app").
using PlatformHostMap = std::map<std::string, std::string>;
PlatformHostMap platform_hosts(const graph::Graph& g);
// The fold over (root path, ecosystem) pairs, "." for the repository root.
PlatformHostMap platform_host_roots(std::span<const std::pair<std::string, std::string>> roots);
// (path, ecosystem) of every PROJECT node, sorted by path, "." for the repository root.
std::vector<std::pair<std::string, std::string>> graph_project_roots(const graph::Graph& g);
std::vector<std::pair<std::string, std::string>> graph_project_roots(std::span<const ProjectNode> projects);

// The service of a node whose repository-relative file is `path`.
std::string service_label(std::string_view path, graph::RepoId repo, const ServiceKeying& k,
                          const RepoLabels& labels);
std::string qualify_service(std::string label, graph::RepoId repo, const RepoLabels& labels);

struct ServiceRow {
  std::string id;
  std::string repo;
  std::vector<std::string> languages;
  uint64_t files = 0, nodes = 0, routes = 0, endpoints = 0, cli_commands = 0,
           queue_consumers = 0, inbound = 0, outbound = 0;
  bool operator==(const ServiceRow&) const = default;
};
struct ServiceLink {
  std::string from, to, mechanism, channel;
  uint64_t count = 0;
  graph::Confidence confidence = graph::Confidence::Strong;
  std::string example_from_qname, example_to_qname;
  bool operator==(const ServiceLink&) const = default;
};
struct ServiceMap {
  ServiceKeying keying;
  std::vector<ServiceRow> services;  // by id
  std::vector<ServiceLink> links;    // runtime links, by (from, to, mechanism, channel)
  // DOCUMENTS and TESTS links, and links with an end in test code (a test sending to a topic,
  // a test's client call), in the same order: a README or a test names code of another
  // service without calling it at run time, so they count in no service's inbound or outbound.
  std::vector<ServiceLink> doc_test_links;
  uint64_t self_links = 0;
  uint64_t unlocated_nodes = 0;
  bool operator==(const ServiceMap&) const = default;
};
std::string service_map_json(const ServiceMap& m);

// One service's tallies while the map is gathered.
struct ServiceTally {
  std::string repo;
  std::set<std::string> files;  // repository-relative, distinct
  uint64_t nodes = 0, routes = 0, endpoints = 0, cli_commands = 0, queue_consumers = 0;
};
// Service id -> (inbound, outbound) links.
using LinkCounts = std::map<std::string, std::pair<uint64_t, uint64_t>>;
// The rows in id order; languages from the files' extensions, links 0 where none.
std::vector<ServiceRow> service_rows(std::map<std::string, ServiceTally> tallies, const LinkCounts& links);
// "host->app" for each fold whose host is not itself one of `roots` (byte-sorted).
std::vector<std::string> folded_host_pairs(PlatformHostMap folds, std::span<const std::string> roots);

// Print "[cross-links] ..." and "[arch] ..." lines to standard error.
ServiceMap service_map(const graph::Graph& g, const RepoLabels& labels);
ServiceMap service_links(const graph::Graph& g, const RepoLabels& labels, const ServiceKeying& k);

struct LinkBucket {
  std::string from, to, mechanism, channel;
  std::string example_from_qname, example_to_qname;
  uint64_t count = 0;
  graph::Confidence confidence = graph::Confidence::Strong;
  bool test = false;  // an end of its edges is test code: kept apart from the runtime bucket
  bool operator==(const LinkBucket&) const = default;
};
using ServiceOf = std::function<std::optional<std::string>(graph::NodeId)>;
// A node of a contract between services (a proto service): no party to the links through it.
using IsContract = std::function<bool(graph::NodeId)>;
// A node of test code (tagged so by the build's test-file rules).
using IsTestCode = std::function<bool(graph::NodeId)>;
// Buckets in key order and the number of cross edges with an end outside every service.
// With `contract`, a caller -> contract -> server chain is one link from the caller's service
// to the server's, in the mechanism and channel of the call; its two edges count once each.
// With `test_code`, an edge with an end in test code makes a bucket of its own (`test`).
std::pair<std::vector<LinkBucket>, uint64_t> bucket_cross_links(const graph::Graph& g,
                                                                const ServiceOf& service_of,
                                                                const IsContract& contract = {},
                                                                const IsTestCode& test_code = {});
// Whether the cells carry the build's test-code provenance.
bool test_code_cells(std::span<const graph::Cell> cells);
// What a link travels over: "GET /users/{id}" for an endpoint, "orders" for a queue, ...
std::string link_channel(std::string_view qname, std::string_view fallback);

// "endpoint:get:/x @host" -> ("GET", "/x").
std::optional<std::pair<std::string, std::string>> parse_endpoint_name(std::string_view name);
// The code language of a file by its extension ("ts" -> "typescript"), or none.
std::optional<std::string_view> code_language_of_path(std::string_view path);

}  // namespace vesk::code_domain
