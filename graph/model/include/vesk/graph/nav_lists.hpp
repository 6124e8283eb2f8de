// NavLists: a repository's kinds, names, qnames and parents as sorted lists, which a frozen
// view reads in place of that repository's CodeNav maps while those are not filled.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/ids.hpp"

namespace vesk::graph {

// Each list ascends by id with no id twice. A loaded graph fills its maps only when something
// first asks for the whole graph; until then its view is built over these. The texts are views
// into bytes the holder keeps for as long as any view built over the lists.
struct NavLists {
  std::vector<std::pair<NodeId, NodeKind>> kinds;
  std::vector<std::pair<NodeId, std::string_view>> names, qnames;
  std::vector<std::pair<NodeId, NodeId>> parents;
};

}  // namespace vesk::graph
