// Giving back the room a finished graph's lists grew beyond their records.
#pragma once

#include <cstddef>
#include <functional>

#include "vesk/graph/model.hpp"

namespace vesk::graph {

// Shrinks every repository's node and edge lists, the cross edges and each record's cell
// list to their sizes: a built graph is held as long as its PyGraph and no longer grows.
// Moves records, so pointers into the lists (a frozen view) are made afterwards.
// With a runner (the worker pool's), the records' cell lists are shrunk in chunks side by side;
// every list ends the same either way.
using SlackRunner = size_t (*)(size_t n, const std::function<void(size_t)>& job);
void release_slack(Graph& g, SlackRunner run = nullptr);

}  // namespace vesk::graph
