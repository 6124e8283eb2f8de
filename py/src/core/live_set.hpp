// The live set of a built graph: the nodes an entry point reaches over carry edges. It stands
// in for the answers subsystem's own until that exists; the entry test, carry categories and
// role reader are the shared code-domain ones.
#pragma once

#include <unordered_set>

#include "vesk/graph/view.hpp"

namespace vesk::py {

// Node ids reached from the graph's entry points over carry edges, plus derived owner edges
// (method -> owning type) and reversed IMPLEMENTS edges. Prints its "[live]" line to stderr.
std::unordered_set<graph::NodeId> live_set(const graph::GraphView& v);

}  // namespace vesk::py
