// Giving back the room a finished graph's lists and texts hold beyond their bytes.
#pragma once

#include "vesk/graph/model.hpp"

namespace vesk::graph {

// Shrinks every repository's node and edge lists, the cross edges and each record's cell
// list to their sizes, and moves owned cell texts into shared blocks (same bytes): a built
// graph is held as long as its PyGraph and no longer grows. Moves records and cell bytes, so
// pointers into them (a frozen view, string views of cell texts) are made afterwards.
void release_slack(Graph& g);

}  // namespace vesk::graph
