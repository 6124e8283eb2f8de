// Whether two files are linked by the static graph: an index of node files and undirected
// neighbours over the frozen view, and a bounded breadth-first test that passes only through
// nodes without a file (an endpoint, a topic, a configuration key). The co-change gaps and the
// co-change answers share it.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/graph/view.hpp"

namespace vesk::engine::cochange {

enum class LinkKind : uint8_t { none, direct, bridged };

// Valid while its view lives.
struct LinkIndex {
  const graph::GraphView* view = nullptr;
  // Node rows entered (the first row of each id): the distinct POSITION files of row r are
  // file_of[file_at[r] .. file_at[r + 1]), indexes into `files`; dangling rows have none.
  std::vector<uint32_t> file_at, file_of;
  std::vector<std::string> files;
  std::vector<bool> entered;  // per row
  // (RepoId, file index) -> node rows, in entry order.
  std::map<std::pair<graph::RepoId, uint32_t>, std::vector<uint32_t>> rows_of_file;
  std::unordered_map<std::string, uint32_t> file_index;
};

LinkIndex direct_link_pairs(const graph::GraphView& v);
// The ids of the nodes of one file of one repository, in entry order; empty when none.
std::vector<graph::NodeId> file_nodes(const LinkIndex& ix, graph::RepoId repo, std::string_view file);
// Direct when an edge joins nodes of the two files (or one node lies in both), bridged when
// one or two file-less nodes sit between them; DEFINES, CONTAINS and CO_CHANGES never link.
LinkKind bridged_link_pairs(const LinkIndex& ix, graph::RepoId repo, std::string_view a, std::string_view b);

// One co-changing file pair with no static link.
struct CochangePair {
  std::string file_a, file_b;  // file_a < file_b by bytes
  std::string tier = "heuristic";
  std::optional<std::string> language_a, language_b;
  uint32_t cochanges = 0, ratio_permille = 0;
  bool cross_language = false;
  graph::NodeId node_a = 0, node_b = 0;
  bool operator==(const CochangePair&) const = default;
};

// The unlinked pairs of the graph's CO_CHANGES edges, most co-changes first; prints the
// "[cochange]" line ending in the surface word.
std::vector<CochangePair> cochange_gap_rows(const graph::GraphView& v,
                                            std::string_view surface);

}  // namespace vesk::engine::cochange
