// Small helpers several extractors and build steps share: a text list kept free of repeats, an
// edge added to a parse record once, and the edge that ties a channel site to the function
// around it. Pure functions over their arguments; no state of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <set>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors {

// Appends a copy of `text` unless an element is byte-for-byte equal to it.
void push_unique(std::string_view text, std::vector<std::string>& list);

// (from, to, category): what makes two edges the same for push_edge_once; confidence and cells
// are not part of it.
using EdgeKey = std::tuple<graph::NodeId, graph::NodeId, graph::EdgeCategory>;

// Appends `edge` to `parse.edges` when its key is not in `seen` yet (and records the key);
// otherwise drops it, so the first of two edges that differ only in confidence wins.
void push_edge_once(std::set<EdgeKey>& seen, graph::FileParse& parse, graph::Edge edge);

// The medium-confidence, cell-less edge between a channel site and its enclosing function:
// HANDLED_BY from a handling site (queue consumer, GraphQL resolver, websocket handler, event
// handler, gRPC server, RPC procedure) to the function; USES from the function to a calling
// site (gRPC client, queue producer, GraphQL operation, websocket client, event emitter, RPC
// call). Any other kind, or an id outside the kind table, gives none.
std::optional<graph::Edge> enclosing_fn_edge(graph::NodeKind site_kind, graph::NodeId site,
                                             graph::NodeId function);

}  // namespace vesk::parsers::code::extractors
