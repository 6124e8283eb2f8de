// Giving back the room a finished graph's lists grew beyond their records.
#pragma once

#include "vesk/graph/model.hpp"

namespace vesk::graph {

// Shrinks every repository's node and edge lists, the cross edges and each record's cell
// list to their sizes: a built graph is held as long as its PyGraph and no longer grows.
// Moves records, so pointers into the lists (a frozen view) are made afterwards.
void release_slack(Graph& g);

}  // namespace vesk::graph
