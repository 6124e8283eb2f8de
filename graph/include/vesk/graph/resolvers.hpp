// The resolvers: one {name, run} row per cross-service resolver, in run order, over inputs
// the graph library owns. A resolver reads the whole Graph and only appends edges to
// `cross_edges`; the engine's pass runner calls the rows through one adapter, stamps the
// appended edges that carry no evidence with "resolver:{name}", and times each row. A row
// whose body is not written yet has a null `run` and is skipped (its pass still counts).
// Rows run on the calling thread, one after another; the table is constant data.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/model.hpp"

namespace vesk::graph::resolvers {

// A route prefix the overlay declares for a part of one repository.
struct RoutePrefix {
  std::string scope;   // repository-relative path, "services/api"; "" or "." for the whole tree
  std::string prefix;  // "/api/v1"
  Confidence confidence = Confidence::Strong;  // weaker for stanzas a person or a model wrote
  bool operator==(const RoutePrefix&) const = default;
};

// What a resolver may know of one repository beside its RepoGraph.
struct RepoContext {
  RepoId repo = 0;
  std::string root_text;                    // the root as the caller gave it (repo= of lines)
  std::vector<RoutePrefix> route_prefixes;  // from the overlay, when it is applied
};

// The per-run inputs of every resolver: one entry per repository in input order (empty in a
// merge of layouts, which has no build context), and whether overlay declarations apply.
struct ResolveContext {
  std::vector<RepoContext> repos;
  bool overlay = true;
};

using ResolveFn = void (*)(Graph&, const ResolveContext&);

struct ResolverDef {
  std::string_view name;  // "http": the pass name and the emitter "resolver:http"
  ResolveFn run = nullptr;
};

// The fifteen rows in run order: http, grpc, rpc, queue, graphql, websocket, eventbus,
// shared_schema, message_schema, cli, db, cron, config, iac, package.
std::span<const ResolverDef> resolver_table();
// The row of that name, or nullptr.
const ResolverDef* find_resolver(std::string_view name);

}  // namespace vesk::graph::resolvers
