// The hand-written JSON exports of a graph and of a standalone parse. Each row is written
// straight into one growing text; names and paths go through the project's JSON escaper.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/engine/answers.hpp"
#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/view.hpp"

namespace vesk::py {

struct NodesJson {
  std::string text;
  size_t rows = 0;
  size_t live = 0;
};
// One row per node record of the view, in row order. A node with no span of its own is
// placed by the answers' lookup (a route at its HTTP span or handler, an endpoint at its
// call site): its file, and its line as first and last line where the lookup has one.
NodesJson nodes_json(const engine::answers::AnswerGraph& a, const std::unordered_set<graph::NodeId>& live);
// The same over a view alone (no repository edges, so no route is placed at its handler).
NodesJson nodes_json(const graph::GraphView& v, const std::unordered_set<graph::NodeId>& live);
std::string edges_json(const graph::Graph& g);
// The nodes of one parse record: {"id","kind","name","qname","confidence"} each.
std::string parse_nodes_json(const graph::FileParse& fp);
// (cell type id, payload text) of the first node with this id; bytes payloads read "".
std::vector<std::pair<uint32_t, std::string>> node_cells(const graph::GraphView& v,
                                                         graph::NodeId id);

}  // namespace vesk::py
