// The context pack: the seeds a query finds (or the ids given) and their callers and callees,
// ranked by spreading activation, each at the most detail a token budget buys, rendered as
// one markdown text. Also the node subgraph the text projections render, and the one builder
// of activation parameters every ranking uses.
//
// Everything here reads the graph without changing it, runs on the calling thread, holds no
// lock and keeps nothing between calls. The pack prints its summary lines to standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vesk/graph/model.hpp"

namespace vesk::engine::pack {

using IdSet = std::unordered_set<graph::NodeId>;

// ---- node subgraph ----

// The graph of the listed ids: per repository graph (all kept, in order) its nodes in the
// set, its edges with both ends in the set, and the short-name, qname, kind, parent (both
// ends in the set) and children (filtered, none when empty) entries of the listed ids; the
// cross edges with both ends in the set. Call sites, unresolved references and every other
// index stay empty. Order and repeats of `ids` do not matter; unknown ids change nothing.
graph::Graph subgraph(const graph::Graph& g, std::span<const uint64_t> ids);
std::vector<graph::RepoGraph> restrict_repos(std::span<const graph::RepoGraph> repos, const IdSet& s);
graph::RepoGraph restrict_repo(const graph::RepoGraph& repo, const IdSet& s);

}  // namespace vesk::engine::pack
