// Stand-ins for the shared list helpers of the HTTP extractors, with their signatures, until
// those land in this library; removed then.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <set>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors {

using EdgeKey = std::tuple<graph::NodeId, graph::NodeId, graph::EdgeCategory>;
using EdgeKeySet = std::set<EdgeKey>;

inline void push_unique(std::string_view s, std::vector<std::string>& list) {
  for (const auto& e : list)
    if (e == s) return;
  list.emplace_back(s);
}

inline void push_edge_once(EdgeKeySet& seen, graph::FileParse& file, graph::Edge edge) {
  if (!seen.insert({edge.from, edge.to, edge.category}).second) return;
  file.edges.push_back(std::move(edge));
}

}  // namespace vesk::parsers::code::extractors
