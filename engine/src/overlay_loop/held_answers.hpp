// The answer inputs of a graph the overlay loop built for itself: view and index, made once
// and kept beside the graph for one computation. The gap rows never walk the projection, so it
// stays empty rather than costing a pass over every edge; the index's name part is built only
// when a row looks a name up (overlay or sidecar rows). The view is made on the worker pool,
// as the builds are: on one thread it is a serial stretch beside a parallel build.
#pragma once

#include "vesk/engine/answers.hpp"
#include "vesk/engine/parallel.hpp"

namespace vesk::engine::overlay_loop {

struct HeldAnswers {
  const graph::Graph& graph;
  graph::GraphView view;
  answers::AnswerIndex index;
  activation::algo::AdjacencyIndex projection;

  explicit HeldAnswers(const graph::Graph& g)
      : graph(g), view(graph::build_view(g, &parallel::run_indexed)), index(answers::answer_index(g, view)) {}
  answers::AnswerGraph answer() const { return {graph, view, index, projection}; }
};

// Frees a graph the loop has read all it needs of (no view of it is left) on the pool: its
// node and edge records in chunks, then its other lists and tables one a job. One thread
// freeing millions of small blocks is a serial stretch after every build.
void free_graph(graph::Graph& g);

}  // namespace vesk::engine::overlay_loop
