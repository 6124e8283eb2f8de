// The distinct repository ids of a graph, as the contract and page-flow lines count them.
#pragma once

#include <set>

#include "vesk/graph/model.hpp"

namespace vesk::py::contracts {

std::set<graph::RepoId> distinct_repo_ids(const graph::Graph& g);

}  // namespace vesk::py::contracts
