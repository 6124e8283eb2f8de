// What the rule check shares with other answers: the module import graph, imports lifted from
// the nodes that hold them to their enclosing modules.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/activation/adjacency.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::engine::check {

struct ModuleImportGraph {
  std::vector<graph::NodeId> modules;                      // first-seen order
  std::vector<activation::algo::EdgeRef> edges;            // one IMPORTS edge per ordered module pair
  std::vector<std::optional<code_domain::Evidence>> evidence;  // of the first underlying edge, per edge
  std::map<std::pair<graph::NodeId, graph::NodeId>, size_t> edge_of;  // (from, to) -> edge index
};

// The view row of the MODULE enclosing a row (the row itself when it is one), at most 64 rows
// up the parent chain; none beyond.
std::optional<uint32_t> enclosing_module_row(const graph::GraphView& v, uint32_t row);

// Every IMPORTS edge, in edge order, between two different modules, once per ordered pair.
ModuleImportGraph group_import_graph(const graph::GraphView& v);

}  // namespace vesk::engine::check
