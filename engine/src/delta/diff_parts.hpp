// diff_graphs in its two halves: the comparison reads only the graphs, so it runs beside the
// building of the views; the labelling reads the views.
#pragma once

#include <unordered_map>

#include "vesk/engine/delta.hpp"

namespace vesk::engine::delta {

struct SideComparison {
  RawDelta raw;
  std::unordered_map<NodeId, NodeId> prior_of;  // current id -> prior id of every re-identified node
  uint64_t regions_excluded = 0;
};

SideComparison compare_graphs(const graph::Graph& base, const graph::Graph& working,
                              const std::vector<git_rev::NameStatusEntry>& renames);
GraphDiff label_diff(const HeldBuild& base, const HeldBuild& working, SideComparison compared);

}  // namespace vesk::engine::delta
