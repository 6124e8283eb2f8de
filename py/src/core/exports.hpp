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

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::py {

struct NodeSpan {
  std::string file;     // decoded path text
  uint32_t start = 0;   // 0-based
  uint32_t end = 0;     // 0-based
};
// File and 0-based lines of the node's first POSITION cell that decodes, or nothing.
std::optional<NodeSpan> node_span(std::span<const graph::Cell> cells);

struct NodesJson {
  std::string text;
  size_t rows = 0;
  size_t live = 0;
};
NodesJson nodes_json(const graph::Graph& g, const std::unordered_set<graph::NodeId>& live);
std::string edges_json(const graph::Graph& g);
// The nodes of one parse record: {"id","kind","name","qname","confidence"} each.
std::string parse_nodes_json(const graph::FileParse& fp);
// (cell type id, payload text) of the first node with this id; bytes payloads read "".
std::vector<std::pair<uint32_t, std::string>> node_cells(const graph::Graph& g, graph::NodeId id);

}  // namespace vesk::py
