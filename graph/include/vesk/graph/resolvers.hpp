// The resolvers: one {name, run} row per cross-service resolver, in run order, over inputs
// the graph library owns. A resolver reads the whole Graph and only appends edges to
// `cross_edges`; the engine's pass runner calls the rows through one adapter, stamps the
// appended edges that carry no evidence with "resolver:{name}", and times each row. A row
// whose body is not written yet has a null `run` and is skipped (its pass still counts).
// Rows run on the calling thread, one after another; the table is constant data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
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

// The positions of each repository's nodes grouped by kind, ascending within a kind: what a
// loop over "every node of kind K" visits, found without a kind lookup per node. It stays
// true while no node is added, moved or given another kind; the rows only append edges and
// cells, so one index serves a whole run of them.
struct KindIndex {
  struct Repo {
    std::array<std::vector<uint32_t>, kNodeKindCount + 1> by_kind;  // by_kind[MODULE] = {0, 7, …}
    size_t nodes = 0;  // the repository's node count when the index was built
  };
  std::vector<Repo> repos;  // one per graph.repos entry, same order
};

// Runs job(i) for i in [0, n), possibly on a pool; returns the thread count.
using KindRunner = size_t (*)(size_t n, const std::function<void(size_t)>& job);
// The kind lookups run in chunks through `run` when given, else in order on the caller.
KindIndex build_kind_index(std::span<const RepoGraph> repos, KindRunner run = nullptr);
// True while every repository still has the node count the index was built over.
bool kind_index_current(const KindIndex& index, std::span<const RepoGraph> repos);
// `given` when it is current for `repos`, else one built into `own`.
const KindIndex& current_kind_index(std::span<const RepoGraph> repos, const KindIndex* given,
                                    std::optional<KindIndex>& own);
// The ascending positions in g.repos[repo].nodes of the nodes of kind `k`; empty when out
// of range.
std::span<const uint32_t> nodes_of_kind(const KindIndex& index, size_t repo, NodeKind k);

// The per-run inputs of every resolver: one entry per repository in input order (empty in a
// merge of layouts, which has no build context), and whether overlay declarations apply.
struct ResolveContext {
  std::vector<RepoContext> repos;
  bool overlay = true;
  const KindIndex* kinds = nullptr;  // built by the caller for a run of rows; else per row
};

// The context's kind index, or one built into `local` when it has none.
const KindIndex& kind_index(const Graph& g, const ResolveContext& ctx,
                            std::optional<KindIndex>& local);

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
