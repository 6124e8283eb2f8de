// The frozen inputs of one answer call over a finished hand-built graph, as a held graph keeps
// them: its view, the answers' index and the projection. Shared by the answer tests.
#pragma once

#include "vesk/engine/answers.hpp"

namespace vesk::engine::testing_support {

struct Frozen {
  graph::GraphView view;
  answers::AnswerIndex index;
  activation::algo::AdjacencyIndex projection;
  const graph::Graph& graph;
  explicit Frozen(const graph::Graph& g)
      : view(graph::build_view(g)), index(answers::build_answer_index(g, view)),
        projection(answers::view_projection(view)), graph(g) {}
  answers::AnswerGraph a() const { return {graph, view, index, projection}; }
};

}  // namespace vesk::engine::testing_support
