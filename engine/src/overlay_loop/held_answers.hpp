// The answer inputs of a graph the overlay loop built for itself: view and index, made once
// and kept beside the graph for one computation. The gap rows never walk the projection, so it
// stays empty rather than costing a pass over every edge; the index's name part is built only
// when a row looks a name up (overlay or sidecar rows).
#pragma once

#include "vesk/engine/answers.hpp"

namespace vesk::engine::overlay_loop {

struct HeldAnswers {
  const graph::Graph& graph;
  graph::GraphView view;
  answers::AnswerIndex index;
  activation::algo::AdjacencyIndex projection;

  explicit HeldAnswers(const graph::Graph& g)
      : graph(g), view(graph::build_view(g)), index(answers::answer_index(g, view)) {}
  answers::AnswerGraph answer() const { return {graph, view, index, projection}; }
};

}  // namespace vesk::engine::overlay_loop
